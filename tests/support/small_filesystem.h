#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <QString>
#include <QTemporaryDir>

namespace orvel::testing {

// A real, tiny file system (tmpfs) for a disk that fills up. Mounting needs root; `Ready()` is
// false elsewhere, and a test then skips.
class SmallFilesystem {
  public:
    explicit SmallFilesystem(long bytes) {
        if (geteuid() != 0 || !dir_.isValid()) return;
        const QByteArray options = "size=" + QByteArray::number(qlonglong(bytes));
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0,
                           options.constData()) == 0;
    }
    ~SmallFilesystem() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool Ready() const { return mounted_; }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

  private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

}  // namespace orvel::testing
