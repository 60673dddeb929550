/*
 * Writes the systemd user units that start a schedule and talks to the user's manager through
 * systemctl. Each schedule has a service that runs the program, a timer that triggers it, and a
 * link that has the timer started with timers.target. UserUnits works on files alone, so it needs
 * no running manager. UserManager sends each request as a separate systemctl process and waits for
 * it, blocking the calling thread.
 */
#include "schedule/systemd_units.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace orvel {

namespace {

const QString kPrefix = QStringLiteral("orvel-schedule-");

// QSaveFile writes to a temporary file and renames it on commit(), so a failed write leaves an
// earlier unit whole.
Result<void> WriteText(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        return Error{QStringLiteral("%1 に書き込めません: %2").arg(path, file.errorString())};
    return {};
}

}  // namespace

QString TimerUnitName(const QString& scheduleName) {
    return kPrefix + scheduleName + QStringLiteral(".timer");
}

QString ServiceUnitName(const QString& scheduleName) {
    return kPrefix + scheduleName + QStringLiteral(".service");
}

QString UserUnitFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/systemd/user");
}

// Quotes a word for ExecStart=, so that a path with spaces stays one word: /opt/50% off/orvel
// becomes "/opt/50%% off/orvel".
QString ExecWord(const QString& word) {
    QString quoted;
    for (const QChar c : word) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) quoted += QLatin1Char('\\');
        // Specifiers (%h …) and variables ($HOME) would be expanded.
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        if (c == QLatin1Char('$')) quoted += QLatin1Char('$');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Both values go into one arg() call, which fills the places in a single pass; chained calls could
// take a "%1" inside the program's path for a place. The name needs no quoting, as its allowed
// characters mean nothing special to systemd.
QString ServiceUnitText(const Schedule& s, const QString& program) {
    return QStringLiteral(
               "[Unit]\n"
               "Description=orvel 定期取得 %1\n"
               "\n"
               "[Service]\n"
               "Type=oneshot\n"
               "ExecStart=%2 schedule run %1\n")
        .arg(s.name, ExecWord(program));
}

// Persistent=true makes up for a run missed while the timer was inactive, as when the machine was
// off, once the timer is active again.
QString TimerUnitText(const Schedule& s) {
    return QStringLiteral(
               "[Unit]\n"
               "Description=orvel 定期取得 %1（%2）\n"
               "\n"
               "[Timer]\n"
               "OnCalendar=%3\n"
               "Persistent=true\n"
               "Unit=%4\n"
               "\n"
               "[Install]\n"
               "WantedBy=timers.target\n")
        .arg(s.name, s.EveryText(), s.OnCalendar(), ServiceUnitName(s.name));
}

QString UserUnits::TimerPath(const QString& name) const {
    return QDir(folder_).filePath(TimerUnitName(name));
}

QString UserUnits::ServicePath(const QString& name) const {
    return QDir(folder_).filePath(ServiceUnitName(name));
}

// The link that "systemctl enable" would make, following WantedBy= in the timer's text.
QString UserUnits::WantsLinkPath(const QString& name) const {
    return QDir(folder_).filePath(QStringLiteral("timers.target.wants/") + TimerUnitName(name));
}

Result<void> UserUnits::Install(const Schedule& s, const QString& program) const {
    // The wants folder lies inside the unit folder, so creating it creates both.
    const QString wants = QFileInfo(WantsLinkPath(s.name)).path();
    if (!QDir().mkpath(wants))
        return Error{QStringLiteral("フォルダ %1 を作成できません").arg(wants)};
    if (Result<void> w = WriteText(ServicePath(s.name), ServiceUnitText(s, program)); !w) return w;
    if (Result<void> w = WriteText(TimerPath(s.name), TimerUnitText(s)); !w) return w;
    // exists() follows a link and is false when its target is gone, hence the isSymLink() test;
    // QFile::link would fail on a name already taken.
    const QString link = WantsLinkPath(s.name);
    // A link left by an earlier schedule of that name is made again.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) QFile::remove(link);
    if (!QFile::link(TimerPath(s.name), link))
        return Error{QStringLiteral("リンク %1 を作成できません").arg(link)};
    return {};
}

Result<void> UserUnits::Uninstall(const QString& name) const {
    // The link goes first, so that a failure midway leaves no link to a missing timer. Absent
    // files are skipped, so this can be repeated and can clear up after a partial Install.
    for (const QString& path : {WantsLinkPath(name), TimerPath(name), ServicePath(name)}) {
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
            return Error{QStringLiteral("%1 を削除できません").arg(path)};
    }
    return {};
}

// May block for about 40 seconds: 10 to start and 30 to finish. `out` is filled before the exit
// code is checked, so it can hold text even when this returns false.
bool UserManager::Call(const QStringList& args, QByteArray* out, QString* why) const {
    QProcess process;
    process.start(systemctl_, QStringList{QStringLiteral("--user")} + args);
    if (!process.waitForStarted(10000)) {
        if (why) *why = QStringLiteral("%1 を起動できません").arg(systemctl_);
        return false;
    }
    // A manager that does not answer is as good as none.
    if (!process.waitForFinished(30000)) {
        process.kill();
        // Gives the killed process a moment to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        if (why) *why = QStringLiteral("%1 が応答しません").arg(systemctl_);
        return false;
    }
    if (out) *out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (why) *why = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

bool UserManager::Reload(QString* why) const {
    return Call({QStringLiteral("daemon-reload")}, nullptr, why);
}

// Starts the timer for the current session; later sessions rely on the link from Install.
bool UserManager::StartTimer(const QString& name) const {
    return Call({QStringLiteral("start"), TimerUnitName(name)}, nullptr, nullptr);
}

// Stops the timer unit alone; a run already under way in the service goes on.
bool UserManager::StopTimer(const QString& name) const {
    return Call({QStringLiteral("stop"), TimerUnitName(name)}, nullptr, nullptr);
}

// nullopt covers every failure alike, including a systemctl that refuses the timestamp option, and
// callers then work out the time from the schedule.
std::optional<QDateTime> UserManager::NextElapse(const QString& name) const {
    QByteArray out;
    if (!Call({QStringLiteral("show"), QStringLiteral("--timestamp=unix"),
               QStringLiteral("--property=NextElapseUSecRealtime"), TimerUnitName(name)},
              &out, nullptr))
        return std::nullopt;
    // "NextElapseUSecRealtime=@1766300000"; empty when the timer is not waiting.
    const QByteArray value = out.trimmed().mid(out.indexOf('=') + 1);
    // Without "=" in the output indexOf gives -1 and mid(0) keeps the whole text, which ends here
    // unless it starts with "@".
    if (!value.startsWith('@')) return std::nullopt;
    bool ok = false;
    const qint64 seconds = value.mid(1).toLongLong(&ok);
    if (!ok || seconds <= 0) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(seconds);
}

QString NoUserManagerText() {
    return QStringLiteral(
        "systemd のユーザーマネージャーに接続できませんでした。定期取得は、このユーザーの systemd "
        "が動いたとき（デスクトップでは次のログイン時）から有効になります。");
}

}  // namespace orvel
