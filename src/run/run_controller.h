#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "area/crawl_plan.h"
#include "area/selection.h"
#include "common/csv_output.h"
#include "common/file_lock.h"
#include "common/result.h"
#include "common/site.h"
#include "common/site_settings.h"
#include "crawl/crawl.h"
#include "crawl/crawl_events.h"
#include "crawl/site_profile.h"
#include "register/register_session.h"
#include "run/gap_report.h"
#include "run/run_files.h"
#include "run/run_journal.h"
#include "run/run_outcome.h"

namespace orvel {

class AreaDatabase;
class RunView;

// A run to start: the site, the areas, the file and its encoding.
struct RunRequest {
    Site site{};
    AreaSelection selection;
    QString outputPath;
    OutputEncoding encoding = OutputEncoding::Cp932;
    // Site 1: an agency whose entry on the list is unchanged is written from the register
    // instead of its detail page (while the register's copy is recent enough).
    bool refresh = false;
    // A workbook beside the output at the end, whatever the outcome once the header is written.
    bool workbook = false;
};

// Why the user asked a run to stop.
enum class StopReason {
    Cancel,  // the cancel button, or a signal on the command line
    Close,   // the window is to close once the run has stopped
};

// The run's state machine: starts and resumes runs of any site it is given the profile of,
// stops them when asked, hears the crawl's facts, decides the outcome and tells the view. It
// asks nothing: the front asks its questions first and then calls it with what the user chose.
// It knows a site only through its profile. Main thread only.
//
// Shape: Start/Resume check the request, build the plan through the profile, prepare the run's
// files, open the output, the gap report and the journal, and start the crawl the profile
// makes; the crawl reports through CrawlEvents; the view hears RunStarted, StatusChanged,
// ProgressChanged, RetryWaiting, GapFound and RunFinished.
class RunController : public QObject, private CrawlEvents {
    Q_OBJECT
  public:
    // `profiles`: the sites it can run, outliving the controller.
    RunController(RunView* view, AreaDatabase* db, QList<const SiteProfile*> profiles,
                  QObject* parent = nullptr);
    // A crawl still running is stopped and waited for: nothing outlives the controller.
    ~RunController() override;

    void SetSiteSettings(const SiteSettings& settings) { settings_ = settings; }
    // Where the crawls keep their debug copies.
    void SetWorkDir(const QString& dir) { workDir_ = dir; }
    // The agency register the runs are recorded in and compared with; none when empty.
    void SetRegisterPath(const QString& path) { registerPath_ = path; }

    // Why a run of `site` cannot start with the settings at hand.
    Result<void> CheckSettings(Site site) const;
    // What a front asks before its questions, nothing changed: an error (ErrorKind::BadInput)
    // when `outputPath` is one of the program's own files (the reference database, the site
    // settings, orv.ini, log1.dat) or the journal or gap report of another output, or one when
    // a file of the run is no regular file; otherwise whether the output exists and whether an
    // interrupted run of it waits.
    Result<OutputProbe> Probe(const QString& outputPath) const;

    // Starts a run afresh: the files of an earlier run of the output go once nothing can stop
    // the start any more. An error when it cannot start: no area, a settings problem, a
    // reference database that fails, a run already going, old files that cannot be removed.
    Result<void> Start(const RunRequest& request);
    // Goes on with the interrupted run whose journal lies beside `outputPath`: the output and
    // its gap report are cut back to where the last finished target left them. An error when
    // there is nothing to resume or the files no longer fit the journal. `workbook`: as in
    // RunRequest.
    Result<void> Resume(const QString& outputPath, bool workbook = false);
    // The user asked the run to stop (and confirmed it, where the window asks). A second cancel
    // ends a crawl that can be abandoned at once.
    void Stop(StopReason reason);
    // The front cannot vouch for the run any more (an error no handler dealt with): it ends as
    // failed for `reason`, at once where the crawl can be abandoned, else at its next step. An
    // earlier ending (a cancel, a write failure) stands.
    void Fail(const QString& reason);
    // Whether Stop would still change anything, that is whether asking the user is worth it.
    bool StopWouldAct() const;

    bool IsRunning() const { return running_; }
    QString OutputPath() const { return outputPath_; }

  private:
    // CrawlEvents, from either crawl.
    void TargetStarted(int index) override;
    void TargetFinished(const TargetDone& done) override;
    void StatusChanged(const TargetStatus& status) override;
    void RecordWritten(const WrittenRecord& record) override;
    void PageDone(const PageResult& page) override;
    void PageRetrying(const PageRetry& retry) override;
    void Finished(const CrawlSummary& summary) override;

    // A page that was tried again is done: the view's status line stops waiting.
    void EndRetryWait();
    const SiteProfile* ProfileOf(Site site) const;
    // The files no output may be: the program's, the settings read, and `registerPath`.
    QStringList OwnFilesOfRun(const QString& registerPath) const;
    // Both ways to start; `from` is the journal of the run to resume, or null.
    Result<void> Begin(const RunRequest& request, const RunJournal* from);
    // Opens the output and starts the crawl, or ends the run when the output cannot be had.
    void StartCrawl();
    // Opens the register's part of the run: begun, or continued from `from`.
    void BeginRegister(const AreaSelection& selection, const RunJournal* from);
    // A refresh asked for: whether the register can serve it, said to the view when not.
    void CheckRefresh();
    // A refresh asked for, of a site that can leave pages out.
    bool Refreshing() const { return journal_.refresh && profile_->CanRefresh(); }
    // Ends the crawl at its next step with `outcome` (a failure of the controller's own).
    void StopCrawl(RunOutcome outcome, const QString& reason);
    // The outcome of a crawl that ended by itself (nothing asked of it).
    RunOutcome OutcomeOf(const CrawlSummary& summary) const;
    // Ends the run once: closes the output and tells the view.
    void FinishRun(RunOutcome outcome);
    // A register call, which may wait for another process's lock in short steps while the front
    // keeps answering (a cancel among others). What arrives meanwhile (crawl events, an end) is
    // held and handled in its order once the call is over, never in its middle.
    void InRegister(const std::function<void()>& call);
    bool Held(std::function<void()> event);

    RunView* view_;
    AreaDatabase* db_;
    QList<const SiteProfile*> profiles_;
    SiteSettings settings_;
    QString workDir_;
    QString registerPath_;

    // The run at hand.
    const SiteProfile* profile_ = nullptr;
    bool running_ = false;
    std::optional<StopReason> stopReason_;
    std::optional<RunOutcome> ending_;  // decided before the crawl has finished
    OutputEncoding encoding_ = OutputEncoding::Cp932;
    QString outputPath_;
    bool workbook_ = false;
    CrawlPlan plan_;
    int currentTarget_ = 0;
    bool inTarget_ = false;  // a target has started and not finished
    int gapsBeforeTarget_ = 0;
    std::optional<RegisterSession> register_;  // of the run at hand, when there is a register
    int inRegister_ = 0;
    std::deque<std::function<void()>> held_;  // until the register call is over
    int recordsWritten_ = 0;
    int gaps_ = 0;
    int detailsReused_ = 0;
    QString refreshProblem_;  // a refresh asked for that reads every page: why
    QString lastFailure_;
    TargetStatus lastStatus_;  // as the view heard it last
    QString failureReason_;
    FileLock outputLock_;  // on the output, while the run goes on
    CsvOutput output_;
    GapReport gapReport_;
    RunJournal journal_;
    JournalWriter journalWriter_;
    bool journalBegun_ = false;  // this run's journal is written (and so its own to remove)
    int firstTarget_ = 0;        // of this session of the run
    QElapsedTimer runTimer_;     // since then
    int pagesTriedBefore_ = 0;   // by the run before a resume
    int pagesArrivedBefore_ = 0;
    CrawlSummary summary_;  // of the crawl that ended last, as it told it
    std::unique_ptr<Crawl> crawl_;
    std::unique_ptr<Crawl> retiredCrawl_;  // the last run's, until the next run starts
};

}  // namespace orvel
