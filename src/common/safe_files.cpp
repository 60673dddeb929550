#include "common/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

namespace orvel {

namespace {

QString KindText(mode_t mode) {
    if (S_ISLNK(mode)) return QStringLiteral("シンボリックリンク");
    if (S_ISFIFO(mode)) return QStringLiteral("FIFO");
    if (S_ISDIR(mode)) return QStringLiteral("フォルダ");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("デバイス");
    if (S_ISSOCK(mode)) return QStringLiteral("ソケット");
    return QStringLiteral("特殊ファイル");
}

QString EnglishKindText(mode_t mode) {
    if (S_ISLNK(mode)) return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("a special file");
}

Error NotRegular(const QString& path, const QString& kind) {
    return Error{QStringLiteral("通常のファイルではないため使えません (%1): %2").arg(kind, path)};
}

Error FolderFailure(const QString& folder, int error) {
    return Error{
        QStringLiteral("フォルダに書き込めません: %1 (%2)").arg(folder, qt_error_string(error))};
}

QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

Result<int> OpenRegular(const QString& path, int access, bool create) {
    // Refused before the open: opening a device or a FIFO can itself have effects.
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return Error{kind.ErrorText()};
    const QByteArray native = QFile::encodeName(path);
    int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (create) flags |= O_CREAT;
    const int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0) {
        // Something put there since the check above.
        const int reason = errno;
        if (reason == ELOOP) return NotRegular(path, KindText(S_IFLNK));
        if (reason == ENXIO) return NotRegular(path, KindText(S_IFIFO));
        if (reason == EISDIR) return NotRegular(path, KindText(S_IFDIR));
        if (create) return Error{CannotMakeText(path, reason)};
        return Error{QStringLiteral("%1 (%2)").arg(path, qt_error_string(reason))};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        return NotRegular(path, KindText(mode));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    const bool hasA = ::stat(QFile::encodeName(a).constData(), &sa) == 0;
    const bool hasB = ::stat(QFile::encodeName(b).constData(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return false;
    // Names compared only below a folder that is there, so that "x/../y" and a linked folder
    // find the same place; the root is always there, which ends the climb.
    const QFileInfo x(a);
    const QFileInfo y(b);
    if (x.fileName() != y.fileName()) return false;
    const QString folderA = x.absolutePath();
    const QString folderB = y.absolutePath();
    if (folderA == x.absoluteFilePath() || folderB == y.absoluteFilePath())
        return folderA == folderB;
    return SameFile(folderA, folderB);
}

std::optional<std::pair<QString, QString>> OutputThatIsAnInput(const QStringList& outputs,
                                                               const QStringList& inputs) {
    for (const QString& output : outputs)
        for (const QString& input : inputs)
            if (SameFile(output, input)) return std::make_pair(output, input);
    return std::nullopt;
}

QString NonRegularKind(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    return EnglishKindText(st.st_mode);
}

Result<void> RefuseUnlessRegular(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};  // nothing there
    if (S_ISREG(st.st_mode)) return {};
    return NotRegular(path, KindText(st.st_mode));
}

Result<int> OpenRegularForWriting(const QString& path, bool create) {
    return OpenRegular(path, O_WRONLY, create);
}

Result<int> OpenRegularForReading(const QString& path) {
    return OpenRegular(path, O_RDONLY, false);
}

QString CannotMakeText(const QString& path, int error) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("%1 (%2)").arg(path, qt_error_string(error));
    return FolderFailure(FolderOf(path), error).text;
}

Result<void> SyncFolderOf(const QString& path) {
    const QString folder = FolderOf(path);
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int reason = errno;
        if (fd >= 0) ::close(fd);
        return FolderFailure(folder, reason);
    }
    ::close(fd);
    return {};
}

Result<void> ReplaceFile(const QString& path, const QByteArray& bytes, Durability durability) {
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    const QString folder = FolderOf(path);
    const QByteArray native = QFile::encodeName(path);
    // An unnamed file first, named only for the moment of the rename: a writer killed before
    // then leaves nothing in the folder. Where the file system cannot, a named one.
    int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    QByteArray temp;
    if (!unnamed) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return FolderFailure(folder, errno);
        temp = native + ".XXXXXX";
        fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return FolderFailure(folder, errno);
        ::fchmod(fd, 0644);
    }
    const auto fail = [&](int reason, const QString& where) -> Result<void> {
        ::close(fd);
        if (!temp.isEmpty()) ::unlink(temp.constData());
        return Error{QStringLiteral("%1 (%2)").arg(where, qt_error_string(reason))};
    };
    if (!WriteAll(fd, bytes)) return fail(errno, path);
    if (durability == Durability::Synced && ::fsync(fd) != 0) return fail(errno, path);
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; attempt < 16 && temp.isEmpty(); ++attempt) {
            const QByteArray name =
                native + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                temp = name;
            else if (errno != EEXIST)
                return fail(errno, folder);
        }
        if (temp.isEmpty()) return fail(EEXIST, folder);
    }
    if (::rename(temp.constData(), native.constData()) != 0) return fail(errno, path);
    temp.clear();
    ::close(fd);
    if (durability == Durability::Synced) return SyncFolderOf(path);
    return {};
}

}  // namespace orvel
