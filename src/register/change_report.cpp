/*
 * Writes change lines as CSV, making the file only when Start() is first reached. Begin, Continue
 * or BeginAt must come first, as each sets path, site and encoding through Reset. Add and Commit
 * both go through Start, which heads a new file with the column names. A failure stays in error_
 * and blocks further writes until the next Reset.
 */
#include "register/change_report.h"

#include <QFile>

#include "outputs/output_file.h"

namespace orvel {

QString ChangeReport::PathFor(const QString& outputPath) {
    QString base = outputPath;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral("_変更.csv");
}

void ChangeReport::Begin(const QString& outputPath, Site site, OutputEncoding encoding) {
    Reset(PathFor(outputPath), site, encoding);
    // Removed now, since a run that finds no change makes no file and would leave the old report
    // standing.
    QFile::remove(path_);
}

void ChangeReport::BeginAt(const QString& path, Site site, OutputEncoding encoding) {
    Reset(path, site, encoding);
    replacing_ = true;
}

bool ChangeReport::Commit() {
    // Makes a header-only file when nothing was added, so there is something to put in place.
    if (!Start()) return false;
    if (!replacing_) return true;
    if (out_.Commit()) return true;
    error_ = out_.Error();
    return false;
}

Result<void> ChangeReport::Continue(const QString& outputPath, qint64 bytes, Site site,
                                    OutputEncoding encoding) {
    if (bytes == 0) {
        Begin(outputPath, site, encoding);
        return {};
    }
    Reset(PathFor(outputPath), site, encoding);
    const Result<void> continued = out_.Continue(path_, bytes, encoding);
    // Counts as created, so that Start adds no second header after the kept bytes.
    created_ = continued.Ok();
    if (!continued) error_ = continued.ErrorText();
    return continued;
}

void ChangeReport::Reset(const QString& path, Site site, OutputEncoding encoding) {
    out_.Close();
    site_ = site;
    encoding_ = encoding;
    path_ = path;
    created_ = false;
    replacing_ = false;
    error_.clear();
}

bool ChangeReport::Start() {
    if (!error_.isEmpty()) return false;
    if (created_) return true;
    const Result<void> made =
        replacing_ ? out_.CreateReplacing(path_, encoding_) : out_.Create(path_, encoding_);
    if (!made) {
        error_ = made.ErrorText();
        return false;
    }
    created_ = true;
    const QStringList header =
        QStringList{QStringLiteral("区分"), QStringLiteral("エリア"), QStringLiteral("変更項目")} +
        OutputColumns(site_);
    if (out_.WriteCsvLine(FormatCsvValues(header))) return true;
    error_ = out_.Error();
    return false;
}

bool ChangeReport::Add(const QString& area, const AgencyChange& change) {
    if (!Start()) return false;
    // Same order as the header in Start: three leading columns, then the record's own values.
    const QStringList line =
        QStringList{ChangeKindText(change.kind), area, ChangedColumnsText(site_, change.columns)} +
        change.record;
    if (out_.WriteCsvLine(FormatCsvValues(line))) return true;
    error_ = out_.Error();
    return false;
}

}  // namespace orvel
