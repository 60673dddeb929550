#include "app/window/message_box_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/window/window_texts.h"

namespace orvel {

const QString MessageBoxDialogs::kCp932Filter = QStringLiteral("CSVファイル (*.csv)");
const QString MessageBoxDialogs::kUtf8Filter = QStringLiteral("CSVファイル UTF-8 (*.csv)");
const QString MessageBoxDialogs::kWorkbookFilter = QStringLiteral("Excelブック (*.xlsx)");

namespace {

// Given at construction: the box sets its own flags then and would drop later ones.
constexpr Qt::WindowFlags kTopmostBox =
    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint;

// exec() makes the box application modal; setting the modality by hand would reset the
// flags above.
int ExecModal(QMessageBox& box) {
    return box.exec();
}

void Show(QMessageBox::Icon icon, const QString& text, const QString& title, QWidget* parent) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent, kTopmostBox);
    ExecModal(box);
}

bool AskYesOrNo(QMessageBox::Icon icon, const QString& text, const QString& title, bool defaultNo,
                QWidget* parent) {
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, parent, kTopmostBox);
    box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
    return ExecModal(box) == QMessageBox::Yes;
}

}  // namespace

void MessageBoxDialogs::ShowInfo(const QString& text, const QString& title) {
    Show(QMessageBox::Information, text, title, parent_);
}

bool MessageBoxDialogs::AskYesNo(const QString& text, const QString& title, bool defaultNo) {
    return AskYesOrNo(QMessageBox::Question, text, title, defaultNo, parent_);
}

int MessageBoxDialogs::AskYesNoCancel(const QString& text, const QString& title) {
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_, kTopmostBox);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (ExecModal(box)) {
        case QMessageBox::Yes:
            return 1;
        case QMessageBox::No:
            return 0;
        default:
            return -1;
    }
}

void MessageBoxDialogs::ShowWarning(const QString& text, const QString& title) {
    Show(QMessageBox::Warning, text, title, parent_);
}

bool MessageBoxDialogs::AskYesNoWarning(const QString& text, const QString& title, bool defaultNo) {
    return AskYesOrNo(QMessageBox::Warning, text, title, defaultNo, parent_);
}

std::optional<SaveChoice> MessageBoxDialogs::AskSaveFile(const QString& proposed,
                                                         OutputEncoding encoding, bool workbook) {
    // `saveDlg`: the CSV and workbook file types, resizable (the default here). The window asks
    // about an existing file itself: whether to go on with its interrupted run, or to replace it.
    QFileDialog dialog(parent_, window_texts::kTitleSaveFile);
    dialog.setNameFilters({kCp932Filter, kUtf8Filter, kWorkbookFilter});
    dialog.selectNameFilter(workbook                           ? kWorkbookFilter
                            : encoding == OutputEncoding::Utf8 ? kUtf8Filter
                                                               : kCp932Filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setSizeGripEnabled(true);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    const QString type = dialog.selectedNameFilter();
    // The workbook's CSV is UTF-8, so that the workbook gets every character (𠮷 too).
    if (type == kWorkbookFilter) return SaveChoice{files.first(), OutputEncoding::Utf8, true};
    return SaveChoice{files.first(),
                      type == kUtf8Filter ? OutputEncoding::Utf8 : OutputEncoding::Cp932};
}

QString MessageBoxDialogs::AskOpenFile(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(parent_, title, QString(), filter);
}

QString MessageBoxDialogs::AskFolder(const QString& title, const QString& current) {
    return QFileDialog::getExistingDirectory(parent_, title, current);
}

}  // namespace orvel
