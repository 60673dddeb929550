#pragma once

#include <QString>
#include <optional>

#include "common/site.h"
#include "crawl/crawl_events.h"
#include "run/run_outcome.h"
#include "workbook/workbook.h"

namespace orvel {

// What a run came to, for its report.
struct RunSummary {
    Site site{};
    QString outputPath;
    int recordsWritten = 0;
    int gaps = 0;            // pages not had; they are listed in the report
    QString reportPath;      // the gap report, when there is one
    int failuresInARow = 0;  // SiteStoppedAnswering: how many pages in a row did not come
    QString lastFailure;     // why the last page that was not had was not had
    QString reason;          // why it failed (OutputFailed, WriteFailed, Failed)
    // The comparison with the runs before, through the agency register.
    int targetsCompared = 0;  // none: nothing to tell
    int added = 0;
    int changed = 0;
    int removed = 0;
    QString changeReportPath;   // when there is one
    QString comparisonFailure;  // the register could not be used: why
    // A site-1 refresh: detail pages not asked for, their recorded lines written; or why every
    // page was read.
    bool refresh = false;
    int detailsReused = 0;
    QString refreshProblem;
    // The workbook asked for beside the output (WorkbookPathFor): none when none was asked or
    // the run wrote not even its header.
    std::optional<WorkbookResult> workbook;
};

// Where the run stands: the progress bar's value of `maximum` (targets begun) and the seconds
// it still needs, -1 until they can be estimated.
struct RunProgress {
    int value = 0;
    int maximum = 0;
    int secondsLeft = -1;
};

// A page the run could not have.
struct Gap {
    QString area;  // as the status line shows it
    PageKind kind = PageKind::List;
    QString url;
    QString reason;
};

// A page of `area` that did not come, to be tried again once the wait is over.
struct RetryWait {
    QString area;  // as the status line shows it
    PageRetry page;
};

// The front of a run: the window, the command line or a test. It hears what happened and
// decides how to show it; it is asked nothing.
class RunView {
  public:
    virtual ~RunView() = default;

    virtual void RunStarted() = 0;
    // A refresh was asked for, and every detail page will be read: why.
    virtual void RefreshUnavailable(const QString& reason) = 0;
    // The target being read and how many of its agencies are done.
    virtual void StatusChanged(const TargetStatus& status) = 0;
    virtual void ProgressChanged(const RunProgress& progress) = 0;
    // The run waits before trying a page again; the next StatusChanged ends the wait.
    virtual void RetryWaiting(const RetryWait& wait) = 0;
    // A page was not had; it is also in the gap report.
    virtual void GapFound(const Gap& gap) = 0;
    // The run's pages are done and the workbook asked for is being made; RunFinished follows.
    virtual void WorkbookStarted() {}
    // The run is over and its output closed.
    virtual void RunFinished(RunOutcome outcome, const RunSummary& summary) = 0;
};

}  // namespace orvel
