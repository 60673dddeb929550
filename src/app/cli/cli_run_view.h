#pragma once

#include <QString>

#include "run/run_view.h"

namespace orvel {

// The run view of the command line: messages and status lines go to standard error, a question
// takes its default answer (a cancel asked for by a signal is thereby confirmed), and the end of
// the run ends the event loop with the exit code.
class CliRunView : public RunView {
  public:
    void ShowInfo(const QString& text, const QString& title) override;
    bool AskYesNo(const QString& text, const QString& title, bool defaultNo) override;
    bool AskOutputPath(const QString& proposed, QString* chosen) override;
    // Never asked: the command line resumes only when told to.
    Answer AskYesNoCancel(const QString&, const QString&) override { return Answer::Cancel; }
    void RunStarted() override {}
    void StatusChanged(const QString& text) override;
    void ProgressChanged(int, int, int secondsLeft) override { secondsLeft_ = secondsLeft; }
    void GapFound(const Gap& gap) override;
    void RunFinished(RunResult result, const RunSummary& summary) override;

    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }

    // Exit code of a run that ended with `result`, having left `gaps` pages out.
    static int ExitCodeFor(RunResult result, bool recordsWritten, int gaps = 0);

  private:
    int secondsLeft_ = -1;
    bool ended_ = false;
    int exitCode_ = 0;
};

}  // namespace orvel
