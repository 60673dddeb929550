#pragma once

#include <QString>

#include "common/csv_output.h"
#include "common/result.h"

namespace orvel {

class AreaIndex;

// The forms compared when matching offices of the two sites. Full-width and half-width forms
// (digits, brackets, letters, spaces) become one by NFKC.
// 免許番号: NFKC, without spaces.
QString LicenseKey(const QString& license);
// 電話番号: its digits.
QString PhoneKey(const QString& phone);
// 住所: NFKC, without spaces and without a postal code before it ("〒100-0001").
QString AddressKey(const QString& address);

// The file of pairs left to check beside a merged output: ALL.csv -> ALL_統合確認.csv.
QString MergeCheckPathFor(const QString& outputPath);

struct MergeOptions {
    QString site1Path;  // either order: the header lines tell the sites apart
    QString site2Path;
    QString outputPath;
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool workbook = false;             // also <output>.xlsx
    const AreaIndex* areas = nullptr;  // the workbook's areas; needed with `workbook`
};

struct MergeSummary {
    qint64 rows = 0;
    qint64 both = 0;          // rows of an office in both sites (所属 両方)
    qint64 pairsToCheck = 0;  // candidate pairs listed in the check file
    QString checkPath;        // ALL.csv -> ALL_統合確認.csv; written only with pairs
    QString workbookPath;     // when asked for and written
    qint64 cutValues = 0;     // values the workbook had to cut
};

struct MergeResult {
    enum class Status {
        Merged,
        NotAnOutputFile,  // an input is not an output file, or two of the same site
        NotWritten,       // the output, the check file or the workbook could not be written
    };
    Status status = Status::Merged;
    QString error;
    MergeSummary summary;
};

// Before anything is read: every file the merge replaces (the output, its check file, its
// workbook) that is an input is refused (BadInput), and so is one where something other than a
// regular file is (Failed). The messages name the files.
Result<void> CheckMergeTargets(const MergeOptions& options);

// What a merge tells at its end: rows, both and pairs to check, the workbook, the cut values;
// each line ends with "\n".
QString MergedText(const QString& outputPath, const MergeSummary& summary);

// One list of both sites' offices, one row per office. Two records are one office when their
// license keys are equal and not empty, and their phone keys or their address keys are equal
// and not empty; matching is one to one: a record with more than one candidate is merged with
// none, and each of its candidate pairs goes to the check file instead. Rows: site 1's records
// in file order (a merged one takes each value from site 1 unless empty there, else from site
// 2), then site 2's unmatched records in file order. The output and the check file appear
// whole or not at all.
MergeResult MergeOutputs(const MergeOptions& options);

}  // namespace orvel
