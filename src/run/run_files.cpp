/*
 * Ties together the files that one output path gives rise to and guards them at three moments.
 * ProbeOutput runs the refusals (own files, file kinds, the lock) and then looks for an output and
 * a readable journal. PrepareFresh clears what lies beside the output before a fresh run.
 * ProveJournalFiles compares the output and its gap report with the sizes and tail marks in the
 * journal before a resume. Apart from PrepareFresh, nothing here changes a file.
 */
#include "run/run_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/app_paths.h"
#include "common/file_lock.h"
#include "common/safe_files.h"
#include "register/change_report.h"
#include "run/gap_report.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

// Marks already stored in journals were hashed over this window, so with another size they would
// no longer match longer files.
constexpr qint64 kTailBytes = 4096;

// The output and every file a run of it writes beside it.
QStringList RunFiles(const QString& outputPath) {
    // The output has to stay first: PrepareFresh skips it with mid(1) and removes the rest.
    return {outputPath, GapReport::PathFor(outputPath), ChangeReport::PathFor(outputPath),
            RunJournal::PathFor(outputPath), WorkbookPathFor(outputPath)};
}

Error OwnFile(const QString& outputPath, const QString& what) {
    return Error{QStringLiteral("出力ファイルに%1は使えません: %2").arg(what, outputPath),
                 ErrorKind::BadInput};
}

}  // namespace

Result<void> CheckRunFileKinds(const QString& outputPath) {
    for (const QString& path :
         {outputPath, GapReport::PathFor(outputPath), RunJournal::PathFor(outputPath)}) {
        if (Result<void> kind = RefuseUnlessRegular(path); !kind) return kind;
    }
    return {};
}

Result<OutputProbe> ProbeOutput(const QString& outputPath, const QStringList& ownFiles) {
    if (Result<void> own = CheckNotOwnFile(outputPath, ownFiles); !own)
        return Error{own.ErrorText(), own.Kind()};
    if (Result<void> kinds = CheckRunFileKinds(outputPath); !kinds)
        return Error{texts::OutputFailed(kinds.ErrorText())};
    if (FileLock::HeldElsewhere(outputPath)) return Error{texts::FileInUse(outputPath)};
    OutputProbe probe;
    probe.exists = QFileInfo::exists(outputPath);
    // A journal that is absent or cannot be read is no error here; probe.journal just stays empty.
    if (Result<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(outputPath)); journal)
        probe.journal = std::move(*journal);
    return probe;
}

Result<void> PrepareFresh(const QString& outputPath) {
    // The output itself stays: the run holds its lock and empties it as it begins.
    for (const QString& path : RunFiles(outputPath).mid(1)) {
        QFile file(path);
        // Absent files are passed over, so a second call after a failure goes on with what is
        // left.
        if (QFileInfo(path).isFile() && !file.remove())
            return Error{texts::FileInUse(path) + QStringLiteral(" (%1)").arg(file.errorString())};
    }
    return {};
}

QStringList OwnFiles(const AppPaths& paths) {
    QStringList files{paths.referenceDb, paths.siteSettings, paths.areaSettings,
                      paths.workDir + QStringLiteral("/log1.dat"), paths.agencyRegister};
    if (!paths.siteSettingsTemplate.isEmpty()) files << paths.siteSettingsTemplate;
    return files;
}

Result<void> CheckNotOwnFile(const QString& outputPath, const QStringList& ownFiles) {
    for (const QString& own : ownFiles) {
        if (own.isEmpty()) continue;
        // The files beside the output are compared too, since an unremarkable output name can
        // still lead to a report or workbook path that is one of ours.
        for (const QString& path : RunFiles(outputPath)) {
            if (SameFile(path, own))
                return OwnFile(outputPath, QStringLiteral("プログラムのファイル (%1)").arg(own));
        }
    }
    const QString name = QFileInfo(outputPath).fileName();
    const QString journalSuffix = RunJournal::PathFor(QString());
    // A journal is refused by its name alone, while a report name below is refused only if the
    // output it would belong to exists.
    if (name.endsWith(journalSuffix)) return OwnFile(outputPath, QStringLiteral("再開記録"));
    // out_未取得.csv belongs to out.csv (any letter case) or to out when that has no .csv; so
    // does out_変更.csv.
    const struct {
        QString (*pathFor)(const QString&);
        QString what;
    } reports[] = {{GapReport::PathFor, QStringLiteral("%1 の未取得一覧")},
                   {ChangeReport::PathFor, QStringLiteral("%1 の変更一覧")}};
    for (const auto& report : reports) {
        const QString suffix = report.pathFor(QString());
        if (!name.endsWith(suffix)) continue;
        const QString base = outputPath.chopped(suffix.size());
        for (const QString& owner :
             {base + QStringLiteral(".csv"), base + QStringLiteral(".CSV"), base}) {
            // For out_未取得.csv the cut suffix leaves out, and the owners tried are out.csv, out.CSV
            // and out. The owner's own report path must come back as exactly this output, or the
            // two are unrelated.
            if (QFileInfo(owner).isFile() && report.pathFor(owner) == outputPath)
                return OwnFile(outputPath, report.what.arg(owner));
        }
    }
    return {};
}

QByteArray FirstLineBytes(const QString& header, OutputEncoding encoding) {
    QByteArray bytes = CsvLineBytes(header, encoding);
    // These three bytes count towards the line's length, which ProveFile uses for its read and its
    // size check.
    if (encoding == OutputEncoding::Utf8) bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

Result<QByteArray> TailMark(const platform::File& file, qint64 size) {
    // A size of 10000 reads 4096 bytes from 5904; a size of 1000 reads all 1000 from 0. Bytes
    // after `size` play no part, so a file that has grown since gives the same mark.
    const qint64 from = qMax<qint64>(0, size - kTailBytes);
    const QByteArray tail = file.ReadAt(from, size - from);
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
    const Result<platform::File> file = OpenRegularForReading(path);
    if (!file) return Error{file.ErrorText()};
    const Result<platform::FileFacts> facts = file->Facts();
    const QByteArray head = file->ReadAt(0, firstLine.size());
    // Below two bytes the offset would be negative; the empty value then fails the line end check.
    const QByteArray lineEnd = size >= 2 ? file->ReadAt(size - 2, 2) : QByteArray();
    const Result<QByteArray> tail = TailMark(*file, size);
    // Length is judged first, so a truncated file is reported as too short and not as changed. A
    // longer file passes.
    if (!facts || facts->size < size)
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

Result<void> ProveJournalFiles(const RunJournal& journal, const QString& outputPath,
                               const QString& header) {
    if (journal.targetsDone == 0) return {};
    if (Result<void> output = ProveFile(outputPath, FirstLineBytes(header, journal.encoding),
                                        journal.outputBytes, journal.outputMark);
        !output)
        return output;
    // Zero bytes means no gap report was recorded, so one that may lie there is not looked at.
    if (journal.reportBytes == 0) return {};
    return ProveFile(GapReport::PathFor(outputPath),
                     FirstLineBytes(GapReport::HeaderLine(), journal.encoding), journal.reportBytes,
                     journal.reportMark);
}

}  // namespace orvel
