#pragma once

#include <QString>

#include "common/result.h"
#include "workbook/workbook.h"

namespace orvel {

// The line that tells how many values a workbook cut; empty when none.
QString CutValuesLine(qint64 cutValues);

// Before anything is read: a workbook at `xlsxPath` that would replace a file it reads (the
// output or a report beside it) is refused (BadInput), and so is one where something other than
// a regular file is (Failed).
Result<void> CheckWorkbookTarget(const QString& outputPath, const QString& xlsxPath);

// WriteWorkbook for a user who chose the file: one that is no output file is told so.
WorkbookResult ConvertToWorkbook(const QString& outputPath, const QString& xlsxPath,
                                 const AreaIndex& areas);

// What a conversion tells at its end: the workbook, its records and reports, the cut values;
// each line ends with "\n".
QString ConvertedText(const QString& xlsxPath, const WorkbookSummary& summary);

}  // namespace orvel
