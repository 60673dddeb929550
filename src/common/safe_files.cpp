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
    return KindText(st.st_mode);
}

Result<void> RefuseUnlessRegular(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};  // nothing there
    if (S_ISREG(st.st_mode)) return {};
    return NotRegular(path, KindText(st.st_mode));
}

Result<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes) {
    const QByteArray native = QFile::encodeName(path);
    const auto notRegular = [](mode_t mode) {
        return Error{QStringLiteral("通常のファイルではなく%1です").arg(KindText(mode))};
    };
    const auto tooLarge = [maxBytes] {
        return Error{QStringLiteral("大きすぎます (%1 バイトまで)").arg(maxBytes)};
    };
    // Looked at before the open, which alone can have effects on a device; the open waits on
    // no FIFO put there since, and what it opened is looked at again.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) return Error{qt_error_string(errno)};
    if (!S_ISREG(st.st_mode)) return notRegular(st.st_mode);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Error{qt_error_string(errno)};
    const auto fail = [fd](Error error) -> Result<QByteArray> {
        ::close(fd);
        return error;
    };
    if (::fstat(fd, &st) != 0) return fail(Error{qt_error_string(errno)});
    if (!S_ISREG(st.st_mode)) return fail(notRegular(st.st_mode));
    if (st.st_size > maxBytes) return fail(tooLarge());
    // The size told is not trusted (a file of /proc tells 0): at most one byte past the limit.
    QByteArray bytes(qMin<qint64>(qMax<qint64>(st.st_size, 4096), maxBytes) + 1, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > maxBytes) return fail(tooLarge());
            bytes.resize(qMin<qint64>(2 * bytes.size(), maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Error{qt_error_string(errno)});
        if (n == 0) break;
        done += n;
    }
    ::close(fd);
    if (done > maxBytes) return tooLarge();
    bytes.truncate(done);
    return bytes;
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

ReplacementFile::~ReplacementFile() {
    Drop();
}

void ReplacementFile::Drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

Error ReplacementFile::Failed(int reason, const QString& where) {
    Drop();
    return Error{QStringLiteral("%1 (%2)").arg(where, qt_error_string(reason))};
}

Result<void> ReplacementFile::Open(const QString& path) {
    Drop();
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    path_ = path;
    const QString folder = FolderOf(path);
    // Named only for the moment of the rename, so that a writer killed before then leaves
    // nothing in the folder. Where the file system cannot, a named one.
    fd_ = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Failed(errno, folder);
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd_ < 0) return Failed(errno, folder);
    temp_ = temp;
    ::fchmod(fd_, 0644);
    return {};
}

QByteArray ReplacementFile::NativeName() const {
    if (fd_ < 0) return {};
    return temp_.isEmpty() ? "/proc/self/fd/" + QByteArray::number(fd_) : temp_;
}

Result<void> ReplacementFile::Write(const QByteArray& bytes) {
    if (fd_ < 0) return Error{QStringLiteral("%1 (%2)").arg(path_, qt_error_string(EBADF))};
    if (!WriteAll(fd_, bytes)) return Failed(errno, path_);
    return {};
}

Result<void> ReplacementFile::Commit(Durability durability) {
    if (fd_ < 0) return Error{QStringLiteral("%1 (%2)").arg(path_, qt_error_string(EBADF))};
    if (durability == Durability::Synced && ::fsync(fd_) != 0) return Failed(errno, path_);
    const QByteArray native = QFile::encodeName(path_);
    if (temp_.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int attempt = 0; attempt < 16 && temp_.isEmpty(); ++attempt) {
            const QByteArray name =
                native + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                temp_ = name;
            else if (errno != EEXIST)
                return Failed(errno, FolderOf(path_));
        }
        if (temp_.isEmpty()) return Failed(EEXIST, FolderOf(path_));
    }
    if (::rename(temp_.constData(), native.constData()) != 0) return Failed(errno, path_);
    temp_.clear();
    ::close(fd_);
    fd_ = -1;
    if (durability == Durability::Synced) return SyncFolderOf(path_);
    return {};
}

Result<void> ReplaceFile(const QString& path, const QByteArray& bytes, Durability durability) {
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    ReplacementFile file;
    // Past the check above, the folder is what failed.
    if (Result<void> opened = file.Open(path); !opened)
        return Error{QStringLiteral("フォルダに書き込めません: ") + opened.ErrorText()};
    if (Result<void> written = file.Write(bytes); !written) return written;
    return file.Commit(durability);
}

}  // namespace orvel
