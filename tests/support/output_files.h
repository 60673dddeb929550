#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include "common/csv_output.h"
#include "common/site.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

namespace orvel::testing {

// An output file as a run writes it: the site's header, then its records.
inline void WriteOutput(const QString& path, Site site, OutputEncoding encoding,
                        const QList<QStringList>& records) {
    CsvOutput out;
    const Result<void> made = out.Create(path, encoding);
    ASSERT_TRUE(made) << made.ErrorText().toStdString();
    ASSERT_TRUE(out.WriteCsvLine(site == Site::One ? kSite1Header : kSite2Header));
    for (const QStringList& r : records)
        ASSERT_TRUE(
            out.WriteCsvLine(site == Site::One ? FormatSite1Record(r) : FormatSite2Record(r)));
}

}  // namespace orvel::testing
