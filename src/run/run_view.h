#pragma once

#include <QString>

#include "common/crawl_events.h"
#include "run/run_result.h"

namespace orvel {

// What a run came to, for its report.
struct RunSummary {
    QString outputPath;
    int recordsWritten = 0;
    int gaps = 0;            // pages not had; they are listed in the report
    QString reportPath;      // the gap report, when there is one
    int failuresInARow = 0;  // rrSiteStoppedAnswering: how many pages in a row did not come
    QString lastFailure;     // why the last page that was not had was not had
    QString reason;          // why it failed (rrOutputFailed, rrWriteFailed, rrFailed)
};

// A page the run could not have.
struct Gap {
    QString area;  // as the status line shows it
    PageKind kind = PageKind::List;
    QString url;
    QString reason;
};

// The front of a run: the window (widgets and message boxes), the command line (standard error
// and default answers) or a test. The run controller asks it questions and tells it facts; the
// front decides how to show them.
class RunView {
  public:
    virtual ~RunView() = default;

    // A message box with the information icon, modal and topmost.
    virtual void ShowInfo(const QString& text, const QString& title) = 0;
    // Question icon, Yes and No. `defaultNo` makes No the default button.
    virtual bool AskYesNo(const QString& text, const QString& title, bool defaultNo) = 0;
    // The save dialog, proposing `proposed`; false when cancelled.
    virtual bool AskOutputPath(const QString& proposed, QString* chosen) = 0;
    // Question icon, Yes, No and Cancel.
    enum class Answer { Yes, No, Cancel };
    virtual Answer AskYesNoCancel(const QString& text, const QString& title) = 0;

    // A run has started: from now until it finishes, only a cancel or a close may be asked.
    virtual void RunStarted() = 0;
    virtual void StatusChanged(const QString& text) = 0;
    // `secondsLeft`: the time the run still needs, -1 until it can be estimated.
    virtual void ProgressChanged(int value, int maximum, int secondsLeft) = 0;
    // A page was not had; it is also in the gap report.
    virtual void GapFound(const Gap& gap) = 0;
    // The run is over and its output closed. `result`: how it ended.
    virtual void RunFinished(RunResult result, const RunSummary& summary) = 0;
};

}  // namespace orvel
