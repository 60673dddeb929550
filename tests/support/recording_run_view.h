/*
 * Stores a run's callbacks in public fields for a test to read. Single fields hold the latest
 * value, while lists keep the history in call order. There is no locking, so callbacks and reads
 * must not overlap on different threads.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "run/run_texts.h"
#include "run/run_view.h"

namespace orvel::testing {

// Records what a run tells its view.
class RecordingRunView : public RunView {
  public:
    void RunStarted() override {
        running = true;
        ++starts;
        statusLines << texts::kFetching;
    }
    void RefreshUnavailable(const QString& reason) override { refreshProblems << reason; }
    // The text goes to both status and statusLines. RunStarted and RetryWaiting add to statusLines
    // alone, so its last entry can differ from status.
    void StatusChanged(const TargetStatus& s) override {
        status = texts::StatusText(s);
        statusLines << status;
    }
    void ProgressChanged(const RunProgress& p) override {
        timeLeft << p.secondsLeft;
        progress = p.value;
        progressMaximum = p.maximum;
        progressSteps << p.value;
    }
    void RetryWaiting(const RetryWait& wait) override {
        retries.push_back(wait);
        statusLines << texts::RetryWaitText(wait.area, wait.page.retry, wait.page.retries,
                                            texts::WaitSeconds(wait.page.waitMs));
    }
    void GapFound(const Gap& gap) override { gaps.push_back(gap); }
    void RunFinished(RunOutcome outcome, const RunSummary& s) override {
        running = false;
        ended = outcome;
        summary = s;
        ++ends;
    }

    bool running = false;
    int starts = 0;
    QString status;
    QStringList statusLines;
    QStringList refreshProblems;
    // Stays -1 until the first ProgressChanged.
    int progressMaximum = -1;
    int progress = 0;
    QList<int> progressSteps;
    QList<int> timeLeft;
    std::vector<RetryWait> retries;
    std::vector<Gap> gaps;
    // Empty until a run has finished; RunStarted does not clear it, so during a second run it
    // still holds the first outcome.
    std::optional<RunOutcome> ended;
    RunSummary summary;
    int ends = 0;
};

}  // namespace orvel::testing
