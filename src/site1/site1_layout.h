#pragma once

#include <QString>
#include <QStringList>

#include "common/output_layout.h"

namespace orvel {

// Columns of a site-1 record, in the order of the site-1 header line.
enum Site1Column : int {
    kColCompanyCode = 0,
    kColCompanyName,
    kColIntroduction,
    kColServices,
    kColPostalCode,
    kColAddress,
    kColPhone,
    kColFax,
    kColAccess,
    kColBusinessHours,
    kColHolidays,
    kColRepresentative,
    kColAssociation,
    kColLicense,
    kColMainProperties,
    kColHomepage,
    kColDetailUrl,
    kSite1ColumnCount
};
static_assert(kSite1ColumnCount == kRecordValues);

extern const QString kSite1Header;

// Site 1's lines: its header, and a comma after the last value of every record.
const OutputLayout& Site1Layout();

// 17 values -> "a","b",...,"q",
inline QString FormatSite1Record(const QStringList& values) {
    return Site1Layout().FormatRecord(values);
}

}  // namespace orvel
