/*
 * Does the file work with direct POSIX and Linux calls and turns errno into an error where a call
 * fails. A File owns one descriptor, and each descriptor opened here goes straight into a File, so
 * that an early return closes it. StagedFile builds on this: Open makes a file in the target's
 * folder, Write fills it, Commit renames it over the target, and Drop discards it at any point
 * before that.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

#include "common/platform/files.h"

namespace orvel::platform {

namespace {

// Takes the number instead of reading errno, so that a caller can save it before another call
// changes it.
Error Reason(int error) {
    return Error{qt_error_string(error)};
}

Error Named(const QString& where, int error) {
    return Error{QStringLiteral("%1 (%2)").arg(where, qt_error_string(error))};
}

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISFIFO(mode)) return FileKind::Fifo;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    return FileKind::Other;
}

FileFacts FactsOf(const struct stat& st) {
    // Device and inode go together, as an inode number is unique only within one file system.
    return FileFacts{KindOf(st.st_mode), qint64(st.st_size),
                     FileIdentity{quint64(st.st_dev), quint64(st.st_ino)}};
}

int Fd(qintptr handle) {
    return int(handle);
}

}  // namespace

Result<FileFacts> LookAt(const QString& path, Links links) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const int done =
        links == Links::Follow ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (done != 0) return Reason(errno);
    return FactsOf(st);
}

File::~File() {
    // An error from this close is lost; a caller that must know of it calls Close itself first.
    Close();
}

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    // Without this test, a move onto itself would close the descriptor and lose it.
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

bool File::IsOpen() const {
    return handle_ >= 0;
}

Result<FileFacts> File::Facts() const {
    struct stat st {};
    if (::fstat(Fd(handle_), &st) != 0) return Reason(errno);
    return FactsOf(st);
}

Result<qint64> File::Read(char* into, qint64 size) {
    for (;;) {
        const ssize_t n = ::read(Fd(handle_), into, size_t(size));
        if (n >= 0) return qint64(n);
        // EINTR means that a signal came before any data, so the read is simply made again.
        if (errno != EINTR) return Reason(errno);
    }
}

// Leaves the file's own offset alone. Asked for 100 bytes at offset 10 of a 50-byte file, it
// returns 40. An error also ends the loop, and what was read so far is returned.
QByteArray File::ReadAt(qint64 offset, qint64 size) const {
    QByteArray bytes(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n =
            ::pread(Fd(handle_), bytes.data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

Result<void> File::WriteAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(Fd(handle_), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Reason(errno);
        // A write that takes nothing and gives no error would keep this loop going for ever.
        if (n == 0) return Reason(EIO);
        done += n;
    }
    return {};
}

Result<void> File::WriteInOne(const QByteArray& bytes) {
    // Not repeated on EINTR or after a short write, since a second write would break the promise
    // of a single one.
    const ssize_t n = ::write(Fd(handle_), bytes.constData(), size_t(bytes.size()));
    if (n < 0) return Reason(errno);
    if (n != bytes.size()) return Reason(ENOSPC);
    return {};
}

Result<void> File::Truncate(qint64 size) {
    if (::ftruncate(Fd(handle_), off_t(size)) != 0) return Reason(errno);
    return {};
}

Result<void> File::AppendFromNowOn() {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and kept.
    const int flags = ::fcntl(Fd(handle_), F_GETFL);
    if (flags < 0 || ::fcntl(Fd(handle_), F_SETFL, flags | O_APPEND) != 0) return Reason(errno);
    return {};
}

Result<void> File::Sync() {
    if (::fsync(Fd(handle_)) != 0) return Reason(errno);
    return {};
}

Result<void> File::SyncData() {
    if (::fdatasync(Fd(handle_)) != 0) return Reason(errno);
    return {};
}

Result<File> File::Duplicate() const {
    // Not inherited: the browser engine starts processes of its own.
    const int fd = ::fcntl(Fd(handle_), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Reason(errno);
    return File(fd);
}

Result<bool> File::TryLock() {
    // The lock belongs to the open file and not to the descriptor, so a handle from Duplicate
    // shares it, while a separate open of the same file competes for it.
    if (::flock(Fd(handle_), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    return Reason(errno);
}

Result<void> File::Close() {
    if (handle_ < 0) return {};
    const int fd = Fd(handle_);
    // Cleared before the close, because Linux frees the descriptor even when close reports an
    // error; a second close could hit another file that has since been given the number.
    handle_ = -1;
    if (::close(fd) != 0) return Reason(errno);
    return {};
}

Result<File> OpenRegular(const QString& path, Access access, Links links, Create create,
                         FileKind* found) {
    const auto refuse = [found](FileKind kind, int error) -> Result<File> {
        if (found != nullptr) *found = kind;
        return Reason(error);
    };
    if (found != nullptr) *found = FileKind::Regular;
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    int flags = (access == Access::Read ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::DoNotFollow) flags |= O_NOFOLLOW;
    if (create == Create::Yes) flags |= O_CREAT;
    File file(::open(QFile::encodeName(path).constData(), flags, 0666));
    if (!file.IsOpen()) {
        const int reason = errno;
        // What the flags refused: a link, a FIFO without a reader, a folder to write.
        if (links == Links::DoNotFollow) {
            if (reason == ELOOP) return refuse(FileKind::Link, reason);
            if (reason == ENXIO) return refuse(FileKind::Fifo, reason);
            if (reason == EISDIR) return refuse(FileKind::Folder, reason);
        }
        return Reason(reason);
    }
    struct stat st {};
    // Looks at what was opened and not at the path again, which may name something else by now.
    if (::fstat(Fd(file.Handle()), &st) != 0) return refuse(FileKind::Other, errno);
    if (!S_ISREG(st.st_mode)) return refuse(KindOf(st.st_mode), EINVAL);
    // The flag was needed only for the open; the caller gets a blocking file.
    const int fd = Fd(file.Handle());
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

Result<qint64> ReadAvailable(QFile& file, char* into, qint64 size) {
    for (;;) {
        // Goes past QFile's buffer, so bytes that QFile has already buffered are not seen here.
        const ssize_t n = ::read(file.handle(), into, size_t(size));
        if (n >= 0) return qint64(n);
        if (errno != EINTR) return Reason(errno);
    }
}

Result<void> SyncFolder(const QString& folder) {
    File handle(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.IsOpen()) return Reason(errno);
    return handle.Sync();
}

namespace {

QString FolderOf(const QString& path) {
    // A bare name gives the current folder. Staging in the target's own folder keeps the later
    // rename within one file system.
    return QFileInfo(path).absolutePath();
}

}  // namespace

Result<void> StagedFile::Open(const QString& path) {
    Drop();
    path_ = path;
    const QString folder = FolderOf(path);
    // Named only for the moment of the rename, so that a writer killed before then leaves
    // nothing in the folder. Where the file system cannot, a named one.
    file_ =
        File(::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file_.IsOpen()) return {};
    // These three mean that unnamed files are not to be had here. Any other error, such as a
    // missing folder, is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Named(folder, errno);
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    file_ = File(::mkostemp(temp.data(), O_CLOEXEC));
    if (!file_.IsOpen()) return Named(folder, errno);
    // Set only once the file exists, so that Drop never removes a name that was not made here.
    // mkostemp gives mode 0600, which is widened next.
    temp_ = temp;
    ::fchmod(Fd(file_.Handle()), 0644);
    return {};
}

QByteArray StagedFile::NativeName() const {
    if (!file_.IsOpen()) return {};
    return temp_.isEmpty() ? "/proc/self/fd/" + QByteArray::number(file_.Handle()) : temp_;
}

Result<void> StagedFile::Write(const QByteArray& bytes) {
    if (!file_.IsOpen()) return Named(path_, EBADF);
    if (Result<void> written = file_.WriteAll(bytes); !written) {
        Drop();
        return Error{QStringLiteral("%1 (%2)").arg(path_, written.ErrorText())};
    }
    return {};
}

Result<void> StagedFile::Commit(bool sync) {
    const auto failed = [this](const QString& where, int reason) {
        // The reason was passed by value, so the calls in Drop cannot change it.
        Drop();
        return Named(where, reason);
    };
    if (!file_.IsOpen()) return Named(path_, EBADF);
    if (sync && ::fsync(Fd(file_.Handle())) != 0) return failed(path_, errno);
    const QByteArray native = QFile::encodeName(path_);
    if (temp_.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file_.Handle());
        // linkat does not replace an existing name, so the file first gets a random one beside the
        // target and is then renamed. A name already in use leads to another try, up to 16.
        for (int attempt = 0; attempt < 16 && temp_.isEmpty(); ++attempt) {
            const QByteArray name =
                native + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
            // The entry under /proc is itself a link; AT_SYMLINK_FOLLOW makes the new name point
            // to the open file behind it.
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                temp_ = name;
            else if (const int reason = errno; reason != EEXIST)
                return failed(FolderOf(path_), reason);
        }
        if (temp_.isEmpty()) return failed(FolderOf(path_), EEXIST);
    }
    if (::rename(temp_.constData(), native.constData()) != 0) return failed(path_, errno);
    // The temporary name is gone after the rename, so the Drop in the destructor must find nothing
    // to remove.
    temp_.clear();
    file_.Close();
    return {};
}

void StagedFile::Drop() {
    // For an unnamed file the close alone removes it. A repeated call finds nothing left to do.
    file_.Close();
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

}  // namespace orvel::platform
