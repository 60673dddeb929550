#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include "common/result.h"

// The file-system calls Qt does not make the way the program needs them: opening without
// following a link or waiting on a FIFO, writing through one open file, locking, and a file
// that replaces another whole. Errors carry the system's reason in words; where a step names
// its file, as "<file> (<reason>)".
namespace orvel::platform {

enum class FileKind { Regular, Link, Fifo, Folder, Device, Socket, Other };

// One file, however it is named: equal for two names of the same file.
struct FileIdentity {
    quint64 volume = 0;
    quint64 index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileFacts {
    FileKind kind = FileKind::Other;
    qint64 size = 0;
    FileIdentity identity;
};

enum class Links { Follow, DoNotFollow };

// What `path` names; with DoNotFollow a link itself. An error (the reason) when nothing is
// there or it cannot be looked at.
Result<FileFacts> LookAt(const QString& path, Links links);

enum class Access { Read, Write };
enum class Create { No, Yes };

// An open file, closed with its owner.
class File {
  public:
    File() = default;
    // Takes over an open handle.
    explicit File(qintptr handle) : handle_(handle) {}
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const;
    // The system's handle (a descriptor here); -1 when closed.
    qintptr Handle() const { return handle_; }
    Result<FileFacts> Facts() const;

    // Up to `size` bytes, whatever arrives first; 0 at the end.
    Result<qint64> Read(char* into, qint64 size);
    // Exactly `size` bytes at `offset`, fewer only at the end of the file or on an error.
    QByteArray ReadAt(qint64 offset, qint64 size) const;
    // All of `bytes`, in as many writes as it takes.
    Result<void> WriteAll(const QByteArray& bytes);
    // In a single write, for a record that is whole or missing: a part written is a full disk.
    Result<void> WriteInOne(const QByteArray& bytes);
    Result<void> Truncate(qint64 size);
    // Every later write goes to the end, as to a log.
    Result<void> AppendFromNowOn();
    // The contents and what describes them on the disk.
    Result<void> Sync();
    // The contents and the size on the disk; other facts (times) may lag.
    Result<void> SyncData();
    // A second handle on the same open file (one offset, one lock).
    Result<File> Duplicate() const;

    // An exclusive advisory lock, never waited for: false when another holds one. Held until
    // the file is closed, and dropped by the system however the process ends.
    Result<bool> TryLock();

    Result<void> Close();

  private:
    qintptr handle_ = -1;
};

// Opens a file that must be regular, without waiting on a FIFO (opening one can block for
// ever, and a device can act on the open alone). With DoNotFollow a link at the last component
// is refused too. On failure `found` (when given) is what was there instead of a regular file,
// Regular when that is not why (the error is then the system's reason). The file is blocking.
Result<File> OpenRegular(const QString& path, Access access, Links links, Create create,
                         FileKind* found = nullptr);

// What QFile's handle holds now, without waiting to fill a buffer as QFile's read waits on a
// FIFO; 0 at the end.
Result<qint64> ReadAvailable(QFile& file, char* into, qint64 size);

// Puts the names of `folder` (made, renamed, removed) on the disk.
Result<void> SyncFolder(const QString& folder);

// A file written in full before it takes the place of `path`: without a name where the file
// system has unnamed files, so that a process killed before Commit leaves nothing, else under
// a temporary name beside `path`. Errors name the file or the folder with the reason.
class StagedFile {
  public:
    StagedFile() = default;
    ~StagedFile() { Drop(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    Result<void> Open(const QString& path);
    File& Contents() { return file_; }
    const File& Contents() const { return file_; }
    // Drops the file when it fails.
    Result<void> Write(const QByteArray& bytes);
    // A name that opens this very file, for a library that writes only to a name it is given.
    QByteArray NativeName() const;
    // Puts it at `path` (a link there is replaced, never followed), its contents on the disk
    // first with `sync`; the folder's names are the caller's (SyncFolder). A failure drops it.
    Result<void> Commit(bool sync);
    // Closes and removes it; `path` stays as it was.
    void Drop();

  private:
    QString path_;
    File file_;
    QByteArray temp_;  // its temporary name, while it has one
};

}  // namespace orvel::platform
