#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

class AreaIndex;

// out.csv -> out.xlsx (".csv" in any letter case); another name gets ".xlsx" added.
QString WorkbookPathFor(const QString& outputPath);

// The files a workbook of `outputPath` reads: the output, and the reports beside it that are
// there.
QStringList WorkbookSources(const QString& outputPath);

// A spreadsheet cell holds at most this many characters; longer values are cut there.
inline constexpr int kCellMaxChars = 32767;

// What went into a workbook.
struct WorkbookSummary {
    qint64 records = 0;
    qint64 gapRows = -1;     // -1: no gap report beside the output
    qint64 changeRows = -1;  // -1: no change report beside the output
    qint64 checkRows = -1;   // -1: no merge check file beside the output
    qint64 cutValues = 0;    // values longer than a cell holds, cut to kCellMaxChars
};

struct WorkbookResult {
    enum class Status {
        Written,
        NotAnOutputFile,  // the output (or a report beside it) cannot be read as one
        NotWritten,       // the workbook could not be written
    };
    Status status = Status::Written;
    QString error;  // why, unless written
    WorkbookSummary summary;

    bool Written() const { return status == Status::Written; }
};

// A workbook of the output file at `outputPath` of either site (or of both merged), with the
// reports that lie beside it. First "集計": the records counted per prefecture (per
// municipality when they lie in one prefecture), their area told from 住所 by `areas` (不明
// where it cannot be), with the change report's rows and a merged list's 所属 counted beside
// them, a total row and bar charts. Then "事業所一覧", "未取得" (gaps), "変更" (changes),
// "統合確認" (pairs a merge left to check): a bold frozen header row with an autofilter; every
// value a text cell, so that a spreadsheet never takes one for a number, a date or a formula.
// The file appears whole at `xlsxPath` (replacing one there) or not at all.
WorkbookResult WriteWorkbook(const QString& outputPath, const QString& xlsxPath,
                             const AreaIndex& areas);

// The workbook at the end of a run (`collect --xlsx`, the window's Excel file type), beside the
// output: made whenever the output holds its header, whatever the run's outcome; nothing when
// the run could not write even that.
std::optional<WorkbookResult> WriteRunWorkbook(const QString& outputPath, const AreaIndex& areas);

// What to tell of a workbook made at the end of a run: where it is and how many values were cut,
// or why it could not be made.
QString WorkbookNote(const WorkbookResult& result, const QString& xlsxPath);

}  // namespace orvel
