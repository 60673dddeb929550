// The window's selection panel (site, prefecture or municipalities, ticks) and the selection
// kept in orv.ini between starts.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>

#include "app/window/area_settings.h"
#include "app/window/main_window.h"
#include "app/window/prefecture_list.h"
#include "app/window/run_presenter.h"
#include "app/window/window_texts.h"
#include "area/area_database.h"
#include "run/run_texts.h"

namespace orvel {

namespace wt = window_texts;

// Selection panel

void TFrmMain::LoadAreaList() {
    // Held until the function returns, so that neither clearing, filling nor the move to row 0
    // makes the list emit signals about half-built contents.
    const QSignalBlocker codeChanges(clstArea);
    clstArea->clear();
    // Checked only after the clear, so without the database file the list ends up empty instead of
    // keeping rows of an earlier choice.
    if (!dbFileFound_) return;
    const int index = cmbArea->currentIndex();
    // Index 0 and -1 (nothing selected) both list the prefectures; a higher index is passed on as
    // the prefecture number, so 13 lists the municipalities of prefecture 13.
    if (index <= 0) {
        const Result<QStringList> names = db_.PrefectureNames();
        if (!names) {
            ShowInfo(names.ErrorText(), wt::kTitleError);
            return;
        }
        // Prefectures come in code order from 1.
        for (qsizetype i = 0; i < names->size(); ++i)
            AddUncheckedItem(clstArea, names->at(i), QString::number(i + 1));
    } else {
        const Result<QVector<AreaCityRow>> cities = db_.CitiesOfArea(index);
        if (!cities) {
            ShowInfo(cities.ErrorText(), wt::kTitleError);
            return;
        }
        for (const AreaCityRow& city : *cities)
            AddUncheckedItem(clstArea, city.cityName, city.cityCode);
    }
    if (clstArea->count() > 0) clstArea->setCurrentRow(0);
}

void TFrmMain::cmbAreaClick() {
    LoadAreaList();
    // The reloaded rows are all unticked, so the box for all of them must not stay ticked.
    chkArea->setChecked(false);
    if (clstArea->count() > 0) {
        clstArea->setCurrentRow(0);
        clstArea->setFocus();
    }
}

void TFrmMain::chkAreaClick() {
    SetAllChecks(chkArea->isChecked());
    if (clstArea->count() > 0) clstArea->setFocus();
}

void TFrmMain::clstAreaItemChanged(QListWidgetItem*) {
    // Set while code ticks rows in bulk. Without this test, ticking all rows from chkArea would
    // fail at the first one: the others are still unticked, so clstAreaClickCheck would untick
    // chkArea again.
    if (changingChecks_) return;
    clstAreaClickCheck();
}

void TFrmMain::clstAreaClickCheck() {
    bool allChecked = true;
    for (int i = 0; i < clstArea->count(); ++i)
        if (clstArea->item(i)->checkState() != Qt::Checked) {
            allChecked = false;
            break;
        }
    // Only "全指定" follows the rows here; its handler must not touch them.
    const QSignalBlocker detached(chkArea);
    if (chkArea->isChecked()) {
        if (!allChecked) chkArea->setChecked(false);
    } else if (allChecked) {
        chkArea->setChecked(true);
    }
}

void TFrmMain::btnClearClick() {
    if (!AskYesNo(wt::kConfirmClear, wt::kTitleConfirmChange, false)) return;
    SetStatus(QString());
    presenter_->SetStatusColourDefault();
    rdSel1->setChecked(true);
    chkArea->setChecked(false);
    // The list is reloaded only when it may show municipalities. If prefectures are already listed
    // the rows stay, and SetAllChecks below removes their ticks.
    if (cmbArea->currentIndex() != 0) {
        cmbArea->setCurrentIndex(0);
        LoadAreaList();
    }
    SetAllChecks(false);
    clstArea->setCurrentRow(0);
    clstArea->setFocus();
}

// Leaves chkArea alone: the flag keeps clstAreaClickCheck from running, so a caller sets that box
// itself. The flag must be cleared on every way out, or later clicks on rows would no longer reach
// chkArea.
void TFrmMain::SetAllChecks(bool checked) {
    changingChecks_ = true;
    for (int i = 0; i < clstArea->count(); ++i)
        clstArea->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    changingChecks_ = false;
}

// Collects the ticked rows in list order, with the code that AddUncheckedItem stored in each. With
// no tick, `areas` is empty; with whole prefectures, the prefecture fields keep their defaults.
AreaSelection TFrmMain::TakeSelection() const {
    AreaSelection s;
    // The drop-down's entry n is prefecture n; none or the first entry: whole prefectures.
    if (cmbArea->currentIndex() > 0) {
        s.prefecture = cmbArea->currentIndex();
        s.prefectureName = cmbArea->currentText();
    }
    for (int i = 0; i < clstArea->count(); ++i) {
        const QListWidgetItem* item = clstArea->item(i);
        if (item->checkState() == Qt::Checked) s.areas.append({AreaCodeOf(item), item->text()});
    }
    return s;
}

Site TFrmMain::SelectedSite() const {
    return rdSel2->isChecked() ? Site::Two : Site::One;
}

// Settings file

void TFrmMain::LoadSettings() {
    AreaSettings saved;
    // When nothing can be read, the widgets and members stay as they are and only the current row
    // is set.
    if (!AreaSettings::Read(SettingsPath(), &saved)) {
        if (clstArea->count() > 0) clstArea->setCurrentRow(0);
        return;
    }
    encoding_ = saved.encoding;
    workbook_ = saved.workbook;
    chkRefresh->setChecked(saved.refresh);
    lastRun_ = saved.lastRun;
    lastRunWorkbook_ = saved.lastRunWorkbook;
    if (saved.selMode != 0) rdSel2->setChecked(true);
    if (saved.area > 0) {
        // Beyond the last entry this leaves the combo box without a selection.
        cmbArea->setCurrentIndex(saved.area < cmbArea->count() ? saved.area : -1);
        // Must come before the ticks are restored: they are saved by row position, so the same
        // list has to be in place first. A saved area of 0 or -1 skips this and uses the rows
        // already loaded.
        LoadAreaList();
    }
    // The row count is passed along because the loop below reads `checked` once for each row now
    // in the list, which may differ in number from the saved one.
    const RestoredChecks restored = RestoreChecks(saved.selArea, clstArea->count());
    changingChecks_ = true;
    for (int i = 0; i < clstArea->count(); ++i)
        clstArea->item(i)->setCheckState(restored.checked[i] ? Qt::Checked : Qt::Unchecked);
    changingChecks_ = false;
    // The flag kept clstAreaClickCheck from running during the loop, so chkArea is brought into
    // line here.
    if (restored.all) chkArea->setChecked(true);
    if (clstArea->count() > 0) clstArea->setCurrentRow(restored.selectedRow);
}

// Writes what LoadSettings reads back. The ticks become one digit per row in list order: four rows
// with the first and third ticked give "1010". They mean something only together with `area`,
// which says which list they belong to.
Result<void> TFrmMain::SaveSettingsFile() const {
    AreaSettings s;
    s.area = cmbArea->currentIndex();
    for (int i = 0; i < clstArea->count(); ++i)
        s.selArea +=
            clstArea->item(i)->checkState() == Qt::Checked ? QLatin1Char('1') : QLatin1Char('0');
    s.selMode = rdSel2->isChecked() ? 1 : 0;
    s.encoding = encoding_;
    s.workbook = workbook_;
    s.refresh = chkRefresh->isChecked();
    s.lastRun = lastRun_;
    s.lastRunWorkbook = lastRunWorkbook_;
    return s.Write(SettingsPath());
}

}  // namespace orvel
