#pragma once

#include <QString>

#include "common/platform/files.h"
#include "common/result.h"

namespace orvel {

// An advisory lock on a file, held for as long as this object keeps it; the kernel drops
// it when the process ends, however it ends. Two runs on one output would write into each
// other's lines.
class FileLock {
  public:
    FileLock() = default;
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens `path` (made empty when missing, never through a link or a FIFO) and locks it. An
    // error of ErrorKind::BadInput when another holds it, else the system's reason.
    Result<void> Take(const QString& path);
    // Drops the lock; a file that Take made and that is still empty goes again.
    void Release();
    bool Held() const { return file_.IsOpen(); }

    // Whether another holds a lock on the file at `path`; false when nothing is there.
    static bool HeldElsewhere(const QString& path);

  private:
    platform::File file_;
    QString path_;
    bool made_ = false;
};

}  // namespace orvel
