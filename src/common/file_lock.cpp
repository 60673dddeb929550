#include "common/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "common/safe_files.h"

namespace orvel {

namespace {

bool LockedByAnother(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return false;
    return errno == EWOULDBLOCK;
}

}  // namespace

Result<void> FileLock::Take(const QString& path) {
    Release();
    const bool existed = QFile::exists(path);
    Result<int> fd = OpenRegularForWriting(path, true);
    if (!fd) return Error{fd.ErrorText()};
    if (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
        const int reason = errno;
        ::close(*fd);
        if (reason == EWOULDBLOCK) return Error{path, ErrorKind::BadInput};
        return Error{QStringLiteral("%1 (%2)").arg(path, qt_error_string(reason))};
    }
    fd_ = *fd;
    path_ = path;
    made_ = !existed;
    return {};
}

void FileLock::Release() {
    if (fd_ < 0) return;
    struct stat st {};
    // Made for nothing: the run that would have filled it never began.
    if (made_ && ::fstat(fd_, &st) == 0 && st.st_size == 0) QFile::remove(path_);
    ::close(fd_);  // drops the lock
    fd_ = -1;
    made_ = false;
}

bool FileLock::HeldElsewhere(const QString& path) {
    Result<int> fd = OpenRegularForReading(path);
    if (!fd) return false;
    const bool held = LockedByAnother(*fd);
    ::close(*fd);  // drops a lock this took
    return held;
}

}  // namespace orvel
