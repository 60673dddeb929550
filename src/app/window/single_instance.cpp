#include "app/window/single_instance.h"

#include <QDir>

namespace orvel {

SingleInstance::SingleInstance(const QString& name)
    : path_(QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"))),
      lock_(std::make_unique<QLockFile>(path_)) {
    // No age limit: a lock is stale only when its owner is gone, never because a run is long.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::TryAcquire() {
    // tryLock takes over a lock whose owner process is no longer running.
    return lock_->tryLock(0);
}

}  // namespace orvel
