#pragma once

#include <QPointer>
#include <QWidget>

#include "app/window/user_dialogs.h"

namespace orvel {

// UserDialogs with Qt message boxes and the file dialog, over the main window.
class MessageBoxDialogs : public UserDialogs {
  public:
    explicit MessageBoxDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void ShowInfo(const QString& text, const QString& title) override;
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo) override;
    int AskYesNoCancel(const QString& text, const QString& title) override;
    void ShowWarning(const QString& text, const QString& title) override;
    bool AskYesNoWarning(const QString& text, const QString& title, bool defaultNo) override;
    std::optional<SaveChoice> AskSaveFile(const QString& proposed, OutputEncoding encoding,
                                          bool workbook) override;
    QString AskOpenFile(const QString& title, const QString& filter) override;
    QString AskFolder(const QString& title, const QString& current) override;

    // The save dialog's file types: code page 932 first, as it always was, then UTF-8, then
    // the Excel workbook.
    static const QString kCp932Filter;
    static const QString kUtf8Filter;
    static const QString kWorkbookFilter;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace orvel
