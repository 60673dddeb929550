#include "run/run_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "common/app_paths.h"
#include "common/safe_files.h"
#include "run/gap_report.h"
#include "run/run_journal.h"

namespace orvel {

namespace {

constexpr qint64 kTailBytes = 4096;

Error OwnFile(const QString& outputPath, const QString& what) {
    return Error{QStringLiteral("出力ファイルに%1は使えません: %2").arg(what, outputPath)};
}

// Reads exactly `length` bytes at `offset`; fewer only at the end of the file.
QByteArray ReadAt(int fd, qint64 offset, qint64 length) {
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace

Result<void> CheckRunFileKinds(const QString& outputPath) {
    for (const QString& path :
         {outputPath, GapReport::PathFor(outputPath), RunJournal::PathFor(outputPath)}) {
        if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    }
    return {};
}

QStringList OwnFiles(const AppPaths& paths) {
    QStringList files{paths.referenceDb, paths.siteSettings, paths.areaSettings,
                      paths.workDir + QStringLiteral("/log1.dat")};
    if (!paths.siteSettingsTemplate.isEmpty()) files << paths.siteSettingsTemplate;
    return files;
}

Result<void> CheckNotOwnFile(const QString& outputPath, const QStringList& ownFiles) {
    for (const QString& own : ownFiles) {
        if (own.isEmpty()) continue;
        for (const QString& path :
             {outputPath, GapReport::PathFor(outputPath), RunJournal::PathFor(outputPath)}) {
            if (SameFile(path, own))
                return OwnFile(outputPath, QStringLiteral("プログラムのファイル (%1)").arg(own));
        }
    }
    const QString name = QFileInfo(outputPath).fileName();
    const QString journalSuffix = RunJournal::PathFor(QString());
    if (name.endsWith(journalSuffix)) return OwnFile(outputPath, QStringLiteral("再開記録"));
    // out_未取得.csv belongs to out.csv (any letter case) or to out when that has no .csv.
    const QString reportSuffix = GapReport::PathFor(QString());
    if (name.endsWith(reportSuffix)) {
        const QString base = outputPath.chopped(reportSuffix.size());
        for (const QString& owner :
             {base + QStringLiteral(".csv"), base + QStringLiteral(".CSV"), base}) {
            if (QFileInfo(owner).isFile() && GapReport::PathFor(owner) == outputPath)
                return OwnFile(outputPath, QStringLiteral("%1 の未取得一覧").arg(owner));
        }
    }
    return {};
}

QByteArray FirstLineBytes(const QString& header, OutputEncoding encoding) {
    QByteArray bytes = CsvLineBytes(header, encoding);
    if (encoding == OutputEncoding::Utf8) bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

Result<QByteArray> TailMark(int fd, qint64 size) {
    const qint64 from = qMax<qint64>(0, size - kTailBytes);
    const QByteArray tail = ReadAt(fd, from, size - from);
    if (tail.size() != size - from)
        return Error{QStringLiteral("記録 (%1 バイト) より短い").arg(size)};
    return TailMarkOf(tail);
}

QByteArray TailMarkOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes.right(kTailBytes), QCryptographicHash::Sha256)
        .toHex()
        .left(32);
}

Result<void> ProveFile(const QString& path, const QByteArray& firstLine, qint64 size,
                       const QByteArray& mark) {
    const auto differs = [&path](const QString& what) -> Result<void> {
        return Error{QStringLiteral("ファイルが記録と合いません (%1): %2").arg(what, path)};
    };
    Result<int> fd = OpenRegularForReading(path);
    if (!fd) return Error{fd.ErrorText()};
    struct stat st {};
    const bool statted = ::fstat(*fd, &st) == 0;
    const QByteArray head = ReadAt(*fd, 0, firstLine.size());
    const QByteArray lineEnd = size >= 2 ? ReadAt(*fd, size - 2, 2) : QByteArray();
    const Result<QByteArray> tail = TailMark(*fd, size);
    ::close(*fd);
    if (!statted || st.st_size < size)
        return differs(QStringLiteral("記録の %1 バイトより短い").arg(size));
    if (size < firstLine.size())
        return differs(QStringLiteral("記録の大きさ %1 バイトが見出し行に届かない").arg(size));
    if (head != firstLine)
        return differs(QStringLiteral("1 行目が記録の文字コードの見出し行でない"));
    if (lineEnd != "\r\n")
        return differs(QStringLiteral("記録の大きさ %1 バイトが行の途中").arg(size));
    if (!tail || *tail != mark)
        return differs(QStringLiteral("記録の位置までの最後の行が変わっている"));
    return {};
}

Result<void> ProveJournalFiles(const RunJournal& journal, const QString& outputPath) {
    if (journal.targetsDone == 0) return {};
    const QString& header = journal.site == Site::One ? kSite1Header : kSite2Header;
    if (Result<void> output = ProveFile(outputPath, FirstLineBytes(header, journal.encoding),
                                        journal.outputBytes, journal.outputMark);
        !output)
        return output;
    if (journal.reportBytes == 0) return {};
    return ProveFile(GapReport::PathFor(outputPath),
                     FirstLineBytes(GapReport::HeaderLine(), journal.encoding), journal.reportBytes,
                     journal.reportMark);
}

}  // namespace orvel
