#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "common/csv_output.h"
#include "common/result.h"
#include "common/site.h"

namespace orvel {

// A comparison of two output files, told alike wherever it is asked for.

// Before anything is read: a report that would replace one of the `files` compared is refused
// (BadInput), and so is one where something other than a regular file is (Failed).
Result<void> CheckComparisonReport(const QString& reportPath, const QStringList& files);

// Two files of different sites cannot be compared.
QString DifferentSitesText(const QString& olderPath, Site olderSite, const QString& newerPath,
                           Site newerSite);

// What a comparison tells at its end; ends with "\n".
QString ComparedText(int added, int changed, int removed, const QString& reportPath);

// What a comparison of two output files found and wrote.
struct OutputComparison {
    Site site = Site::One;
    int added = 0;
    int changed = 0;
    int removed = 0;
};

// The change report of two output files of one site, as CompareCrawls and ChangeReport make it
// from both files read whole (新規 and 変更 in the order of `newer`, then 掲載終了 in the order of
// `older`, the area empty), written to `reportPath`, which it replaces only when whole. In the
// encoding given, else that of `newer`.
// Streamed: what is held is the older file's keys and, for each of its records, a digest of
// the compared columns and where the record's line is; a changed record's earlier values are
// read again from there, and the removed ones in a last read of the older file.
// An Error of kind BadInput names a file that is not an output file, or the two files' sites,
// and then nothing is written; one of kind Failed says why the report could not be written.
Result<OutputComparison> CompareOutputFiles(const QString& olderPath, const QString& newerPath,
                                            const QString& reportPath,
                                            std::optional<OutputEncoding> encoding = {});

}  // namespace orvel
