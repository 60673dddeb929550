#include "register/output_comparison.h"

#include <QFile>
#include <QHash>
#include <vector>

#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "register/agency_changes.h"
#include "register/change_report.h"

namespace orvel {

Result<void> CheckComparisonReport(const QString& reportPath, const QStringList& files) {
    return CheckReplacedOutputs(
        {reportPath}, files,
        QStringLiteral("--out が比べるファイルの一つです: %1 は %2 と同じファイルです"));
}

QString DifferentSitesText(const QString& olderPath, Site olderSite, const QString& newerPath,
                           Site newerSite) {
    return QStringLiteral("サイトの異なるファイルです: %1 はサイト %2、%3 はサイト %4")
        .arg(olderPath)
        .arg(SiteNumber(olderSite))
        .arg(newerPath)
        .arg(SiteNumber(newerSite));
}

QString ComparedText(int added, int changed, int removed, const QString& reportPath) {
    return QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件: %4\n")
        .arg(added)
        .arg(changed)
        .arg(removed)
        .arg(reportPath);
}

namespace {

// What is kept of a record of the older file.
struct EarlierRecord {
    RecordDigest digest;
    qint64 offset = 0;  // where its line starts
    qint64 line = 0;
    qsizetype bytes = 0;  // its line's, without the line end
    int nextSameKey = -1;
    bool taken = false;
};

// The first and last of a key's records not yet matched, in the older file's order.
struct Waiting {
    int first = -1;
    int last = -1;
};

Error BadInput(const QString& path, const QString& why) {
    return Error{path + QStringLiteral(": ") + why, ErrorKind::BadInput};
}

}  // namespace

Result<OutputComparison> CompareOutputFiles(const QString& olderPath, const QString& newerPath,
                                            const QString& reportPath,
                                            std::optional<OutputEncoding> encoding) {
    OutputFileReader older;
    if (Result<void> opened = older.Open(olderPath); !opened)
        return BadInput(olderPath, opened.ErrorText());
    std::vector<EarlierRecord> earlier;
    QHash<QString, Waiting> waiting;
    QStringList values;
    for (;;) {
        const Result<bool> read = older.Next(&values);
        if (!read) return BadInput(olderPath, read.ErrorText());
        if (!*read) break;
        const int index = int(earlier.size());
        earlier.push_back(
            {CompareDigest(values), older.LineOffset(), older.LineNumber(), older.LineBytes()});
        Waiting& key = waiting[AgencyKey(values)];
        if (key.last >= 0)
            earlier[key.last].nextSameKey = index;
        else
            key.first = index;
        key.last = index;
    }

    OutputFileReader newer;
    if (Result<void> opened = newer.Open(newerPath); !opened)
        return BadInput(newerPath, opened.ErrorText());
    const Site site = newer.OutputSite();
    if (older.OutputSite() != site) {
        // A line of the newer file that cannot be read is told before the sites differ.
        for (;;) {
            const Result<bool> read = newer.Next(&values);
            if (!read) return BadInput(newerPath, read.ErrorText());
            if (!*read) break;
        }
        return Error{DifferentSitesText(olderPath, older.OutputSite(), newerPath, site),
                     ErrorKind::BadInput};
    }
    // A changed record's earlier values, read where its line starts; unbuffered, so that each
    // read takes that line alone.
    QFile again(olderPath);
    if (!again.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return BadInput(olderPath, QStringLiteral("読めません (%1)").arg(again.errorString()));
    const auto readEarlier = [&](const EarlierRecord& record) -> Result<QStringList> {
        QByteArray bytes;
        if (again.seek(record.offset)) bytes = again.read(record.bytes);
        if (bytes.size() != record.bytes)
            return BadInput(olderPath, QStringLiteral("比べている間に変わりました"));
        bool trailing = false;
        Result<QStringList> split = SplitCsvLine(bytes, older.Encoding(), record.line, &trailing);
        if (!split) return BadInput(olderPath, split.ErrorText());
        return split;
    };

    OutputComparison result;
    result.site = site;
    ChangeReport report;
    report.BeginAt(reportPath, site, encoding.value_or(newer.Encoding()));
    // A report that cannot be written is told only once both files have been read.
    bool written = report.Start();
    const auto add = [&](ChangeKind kind, QList<int> columns, const QStringList& record) {
        if (written) written = report.Add(QString(), {kind, std::move(columns), record});
    };
    for (;;) {
        const Result<bool> read = newer.Next(&values);
        if (!read) return BadInput(newerPath, read.ErrorText());
        if (!*read) break;
        const auto key = waiting.find(AgencyKey(values));
        if (key == waiting.end() || key->first < 0) {
            add(ChangeKind::Added, {}, values);
            ++result.added;
            continue;
        }
        EarlierRecord& before = earlier[size_t(key->first)];
        key->first = before.nextSameKey;
        before.taken = true;
        if (CompareDigest(values) == before.digest) continue;
        const Result<QStringList> was = readEarlier(before);
        if (!was) return Error{was.ErrorText(), ErrorKind::BadInput};
        QList<int> columns = ChangedColumns(*was, values);
        if (columns.isEmpty()) continue;
        add(ChangeKind::Changed, std::move(columns), values);
        ++result.changed;
    }

    // The removed ones, in the older file's order.
    OutputFileReader last;
    if (Result<void> opened = last.Open(olderPath); !opened)
        return BadInput(olderPath, opened.ErrorText());
    for (const EarlierRecord& record : earlier) {
        const Result<bool> read = last.Next(&values);
        if (!read) return BadInput(olderPath, read.ErrorText());
        if (!*read) return BadInput(olderPath, QStringLiteral("比べている間に変わりました"));
        if (record.taken) continue;
        add(ChangeKind::Removed, {}, values);
        ++result.removed;
    }
    // In place only whole: a report cut short by a failure or a kill is never seen.
    written = written && report.Commit();
    report.Close();
    if (!written) return Error{report.Error(), ErrorKind::Failed};
    return result;
}

}  // namespace orvel
