#pragma once

#include <QString>
#include <QStringList>

#include "common/csv_output.h"
#include "common/site.h"

namespace orvel {

// Values on a record line of either site.
inline constexpr int kRecordValues = 17;

// How one site's output lines are laid out; each site's folder holds its own. Everything that
// writes, reads, compares or merges output lines takes the columns from here.
struct OutputLayout {
    Site site;
    QString header;       // the header line as written
    QStringList columns;  // the 17 names the header gives
    bool trailingComma;   // every record line ends with a comma after its last value
    // The columns that tell an agency apart when its code is missing, and those compared to
    // tell a change (the page address is not: it follows the code).
    int codeColumn;
    int nameColumn;
    int licenceColumn;
    int addressColumn;
    int phoneColumn;
    int homepageColumn;
    int firstCompared;
    int lastCompared;

    // The names a header line gives, in order: "\"会社コード\",\"会社名\"" -> 会社コード, 会社名.
    static QStringList ColumnsOf(const QString& header) {
        QString inner = header;
        if (inner.startsWith(QLatin1Char('"'))) inner.remove(0, 1);
        if (inner.endsWith(QLatin1Char('"'))) inner.chop(1);
        return inner.split(QStringLiteral("\",\""));
    }

    // One record line: each value in double quotes (a quote inside doubled), commas between,
    // and the trailing comma where the site writes one.
    QString FormatRecord(const QStringList& values) const {
        return FormatCsvValues(values, trailingComma);
    }
};

}  // namespace orvel
