#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "common/platform/files.h"
#include "common/result.h"

namespace orvel {

// The run writes, truncates and appends only regular files: a symbolic link could point at
// someone else's file, and a FIFO would block the program in open() for ever.

// Whether `a` and `b` name one file: the same device and inode, links followed. A path where
// nothing is names no file, unless neither is there and both name one entry of one folder (a
// file still to be made).
bool SameFile(const QString& a, const QString& b);
// For a command that reads `inputs` and writes `outputs`: the first output that is one of the
// inputs, with that input; nothing when none is.
std::optional<std::pair<QString, QString>> OutputThatIsAnInput(const QStringList& outputs,
                                                               const QStringList& inputs);

// What is at `path` when it is neither nothing nor a regular file, as a message names it ("FIFO",
// "シンボリックリンク"); empty otherwise. Never follows a link.
QString NonRegularKind(const QString& path);

// For a job that reads `inputs` and then replaces each of `outputs`, before anything is read:
// an output that is an input is refused as BadInput with `sameFileText` (%1 the output, %2 the
// input), and one where something other than a regular file is, as Failed.
Result<void> CheckReplacedOutputs(const QStringList& outputs, const QStringList& inputs,
                                  const QString& sameFileText);

// Fine when nothing is at `path` or a regular file is; anything else (a link, a FIFO, a device,
// a folder) is refused with a message naming the file. Never follows a link.
Result<void> RefuseUnlessRegular(const QString& path);

// Opens a regular file for writing without following a link at the last component and without
// waiting on a FIFO; anything else is closed again and refused before a byte is changed.
// `create`: made (empty) when missing. Nothing is truncated here. The file is blocking.
Result<platform::File> OpenRegularForWriting(const QString& path, bool create);
// The same, for reading.
Result<platform::File> OpenRegularForReading(const QString& path);

// The whole of a settings file or the like, when it is a regular file (links followed) of at
// most `maxBytes`: a FIFO, a device or a folder is refused without waiting on it or reading it.
// The error is the reason alone (the system's, or what the file is), to be put beside the name.
Result<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes);

enum class Durability { Plain, Synced };

// A new file that takes the place of `path` whole or not at all: written without a name where
// the file system has unnamed files (O_TMPFILE), else under a temporary name beside `path`, and
// renamed over `path` (a link there is replaced, never followed) only by Commit(). Destroyed
// uncommitted it is gone, its temporary name with it, and `path` is as it was; a writer killed
// before then leaves nothing behind where the file had no name. Errors name the file, or the
// folder when the folder is the reason, with the system's reason.
class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Refuses a `path` where something other than a regular file is, as RefuseUnlessRegular.
    Result<void> Open(const QString& path);
    // Open for writing (blocking) until Commit().
    const platform::File& Contents() const { return file_.Contents(); }
    // The system's handle while open; -1 otherwise.
    qintptr Descriptor() const { return file_.Contents().Handle(); }
    // A name that opens this very file, for a library that writes only to a name it is given.
    QByteArray NativeName() const { return file_.NativeName(); }
    Result<void> Write(const QByteArray& bytes) { return file_.Write(bytes); }
    // Synced: the file is on the disk before the rename and the folder after it.
    Result<void> Commit(Durability durability);

  private:
    QString path_;
    platform::StagedFile file_;
};

// Puts `bytes` at `path` whole or not at all, as a ReplacementFile.
Result<void> ReplaceFile(const QString& path, const QByteArray& bytes, Durability durability);

// Flushes the folder holding `path` (its names, after a file was made or renamed there).
Result<void> SyncFolderOf(const QString& path);

// The text for a file that could not be made: names the folder when the folder is the reason
// (missing, not writable, read-only), else the file; with the system's reason.
QString CannotMakeText(const QString& path, const QString& reason);

}  // namespace orvel
