#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "area/selection.h"
#include "common/csv_output.h"
#include "common/site.h"
#include "schedule/schedule_book.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

namespace orvel {

class UserDialogs;

// What the schedule dialog starts from: the window's current site, selection and output options
// (a schedule added takes them), what the timer starts, and where schedules live.
struct ScheduleDialogOptions {
    Site site = Site::One;
    AreaSelection selection;
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool workbook = false;
    QString program;  // the running program, as the timer starts it
    ScheduleBook book;
    UserDialogs* dialogs = nullptr;  // the messages; none: said in the dialog alone
    // The folder chooser, given the folder shown; empty when cancelled.
    std::function<QString(const QString& current)> chooseFolder;
};

// ツール > 定期取得…: the schedules with their next and last runs and the last run's result;
// adds one of the window's current selection, removes the one chosen.
class ScheduleDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ScheduleDialog(ScheduleDialogOptions options, QWidget* parent = nullptr);

    // Columns of the list.
    enum Column { kName, kSite, kAreas, kEvery, kNext, kLast, kResult, kColumns };

    QTableWidget* List() const { return list_; }
    QLineEdit* NameEdit() const { return name_; }
    QComboBox* EveryBox() const { return every_; }  // 毎週, 毎月
    QSpinBox* DayBox() const { return day_; }       // weekday 1-7 or day 1-28
    QTimeEdit* TimeEdit() const { return time_; }
    QLineEdit* FolderEdit() const { return folder_; }
    QPushButton* AddButton() const { return add_; }
    QPushButton* RemoveButton() const { return remove_; }
    QLabel* SelectionLabel() const { return selection_; }
    QLabel* StatusLabel() const { return status_; }

    // The schedule the form describes, of the window's selection.
    Schedule FormSchedule() const;
    // Reads the schedules again.
    void Refresh();

  private:
    void Add();
    void RemoveChosen();
    void ChooseFolder();
    void EveryChanged();
    void Tell(const QString& text, bool problem);

    ScheduleDialogOptions options_;
    QTableWidget* list_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* every_ = nullptr;
    QSpinBox* day_ = nullptr;
    QTimeEdit* time_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* selection_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace orvel
