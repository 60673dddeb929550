#include "app/window/single_instance.h"

#include "common/platform/process.h"

namespace orvel {

QString SingleInstance::LockPathFor(const QString& name) {
    // Per session and only the user's own, as a Windows session's named mutex.
    return platform::SessionLockPath(name);
}

SingleInstance::SingleInstance(const QString& name)
    : path_(LockPathFor(name)), lock_(std::make_unique<QLockFile>(path_)) {
    // No age limit: a lock is stale only when its owner is gone, never because a run is long.
    lock_->setStaleLockTime(0);
}

bool SingleInstance::TryAcquire() {
    // tryLock takes over a lock whose owner process is no longer running.
    return lock_->tryLock(0);
}

}  // namespace orvel
