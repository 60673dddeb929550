#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "area/selection.h"
#include "common/csv_output.h"
#include "common/result.h"
#include "common/site.h"

namespace orvel {

class AreaDatabase;

struct CollectOptions {
    std::optional<Site> site;  // none: from the journal of --resume
    QString outputPath;
    QStringList prefectures;  // prefecture mode
    QString prefecture;       // municipality mode
    QStringList cities;       // empty: every municipality of `prefecture`
    QString sitesFile;        // empty: the program's own sites.ini
    QString registerPath;     // empty: the program's own agencies.db
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool resume = false;   // go on with the run recorded beside `outputPath`
    bool xlsx = false;     // a workbook beside the output at the end
    bool refresh = false;  // site 1: detail pages of unchanged entries from the register

    // A selection was given (with --resume it is optional).
    bool HasSelection() const { return !prefectures.isEmpty() || !prefecture.isEmpty(); }
};

// The areas the options name, in the reference data's order, each once. An error
// (ErrorKind::BadInput) naming an unknown prefecture or municipality.
Result<AreaSelection> SelectionFromOptions(AreaDatabase& db, const CollectOptions& options);

}  // namespace orvel
