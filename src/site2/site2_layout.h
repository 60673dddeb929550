#pragma once

#include <QString>
#include <QStringList>

#include "common/output_layout.h"

namespace orvel {

// Columns of a site-2 record, in the order of the site-2 header line.
enum Site2Column : int {
    kSite2CompanyCode = 0,
    kSite2CompanyName,
    kSite2Introduction,
    kSite2Services,
    kSite2PostalCode,
    kSite2Address,
    kSite2Phone,
    kSite2Fax,
    kSite2Access,
    kSite2Hours,
    kSite2Holidays,
    kSite2Representative,
    kSite2Association,
    kSite2Licence,
    kSite2HomePage,
    kSite2Registered,
    kSite2DetailUrl,
    kSite2ColumnCount
};
static_assert(kSite2ColumnCount == kRecordValues);

extern const QString kSite2Header;

// Site 2's lines: its header, and no comma after the last value.
const OutputLayout& Site2Layout();

// 17 values -> "a","b",...,"q"
inline QString FormatSite2Record(const QStringList& values) {
    return Site2Layout().FormatRecord(values);
}

}  // namespace orvel
