#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace orvel {

// One running instance per user session: a lock file named after the guard in the session's
// runtime folder ($XDG_RUNTIME_DIR), or in the temp folder with the user id in its name. A lock
// left behind by a process that died is taken over.
class SingleInstance {
  public:
    explicit SingleInstance(const QString& name = QStringLiteral("Orvel_Search"));
    // False when another live process holds the lock.
    bool TryAcquire();
    QString LockPath() const { return path_; }

    // Where the lock of `name` goes, from the environment as it is now.
    static QString LockPathFor(const QString& name);

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace orvel
