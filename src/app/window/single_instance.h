#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace orvel {

// One running instance per user: a lock file named after the guard in the temp folder. A lock
// left behind by a process that died is taken over.
class SingleInstance {
  public:
    explicit SingleInstance(const QString& name = QStringLiteral("Orvel_Search"));
    // False when another live process holds the lock.
    bool TryAcquire();
    QString LockPath() const { return path_; }

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace orvel
