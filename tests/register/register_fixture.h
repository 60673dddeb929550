/*
 * Builds agency records for the register tests, with distinct filler in the columns a test does
 * not set, so that a mix-up of columns shows in a comparison.
 */
#pragma once

#include <QString>
#include <QStringList>

#include "register/agency_changes.h"

namespace orvel::testing {

// A record with every column told apart; `code` "－" makes a site-1 list record.
inline AgencyRecord Agency(const QString& code, const QString& name,
                           const QString& licence = QStringLiteral("東京都知事(1)第1号"),
                           const QString& phone = QStringLiteral("03-0000-0000"),
                           const QString& address = QStringLiteral("東京都千代田区1-1")) {
    AgencyRecord r;
    // Column c holds "v" and c + 1, so column 2 reads v3; the assignments below need kRecordValues
    // above 16.
    for (int c = 0; c < kRecordValues; ++c) r << QStringLiteral("v%1").arg(c + 1);
    r[0] = code;
    r[1] = name;
    r[5] = address;
    r[6] = phone;
    r[13] = licence;
    r[16] = QStringLiteral("https://127.0.0.1/detail/") + code + name;
    return r;
}

inline AgencyRecord With(AgencyRecord r, int column, const QString& value) {
    r[column] = value;
    return r;
}

}  // namespace orvel::testing
