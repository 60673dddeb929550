#pragma once

#include <QString>
#include <functional>

#include "run/run_view.h"

namespace orvel {

// The run view of the command line: status lines and messages go to standard error, and the
// end of the run ends the event loop with the exit code.
class CliRunView : public RunView {
  public:
    void RunStarted() override;
    void RefreshUnavailable(const QString& reason) override;
    void StatusChanged(const TargetStatus& status) override;
    void ProgressChanged(const RunProgress& progress) override {
        secondsLeft_ = progress.secondsLeft;
    }
    // One line per retry, with why the page is tried again.
    void RetryWaiting(const RetryWait& wait) override;
    void GapFound(const Gap& gap) override;
    void RunFinished(RunOutcome outcome, const RunSummary& summary) override;

    using Finished = std::function<void(RunOutcome, const RunSummary&)>;
    void WhenFinished(Finished finished) { finished_ = std::move(finished); }

    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }

    // Exit code of a run that ended with `outcome`, having left `gaps` pages out.
    static int ExitCodeFor(RunOutcome outcome, bool recordsWritten, int gaps = 0);

  private:
    int secondsLeft_ = -1;
    QString lastStatus_;  // the status line printed last
    bool ended_ = false;
    int exitCode_ = 0;
    Finished finished_;
};

}  // namespace orvel
