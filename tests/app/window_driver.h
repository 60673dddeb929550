#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>

#include "app/window/main_window.h"
#include "app/window/result_summary.h"
#include "app/window/run_presenter.h"
#include "common/site.h"

namespace orvel::testing {

// Uses the window as a user does and reads what it shows, so that the tests of what the window
// does name no control: a control that changes is changed here alone. The tests of the form's
// layout and of the controls themselves use the controls.
class WindowDriver {
  public:
    explicit WindowDriver(TFrmMain* window) : w_(window) {}

    TFrmMain* Window() const { return w_; }
    RunController* Controller() const { return w_->Controller(); }
    RunPresenter& Presenter() const { return w_->Presenter(); }

    // Selection.
    void ChooseSite(Site site) const {
        (site == Site::Two ? w_->rdSel2 : w_->rdSel1)->setChecked(true);
    }
    Site ChosenSite() const { return w_->rdSel2->isChecked() ? Site::Two : Site::One; }
    // The drop-down's entry as the user picks it: the list follows.
    void ChoosePrefecture(int index) const {
        w_->cmbArea->setCurrentIndex(index);
        w_->cmbAreaClick();
    }
    int Prefecture() const { return w_->cmbArea->currentIndex(); }
    QString PrefectureText() const { return w_->cmbArea->currentText(); }
    int RowCount() const { return w_->clstArea->count(); }
    QString RowText(int row) const { return w_->clstArea->item(row)->text(); }
    int CurrentRow() const { return w_->clstArea->currentRow(); }
    void Tick(int row, bool ticked = true) const {
        w_->clstArea->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    bool Ticked(int row) const { return w_->clstArea->item(row)->checkState() == Qt::Checked; }
    QStringList TickedRows() const {
        QStringList rows;
        for (int i = 0; i < RowCount(); ++i)
            if (Ticked(i)) rows.append(RowText(i));
        return rows;
    }
    // One character per row: '1' ticked, '0' not.
    QString TickString() const {
        QString s;
        for (int i = 0; i < RowCount(); ++i) s += Ticked(i) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    void ClickAll() const { w_->chkArea->click(); }  // 全指定
    bool AllTicked() const { return w_->chkArea->isChecked(); }
    void SetRefresh(bool refresh) const { w_->chkRefresh->setChecked(refresh); }
    bool Refresh() const { return w_->chkRefresh->isChecked(); }

    // The run buttons.
    void Start() const { w_->btnAction->click(); }
    void Clear() const { w_->btnClear->click(); }
    void Cancel() const { w_->btnCancel->click(); }
    bool CanStart() const { return w_->btnAction->isEnabled(); }
    bool CanClear() const { return w_->btnClear->isEnabled(); }
    bool CanCancel() const { return w_->btnCancel->isEnabled(); }
    // Every control of the selection, which a run locks.
    QList<QWidget*> SelectionControls() const {
        return {w_->rdSel1,  w_->rdSel2,  w_->lblSel1,  w_->lblSel2,
                w_->chkArea, w_->cmbArea, w_->clstArea, w_->chkRefresh};
    }

    // What the run shows.
    QString Status() const { return w_->lblStatus->text(); }
    int Progress() const { return w_->prgBar->value(); }
    int ProgressMaximum() const { return w_->prgBar->maximum(); }
    // The time left on the bar; empty when it shows none.
    QString ProgressText() const {
        return w_->prgBar->isTextVisible() ? w_->prgBar->text() : QString();
    }
    ResultSummary* Summary() const { return w_->pnlResult; }
    bool SummaryShown() const { return w_->pnlResult->isVisible(); }
    QStringList SummaryLines() const { return w_->pnlResult->lblResult->text().split('\n'); }

    // A menu entry by its menu's and its own text ("ツール", "取得履歴…"); null when there is
    // none.
    QAction* MenuAction(const QString& menu, const QString& entry) const {
        for (QAction* top : w_->MenuBar()->actions()) {
            if (top->menu() == nullptr || top->text().remove(QLatin1Char('&')) != menu) continue;
            for (QAction* action : top->menu()->actions())
                if (action->text().remove(QLatin1Char('&')) == entry) return action;
        }
        return nullptr;
    }
    // Triggers the entry; false when there is none or it is disabled.
    bool UseMenu(const QString& menu, const QString& entry) const {
        QAction* action = MenuAction(menu, entry);
        if (action == nullptr || !action->isEnabled()) return false;
        action->trigger();
        return true;
    }

  private:
    TFrmMain* w_;
};

}  // namespace orvel::testing
