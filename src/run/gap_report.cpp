/*
 * Writes a CSV line for each page a run could not get, creating the file and its header at the
 * first one. Begin or Continue sets path and encoding before any Add. The first error is kept and
 * makes every later Add return false until the next Begin or Continue.
 */
#include "run/gap_report.h"

#include <QFile>

#include "outputs/output_file.h"

namespace orvel {

QString GapReport::PathFor(const QString& outputPath) {
    return ReportPathFor(outputPath, QStringLiteral("未取得"));
}

QString GapReport::HeaderLine() {
    return FormatCsvValues({QStringLiteral("エリア"), QStringLiteral("種類"), QStringLiteral("URL"),
                            QStringLiteral("理由")});
}

QString GapReport::KindText(PageKind kind) {
    switch (kind) {
        case PageKind::List:
            return QStringLiteral("一覧");
        case PageKind::Detail:
            return QStringLiteral("詳細");
        case PageKind::Area:
            return QStringLiteral("エリア");
    }
    return {};
}

void GapReport::Begin(const QString& outputPath, OutputEncoding encoding) {
    Reset(outputPath, encoding);
    QFile::remove(path_);
}

Result<void> GapReport::Continue(const QString& outputPath, qint64 bytes, OutputEncoding encoding) {
    // Nothing to keep: a leftover file is removed, and the first Add starts again with a header.
    if (bytes == 0) {
        Begin(outputPath, encoding);
        return {};
    }
    Reset(outputPath, encoding);
    const Result<void> continued = out_.Continue(path_, bytes, encoding);
    // Makes Add append without a second header, and Size tell the file's size instead of 0.
    created_ = continued.Ok();
    if (!continued) error_ = continued.ErrorText();
    return continued;
}

void GapReport::Reset(const QString& outputPath, OutputEncoding encoding) {
    out_.Close();
    encoding_ = encoding;
    path_ = PathFor(outputPath);
    created_ = false;
    error_.clear();
}

bool GapReport::Add(const QString& area, PageKind kind, const QString& url, const QString& reason) {
    if (!error_.isEmpty()) return false;
    if (!created_) {
        if (const Result<void> made = out_.Create(path_, encoding_); !made) {
            error_ = made.ErrorText();
            return false;
        }
        // Set before the header is written, so a file whose header fails still counts as created.
        created_ = true;
        if (!out_.WriteCsvLine(HeaderLine())) {
            error_ = out_.Error();
            return false;
        }
    }
    if (out_.WriteCsvLine(FormatCsvValues({area, KindText(kind), url, reason}))) return true;
    error_ = out_.Error();
    return false;
}

}  // namespace orvel
