#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>

#include "run/run_outcome.h"
#include "run/run_view.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace orvel {

class ResultSummary;
class UserDialogs;

// The run as the window shows it: the status line, the progress bar, the busy cursor, the boxes
// at the end and the summary kept below the form. The run controller tells it what happened; it
// decides how that looks. The form's controls are the window's: it asks for them to be locked
// or given back.
class RunPresenter : public RunView {
  public:
    struct Controls {
        QWidget* form = nullptr;  // sized to hold the summary below it
        QLabel* status = nullptr;
        QProgressBar* progress = nullptr;
        ResultSummary* summary = nullptr;
    };
    struct Hooks {
        UserDialogs* dialogs = nullptr;
        std::function<void()> questionSound;
        std::function<void()> flash;
        std::function<void(const QString& path)> open;  // a file or folder the user asked for
        std::function<void(bool running)> lockControls;
        // The user asked to close during the run, and it has ended now.
        std::function<void()> closeAfterRun;
    };

    RunPresenter(Controls controls, Hooks hooks);
    ~RunPresenter() override;

    void RunStarted() override;
    void RefreshUnavailable(const QString& reason) override;
    void StatusChanged(const TargetStatus& status) override;
    void ProgressChanged(const RunProgress& progress) override;
    // The sound, the boxes and the offer to open the file; then the window is idle again, or the
    // close asked during the run goes ahead.
    void RunFinished(RunOutcome outcome, const RunSummary& summary) override;
    // The status line says what the run waits for and counts the seconds down.
    void RetryWaiting(const RetryWait& wait) override;
    void GapFound(const Gap&) override {}
    void WorkbookStarted() override;

    // The controls are locked under the busy cursor, or given back with the bar and line empty.
    void ShowRunning(bool running);
    // The status line, sized to its text with the right edge kept in place.
    void SetStatus(const QString& text);
    void SetStatusColourDefault();
    // The cancel question. True when the run is to be stopped; a run that ended while the
    // question was open shows its end after the answer instead.
    bool AskCancel();
    bool CancelAsked() const { return cancelAsked_; }
    // A close during the run waits for its end; a confirmed cancel keeps the program open.
    void SetCloseAfterRun(bool close) { closeAfterRun_ = close; }
    // How the last run ended; nothing before the first has.
    std::optional<RunOutcome> LastOutcome() const { return lastOutcome_; }
    void RestoreCursor();

  private:
    void ShowRetryWait();
    void EndRetryWait();
    void ShowNothingFound(const RunSummary& summary);
    void ShowSummary(RunOutcome outcome, const RunSummary& summary);
    void HideSummary();

    Controls c_;
    Hooks hooks_;
    bool closeAfterRun_ = false;
    bool cancelAsked_ = false;  // the cancel question is open
    std::optional<std::pair<RunOutcome, RunSummary>> endedWhileAsked_;
    std::optional<RunOutcome> lastOutcome_;
    std::optional<RetryWait> retryWait_;  // the wait the status line shows
    QElapsedTimer retryClock_;            // since it began
    QTimer retryTick_;
    bool busyCursor_ = false;
};

}  // namespace orvel
