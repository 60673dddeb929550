/*
 * Looks at what a path holds before opening, reading or replacing it, and turns a refusal into
 * text that names the kind found. The functions that open a file judge it twice, by its name
 * before the open and by the kind the open reports, since the name can change hands in between.
 * ReplaceFile runs the whole write path: check, ReplacementFile::Open, Write, Commit and, if
 * asked, a sync of the folder. SameFile and ReadRegularFile follow links; the write path does not.
 */
#include "common/safe_files.h"

#include <QFileInfo>

namespace orvel {

using platform::FileKind;
using platform::Links;

namespace {

// Callers ask only after ruling out Regular, so the general text at the end serves Other.
QString KindText(FileKind kind) {
    switch (kind) {
        case FileKind::Link:
            return QStringLiteral("シンボリックリンク");
        case FileKind::Fifo:
            return QStringLiteral("FIFO");
        case FileKind::Folder:
            return QStringLiteral("フォルダ");
        case FileKind::Device:
            return QStringLiteral("デバイス");
        case FileKind::Socket:
            return QStringLiteral("ソケット");
        case FileKind::Regular:
        case FileKind::Other:
            break;
    }
    return QStringLiteral("特殊ファイル");
}

Error NotRegular(const QString& path, const QString& kind) {
    return Error{QStringLiteral("通常のファイルではないため使えません (%1): %2").arg(kind, path)};
}

Error FolderFailure(const QString& folder, const QString& reason) {
    return Error{QStringLiteral("フォルダに書き込めません: %1 (%2)").arg(folder, reason)};
}

QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

Result<platform::File> OpenRegular(const QString& path, platform::Access access, bool create) {
    // Refused before the open: opening a device or a FIFO can itself have effects.
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return Error{kind.ErrorText()};
    // Stays Regular unless the open reports another kind, so an ordinary failure, such as a
    // missing file, falls through to the system's reason below.
    FileKind found = FileKind::Regular;
    Result<platform::File> file =
        platform::OpenRegular(path, access, Links::DoNotFollow,
                              create ? platform::Create::Yes : platform::Create::No, &found);
    if (file) return file;
    // Something put there since the check above.
    if (found != FileKind::Regular) return NotRegular(path, KindText(found));
    // When the file was to be made, the folder may be to blame, which CannotMakeText finds out.
    if (create) return Error{CannotMakeText(path, file.ErrorText())};
    return Error{QStringLiteral("%1 (%2)").arg(path, file.ErrorText())};
}

}  // namespace

// Where neither path exists, compares the last names and climbs to the folders. With /b a link to
// /a and no folder "new" in it, /a/new/x and /b/new/x agree on "x", then on "new", and then /a and
// /b have one identity: the same file.
bool SameFile(const QString& a, const QString& b) {
    const Result<platform::FileFacts> sa = platform::LookAt(a, Links::Follow);
    const Result<platform::FileFacts> sb = platform::LookAt(b, Links::Follow);
    if (sa && sb) return sa->identity == sb->identity;
    // One is there and the other is not, so they cannot be one file; comparing names would add
    // nothing.
    if (sa || sb) return false;
    // Names compared only below a folder that is there, so that "x/../y" and a linked folder
    // find the same place; the root is always there, which ends the climb.
    const QFileInfo x(a);
    const QFileInfo y(b);
    if (x.fileName() != y.fileName()) return false;
    const QString folderA = x.absolutePath();
    const QString folderB = y.absolutePath();
    // A path that is its own folder has nothing above it. Comparing here ends the recursion even
    // if looking at the root fails.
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

// A look that fails gives the empty answer too, so empty means that no other kind was seen, not
// that a regular file is there.
QString NonRegularKind(const QString& path) {
    const Result<platform::FileFacts> facts = platform::LookAt(path, Links::DoNotFollow);
    if (!facts || facts->kind == FileKind::Regular) return {};
    return KindText(facts->kind);
}

Result<void> CheckReplacedOutputs(const QStringList& outputs, const QStringList& inputs,
                                  const QString& sameFileText) {
    // Both paths go into one arg() call, which fills the places in a single pass: a path that
    // itself contains "%2" is not filled in again.
    if (const auto same = OutputThatIsAnInput(outputs, inputs))
        return Error{sameFileText.arg(same->first, same->second), ErrorKind::BadInput};
    for (const QString& output : outputs)
        if (const QString kind = NonRegularKind(output); !kind.isEmpty())
            return Error{QStringLiteral("%1 に書き込めません: 通常のファイルではなく%2です")
                             .arg(output, kind)};
    return {};
}

Result<void> RefuseUnlessRegular(const QString& path) {
    const Result<platform::FileFacts> facts = platform::LookAt(path, Links::DoNotFollow);
    if (!facts || facts->kind == FileKind::Regular) return {};  // nothing there, or a file
    return NotRegular(path, KindText(facts->kind));
}

Result<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes) {
    const auto notRegular = [](FileKind kind) {
        return Error{QStringLiteral("通常のファイルではなく%1です").arg(KindText(kind))};
    };
    const auto tooLarge = [maxBytes] {
        return Error{QStringLiteral("大きすぎます (%1 バイトまで)").arg(maxBytes)};
    };
    // Looked at before the open, which alone can have effects on a device; the open waits on
    // no FIFO put there since, and what it opened is looked at again.
    const Result<platform::FileFacts> before = platform::LookAt(path, Links::Follow);
    // Unlike in RefuseUnlessRegular, a failed look is an error here: with nothing at the path
    // there is nothing to read.
    if (!before) return Error{before.ErrorText()};
    if (before->kind != FileKind::Regular) return notRegular(before->kind);
    FileKind found = FileKind::Regular;
    Result<platform::File> file = platform::OpenRegular(path, platform::Access::Read, Links::Follow,
                                                        platform::Create::No, &found);
    // The kind comes first, as it explains the refusal better than the open's own error text.
    if (!file && found != FileKind::Regular) return notRegular(found);
    if (!file) return Error{file.ErrorText()};
    // Asked of the open file rather than of the path, so the size belongs to the file that is
    // about to be read, even if the name has moved on.
    const Result<platform::FileFacts> facts = file->Facts();
    if (!facts) return Error{facts.ErrorText()};
    if (facts->size > maxBytes) return tooLarge();
    // The size told is not trusted (a file of /proc tells 0): at most one byte past the limit.
    QByteArray bytes(qMin<qint64>(qMax<qint64>(facts->size, 4096), maxBytes) + 1,
                     Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        // A read into no room would return 0 and pass for the end of the file, so the buffer grows
        // first. With maxBytes 10000 and a told size of 0 it goes 4097, 8194, 10001; filling the
        // last one proves the file too large, while exactly 10000 bytes still fit.
        if (done == bytes.size()) {
            if (done > maxBytes) return tooLarge();
            bytes.resize(qMin<qint64>(2 * bytes.size(), maxBytes + 1));
        }
        const Result<qint64> n = file->Read(bytes.data() + done, bytes.size() - done);
        if (!n) return Error{n.ErrorText()};
        if (*n == 0) break;
        done += *n;
    }
    if (done > maxBytes) return tooLarge();
    // Cuts off the tail that no read has filled, whose bytes are uninitialized.
    bytes.truncate(done);
    return bytes;
}

Result<platform::File> OpenRegularForWriting(const QString& path, bool create) {
    return OpenRegular(path, platform::Access::Write, create);
}

Result<platform::File> OpenRegularForReading(const QString& path) {
    return OpenRegular(path, platform::Access::Read, false);
}

// Judges by a fresh look after the failure: anything at the path, even a link that leads nowhere,
// makes the file the subject of the message; otherwise it is the folder.
QString CannotMakeText(const QString& path, const QString& reason) {
    if (platform::LookAt(path, Links::DoNotFollow))
        return QStringLiteral("%1 (%2)").arg(path, reason);
    return FolderFailure(FolderOf(path), reason).text;
}

Result<void> SyncFolderOf(const QString& path) {
    const QString folder = FolderOf(path);
    if (Result<void> synced = platform::SyncFolder(folder); !synced)
        return FolderFailure(folder, synced.ErrorText());
    return {};
}

Result<void> ReplacementFile::Open(const QString& path) {
    // Comes before the check, so what an earlier Open left uncommitted is given up even when the
    // new path is refused.
    file_.Drop();
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    // Kept because Commit needs the path again to find the folder to sync.
    path_ = path;
    return file_.Open(path);
}

Result<void> ReplacementFile::Commit(Durability durability) {
    const bool synced = durability == Durability::Synced;
    if (Result<void> committed = file_.Commit(synced); !committed) return committed;
    // The new name lives in the folder, so the folder is flushed after the file has taken its
    // place. An error from this step therefore comes when the replacement has already been made.
    if (synced) return SyncFolderOf(path_);
    return {};
}

Result<void> ReplaceFile(const QString& path, const QByteArray& bytes, Durability durability) {
    // Open makes the same check, but its errors get the folder text in front below; checking here
    // first keeps a wrong kind of file out of that message.
    if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    ReplacementFile file;
    // Past the check above, the folder is what failed.
    if (Result<void> opened = file.Open(path); !opened)
        return Error{QStringLiteral("フォルダに書き込めません: ") + opened.ErrorText()};
    // Returning here destroys `file` uncommitted, which leaves what was at `path` as it was.
    if (Result<void> written = file.Write(bytes); !written) return written;
    return file.Commit(durability);
}

}  // namespace orvel
