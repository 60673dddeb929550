/*
 * Turns a chosen CSV into an Excel workbook through a form of two paths. The constructor builds
 * both rows and keeps the workbook path in step with the CSV path. Begin checks the form, then
 * hands Start a job for a worker thread, whose outcome the base class shows.
 */
#include "app/window/convert_dialog.h"

#include <QLineEdit>

#include "area/area_index.h"
#include "workbook/conversion.h"

namespace orvel {

ConvertDialog::ConvertDialog(const AppPaths& paths, FileJobHooks hooks, QWidget* parent)
    : FileJobDialog(QStringLiteral("Excelブックに変換"), std::move(hooks), parent), paths_(paths) {
    csvEdit = AddFileRow(QStringLiteral("出力ファイル:"), &csvBrowse, [] {
        return FileQuestion{QStringLiteral("変換する出力ファイルを選んでください"), QString(),
                            QStringLiteral("CSVファイル (*.csv)"), false};
    });
    xlsxEdit = AddFileRow(QStringLiteral("Excelブック:"), &xlsxBrowse, [] {
        return FileQuestion{QStringLiteral("Excelブックの保存先を指定してください"), QString(),
                            QStringLiteral("Excelブック (*.xlsx)"), true};
    });
    // proposedXlsx_ holds the last path this handler put in, so a differing text means the user
    // typed or chose one, and it is left alone. Both start empty, so a first CSV of a.csv fills in
    // a.xlsx.
    connect(csvEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (xlsxEdit->text() != proposedXlsx_) return;
        proposedXlsx_ = text.trimmed().isEmpty() ? QString() : WorkbookPathFor(text.trimmed());
        xlsxEdit->setText(proposedXlsx_);
    });
}

void ConvertDialog::Begin() {
    const QString csv = csvEdit->text().trimmed();
    const QString xlsx = xlsxEdit->text().trimmed();
    if (csv.isEmpty()) return Refuse(QStringLiteral("変換する出力ファイルを選んでください。"));
    if (xlsx.isEmpty()) return Refuse(QStringLiteral("保存先を指定してください。"));
    const QString referenceDb = paths_.referenceDb;
    // The job captures copies of the strings, so the worker thread touches no widget or member of
    // the dialog.
    Start(QStringLiteral("Excelブックを作成しています…"),
          [csv, xlsx, referenceDb](const std::atomic_bool&) -> FileJobOutcome {
              // In the order `orvel convert` goes, so that the first refusal is the same.
              if (const Result<void> target = CheckWorkbookTarget(csv, xlsx); !target)
                  return {false, target.ErrorText(), {}};
              const Result<AreaIndex> areas = AreaIndex::LoadFile(referenceDb);
              if (!areas) return {false, areas.ErrorText(), {}};
              const WorkbookResult result = ConvertToWorkbook(csv, xlsx, *areas);
              if (!result.Written()) return {false, result.error, {}};
              return {true, ConvertedText(xlsx, result.summary), xlsx};
          });
}

}  // namespace orvel
