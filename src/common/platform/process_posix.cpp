/*
 * Answers questions about processes and the session through /proc and plain POSIX calls, and ends
 * or restarts a process.
 */
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstring>

#include "common/platform/process.h"

namespace orvel::platform {

qint64 ResidentBytes(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages: 2500 pages of 4096 bytes give 10240000.
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

bool EndProcess(qint64 pid) {
    // kill takes zero and negative numbers as whole groups of processes, so they are turned away
    // first.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

QString ProgramFolder() {
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

bool RunsAsSuperUser() {
    return ::geteuid() == 0;
}

QString RestartProgram(char** argv) {
    ::execv("/proc/self/exe", argv);
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString SessionLockPath(const QString& name) {
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable that names no existing folder is passed over. In the temp folder, "app" for user
    // 1000 becomes app-1000.lock.
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir())
        return QDir(runtimeDir).filePath(name + QStringLiteral(".lock"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.lock").arg(name).arg(::getuid()));
}

}  // namespace orvel::platform
