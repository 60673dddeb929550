#include "common/file_lock.h"

#include <QFile>

#include "common/safe_files.h"

namespace orvel {

Result<void> FileLock::Take(const QString& path) {
    Release();
    const bool existed = QFile::exists(path);
    Result<platform::File> file = OpenRegularForWriting(path, true);
    if (!file) return Error{file.ErrorText()};
    const Result<bool> locked = file->TryLock();
    if (!locked) return Error{QStringLiteral("%1 (%2)").arg(path, locked.ErrorText())};
    if (!*locked) return Error{path, ErrorKind::BadInput};
    file_ = std::move(*file);
    path_ = path;
    made_ = !existed;
    return {};
}

void FileLock::Release() {
    if (!file_.IsOpen()) return;
    // Made for nothing: the run that would have filled it never began.
    if (made_) {
        const Result<platform::FileFacts> facts = file_.Facts();
        if (facts && facts->size == 0) QFile::remove(path_);
    }
    file_.Close();  // drops the lock
    made_ = false;
}

bool FileLock::HeldElsewhere(const QString& path) {
    Result<platform::File> file = OpenRegularForReading(path);
    if (!file) return false;
    const Result<bool> locked = file->TryLock();
    // Closing drops a lock this took.
    return locked && !*locked;
}

}  // namespace orvel
