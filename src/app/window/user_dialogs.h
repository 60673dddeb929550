#pragma once

#include <QString>
#include <optional>

#include "common/csv_output.h"

namespace orvel {

// What the save dialog was answered with: the file and, from the file type, its encoding and
// whether a workbook is wanted (the run's CSV then lies beside it).
struct SaveChoice {
    QString path;
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool workbook = false;
};

// Every message box and the save dialog of the window. Boxes are modal and topmost; tests
// answer them from a script.
class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // Information icon, OK.
    virtual void ShowInfo(const QString& text, const QString& title) = 0;
    // Question icon, Yes and No; true for Yes. `defaultNo` makes No the default button.
    virtual bool AskYesNo(const QString& text, const QString& title, bool defaultNo) = 0;
    // Question icon, Yes, No and Cancel: 1, 0 and -1.
    virtual int AskYesNoCancel(const QString& text, const QString& title) = 0;
    // As the two above, with the warning icon: the run ended, but something is missing.
    virtual void ShowWarning(const QString& text, const QString& title) = 0;
    virtual bool AskYesNoWarning(const QString& text, const QString& title, bool defaultNo) = 0;
    // The save dialog with `proposed` as its file name and the file type of `encoding` (or the
    // workbook) chosen; nothing when cancelled.
    virtual std::optional<SaveChoice> AskSaveFile(const QString& proposed, OutputEncoding encoding,
                                                  bool workbook) = 0;
    // The open dialog showing the files `filter` names ("CSV (*.csv)"); empty when cancelled.
    virtual QString AskOpenFile(const QString& title, const QString& filter) = 0;
    // The folder dialog starting at `current`; empty when cancelled.
    virtual QString AskFolder(const QString& title, const QString& current) = 0;
};

}  // namespace orvel
