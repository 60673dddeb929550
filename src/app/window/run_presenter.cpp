#include "app/window/run_presenter.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include "app/window/result_summary.h"
#include "app/window/user_dialogs.h"
#include "app/window/window_texts.h"
#include "run/gap_report.h"
#include "run/output_names.h"
#include "run/run_texts.h"

namespace orvel {

namespace wt = window_texts;

namespace {

constexpr int kFormWidth = 393;
constexpr int kFormHeight = 308;
constexpr int kStatusRight = 382;
constexpr int kStatusTop = 278;

}  // namespace

RunPresenter::RunPresenter(Controls controls, Hooks hooks)
    : c_(controls), hooks_(std::move(hooks)) {
    retryTick_.setSingleShot(true);
    QObject::connect(&retryTick_, &QTimer::timeout, [this] { ShowRetryWait(); });
}

RunPresenter::~RunPresenter() {
    RestoreCursor();
}

void RunPresenter::ShowRunning(bool running) {
    if (running) {
        if (!busyCursor_) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busyCursor_ = true;
        }
        SetStatusColourDefault();
    } else {
        EndRetryWait();
        RestoreCursor();
        c_.progress->setValue(0);
        c_.progress->setTextVisible(false);
        SetStatus(QString());
    }
}

void RunPresenter::RestoreCursor() {
    if (!busyCursor_) return;
    QApplication::restoreOverrideCursor();
    busyCursor_ = false;
}

void RunPresenter::SetStatus(const QString& text) {
    QLabel* status = c_.status;
    // Sized to its text with the right edge kept in place; a line longer than the window (a
    // long place name in a wide font) loses its middle, keeping the place and the count.
    const QString shown = status->fontMetrics().elidedText(text, Qt::ElideMiddle, kStatusRight);
    status->setText(shown);
    const int width = qMax(1, status->fontMetrics().horizontalAdvance(shown));
    const int height = qMax(12, status->fontMetrics().height());
    status->setGeometry(kStatusRight - width, kStatusTop, width, height);
    status->repaint();
}

void RunPresenter::SetStatusColourDefault() {
    QPalette p = c_.status->palette();
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
    c_.status->setPalette(p);
}

bool RunPresenter::AskCancel() {
    cancelAsked_ = true;
    const bool cancel =
        hooks_.dialogs->AskYesNo(texts::kConfirmCancel, texts::kTitleConfirmEnd, false);
    cancelAsked_ = false;
    // A cancel confirmed after a close keeps the program open.
    if (cancel) closeAfterRun_ = false;
    if (endedWhileAsked_) {
        // The run ended while the question was open; its end follows the answer.
        const auto [outcome, summary] = *std::exchange(endedWhileAsked_, std::nullopt);
        RunFinished(outcome, summary);
        return false;
    }
    return cancel;
}

void RunPresenter::RunStarted() {
    HideSummary();
    hooks_.lockControls(true);
    SetStatus(texts::kFetching);
}

void RunPresenter::WorkbookStarted() {
    // Made under the busy cursor, before anything is asked.
    SetStatus(wt::kMakingWorkbook);
}

void RunPresenter::RefreshUnavailable(const QString& reason) {
    // Until the first target's status; the final box says it again.
    SetStatus(texts::RefreshUnavailable(reason));
}

void RunPresenter::StatusChanged(const TargetStatus& status) {
    EndRetryWait();
    SetStatus(texts::StatusText(status));
}

void RunPresenter::RetryWaiting(const RetryWait& wait) {
    retryWait_ = wait;
    retryClock_.start();
    ShowRetryWait();
}

void RunPresenter::ShowRetryWait() {
    if (!retryWait_) return;
    const qint64 remainingMs = retryWait_->page.waitMs - retryClock_.elapsed();
    const int left = texts::WaitSeconds(remainingMs);
    // Next when the count goes down by one; once the wait is over the try is under way, and the
    // line stays until the page is done.
    if (left > 0) retryTick_.start(int(remainingMs - (left - 1) * 1000LL));
    SetStatus(texts::RetryWaitText(retryWait_->area, retryWait_->page.retry,
                                   retryWait_->page.retries, left));
}

void RunPresenter::EndRetryWait() {
    retryWait_.reset();
    retryTick_.stop();
}

void RunPresenter::ProgressChanged(const RunProgress& progress) {
    QProgressBar* bar = c_.progress;
    // A range of 0..0 would show Qt's busy animation; an empty bar is meant.
    bar->setRange(0, qMax(1, progress.maximum));
    bar->setValue(qBound(0, progress.value, bar->maximum()));
    // On the bar itself, so that the status line keeps its text.
    bar->setTextVisible(progress.secondsLeft >= 0);
    if (progress.secondsLeft >= 0) bar->setFormat(texts::TimeLeft(progress.secondsLeft));
}

void RunPresenter::RunFinished(RunOutcome outcome, const RunSummary& summary) {
    lastOutcome_ = outcome;
    // The cancel question stays until answered: ending the program under it would take it away.
    if (cancelAsked_) {
        endedWhileAsked_.emplace(outcome, summary);
        return;
    }
    UserDialogs* dialogs = hooks_.dialogs;
    const std::optional<WorkbookResult>& book = summary.workbook;
    const QString workbookPath = WorkbookPathFor(summary.outputPath);
    RestoreCursor();
    // The run is over: its last status (the workbook being made) stands under no box.
    EndRetryWait();
    SetStatus(QString());
    if (book && !closeAfterRun_ && (!book->Written() || book->summary.cutValues > 0))
        dialogs->ShowInfo(WorkbookNote(*book, workbookPath),
                          book->Written() ? texts::kTitleSearchEnd : texts::kTitleError);
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        hooks_.closeAfterRun();
        return;
    }
    // Under the boxes already, and kept after them: the boxes keep to their fixed texts.
    ShowSummary(outcome, summary);
    switch (outcome) {
        case RunOutcome::Done:
            hooks_.questionSound();
            hooks_.flash();
            // Besides the fixed text only the pages not had: a failure must not read as success.
            if (summary.gaps > 0
                    ? dialogs->AskYesNoWarning(
                          texts::DoneWithGaps(summary.gaps, summary.reportPath), texts::kTitleDone,
                          true)
                    : dialogs->AskYesNo(texts::kDoneOpenFile, texts::kTitleDone, true)) {
                // The workbook when there is one: it is what was asked for.
                hooks_.open(book && book->Written() ? workbookPath : summary.outputPath);
            }
            break;
        case RunOutcome::NothingFound:
            // Site 2 reaches the end of its run, and its sound, before it counts its records.
            if (summary.site == Site::Two) hooks_.questionSound();
            ShowNothingFound(summary);
            break;
        case RunOutcome::Cancelled:
            break;
        default: {
            const texts::Message message = texts::ResultMessage(outcome, summary);
            if (!message.text.isEmpty()) dialogs->ShowInfo(message.text, message.title);
            break;
        }
    }
    hooks_.lockControls(false);
}

void RunPresenter::ShowNothingFound(const RunSummary& summary) {
    if (summary.gaps > 0)
        hooks_.dialogs->ShowWarning(texts::kNothingFound + QLatin1Char('\n') +
                                        texts::GapsNote(summary.gaps, summary.reportPath),
                                    texts::kTitleSearchEnd);
    else
        hooks_.dialogs->ShowInfo(texts::kNothingFound, texts::kTitleSearchEnd);
}

void RunPresenter::ShowSummary(RunOutcome outcome, const RunSummary& summary) {
    ResultSummary* panel = c_.summary;
    panel->Show(outcome, summary);
    // Long lines wrap: as tall as the form's width makes them.
    const int height =
        panel->hasHeightForWidth() ? panel->heightForWidth(kFormWidth) : panel->sizeHint().height();
    panel->setGeometry(0, kFormHeight, kFormWidth, height);
    c_.form->setFixedSize(kFormWidth, kFormHeight + panel->height());
}

void RunPresenter::HideSummary() {
    if (c_.summary->isHidden()) return;
    c_.summary->Clear();
    c_.form->setFixedSize(kFormWidth, kFormHeight);
}

}  // namespace orvel
