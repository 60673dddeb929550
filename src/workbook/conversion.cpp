/*
 * Wraps the workbook writer for a conversion to a chosen file: a check of the target against the
 * files to be read, the writing itself, and the text that tells the outcome.
 */
#include "workbook/conversion.h"

#include "common/safe_files.h"

namespace orvel {

QString CutValuesLine(qint64 cutValues) {
    if (cutValues <= 0) return {};
    return QStringLiteral("セルに収まらない値 %1 件を %2 文字で切りました。\n")
        .arg(cutValues)
        .arg(kCellMaxChars);
}

Result<void> CheckWorkbookTarget(const QString& outputPath, const QString& xlsxPath) {
    // The workbook is renamed into place, over whatever is there.
    return CheckReplacedOutputs(
        {xlsxPath}, WorkbookSources(outputPath),
        QStringLiteral(
            "ブックが読むファイルを置き換えることになります: %1 は %2 と同じファイルです"));
}

WorkbookResult ConvertToWorkbook(const QString& outputPath, const QString& xlsxPath,
                                 const AreaIndex& areas) {
    WorkbookResult result = WriteWorkbook(outputPath, xlsxPath, areas);
    // Only this status gets the sentence in front; its error already starts with the file's path,
    // and other failures keep their own text.
    if (result.status == WorkbookResult::Status::NotAnOutputFile)
        result.error = QStringLiteral("出力ファイルではありません: %1").arg(result.error);
    return result;
}

QString ConvertedText(const QString& xlsxPath, const WorkbookSummary& s) {
    QString text = QStringLiteral("%1: %2件").arg(xlsxPath).arg(s.records);
    // A report without rows still shows as 0件; a negative count leaves the part out.
    if (s.gapRows >= 0) text += QStringLiteral("、未取得 %1件").arg(s.gapRows);
    if (s.changeRows >= 0) text += QStringLiteral("、変更 %1件").arg(s.changeRows);
    text += QLatin1Char('\n');
    return text + CutValuesLine(s.cutValues);
}

}  // namespace orvel
