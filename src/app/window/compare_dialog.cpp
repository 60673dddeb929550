/*
 * Asks for two CSV lists and a report path, then compares the lists in a job handed to the
 * FileJobDialog base. The constructor builds the rows, and Begin() checks the fields, refusing
 * with a message if one is empty, before it calls Start(). The job's outcome carries either an
 * error text or a summary with the report's path.
 */
#include "app/window/compare_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <optional>

#include "register/output_comparison.h"

namespace orvel {
namespace {

const QString kCsvFilter = QStringLiteral("CSVファイル (*.csv)");

}  // namespace

CompareDialog::CompareDialog(FileJobHooks hooks, QWidget* parent)
    : FileJobDialog(QStringLiteral("2つの一覧を比較"), std::move(hooks), parent) {
    olderEdit = AddFileRow(QStringLiteral("前の一覧:"), &olderBrowse, [] {
        return FileQuestion{QStringLiteral("前の出力ファイルを選んでください"), QString(),
                            kCsvFilter, false};
    });
    newerEdit = AddFileRow(QStringLiteral("後の一覧:"), &newerBrowse, [] {
        return FileQuestion{QStringLiteral("後の出力ファイルを選んでください"), QString(),
                            kCsvFilter, false};
    });
    // The callback reads the newer list's field when called, not when the row is built, so it sees
    // the current text. For "/data/b.csv" it proposes "/data/変更一覧.csv"; with an empty field it
    // proposes nothing.
    outputEdit = AddFileRow(QStringLiteral("変更一覧の保存先:"), &outputBrowse, [this] {
        QString proposed;
        if (const QString newer = newerEdit->text().trimmed(); !newer.isEmpty())
            proposed = QFileInfo(newer).dir().filePath(QStringLiteral("変更一覧.csv"));
        return FileQuestion{QStringLiteral("変更一覧の保存先を指定してください"), proposed,
                            kCsvFilter, true};
    });
    encodingBox = new QComboBox(this);
    // Begin() matches the chosen index against kCp932 and kUtf8, so the order here must stay in
    // step with those constants.
    encodingBox->addItems(
        {QStringLiteral("後の一覧と同じ"), QStringLiteral("cp932"), QStringLiteral("UTF-8")});
    Form()->addRow(QStringLiteral("文字コード:"), encodingBox);
}

void CompareDialog::Begin() {
    const QStringList files{olderEdit->text().trimmed(), newerEdit->text().trimmed()};
    const QString reportPath = outputEdit->text().trimmed();
    if (files[0].isEmpty() || files[1].isEmpty())
        return Refuse(QStringLiteral("比べる二つの出力ファイルを選んでください。"));
    if (reportPath.isEmpty()) return Refuse(QStringLiteral("保存先を指定してください。"));
    // Left empty for the first item, which means the newer list's own encoding.
    std::optional<OutputEncoding> encoding;
    if (encodingBox->currentIndex() == kCp932) encoding = OutputEncoding::Cp932;
    if (encodingBox->currentIndex() == kUtf8) encoding = OutputEncoding::Utf8;
    // The job captures copies of the paths and encoding, not the dialog, so it never reads the
    // widgets and later edits cannot change a started comparison.
    Start(
        QStringLiteral("比較しています…"),
        // Not stopped midway: the report replaces its file only when whole.
        [files, reportPath, encoding](const std::atomic_bool&) -> FileJobOutcome {
            // As `orvel diff` goes, so that the refusals are the same and come in its order.
            if (const Result<void> target = CheckComparisonReport(reportPath, files); !target)
                return {false, target.ErrorText(), {}};
            // Reached only once the report path has passed its check against both inputs. The
            // older list goes first.
            const Result<OutputComparison> compared =
                CompareOutputFiles(files[0], files[1], reportPath, encoding);
            if (!compared) return {false, compared.ErrorText(), {}};
            return {true,
                    ComparedText(compared->added, compared->changed, compared->removed, reportPath),
                    reportPath};
        });
}

}  // namespace orvel
