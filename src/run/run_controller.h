#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "area/crawl_plan.h"
#include "area/selection.h"
#include "common/crawl_events.h"
#include "common/csv_output.h"
#include "common/site_settings.h"
#include "run/gap_report.h"
#include "run/run_journal.h"
#include "run/run_result.h"
#include "site1/site1_job.h"

namespace orvel {

class AreaDatabase;
class Browser;
class RunView;
class Site1Worker;
class Site2Crawl;

// Starts, cancels and finishes runs of both sites. It builds each run's crawl plan, hears the
// crawls' facts, decides the run's result and tells the view. Main thread only.
//
// Shape: the window or the command line calls Start/Cancel/CloseRequested; the controller
// starts a site-1 worker thread (its signals arrive queued) or drives the site-2 crawl on this
// thread; both report through CrawlEvents; the view hears RunStarted, StatusChanged,
// ProgressChanged and RunFinished.
class RunController : public QObject, private CrawlEvents {
    Q_OBJECT
  public:
    RunController(RunView* view, AreaDatabase* db, Browser* browser, QObject* parent = nullptr);
    // Stops a running site-1 worker and waits for it: nothing outlives the controller.
    ~RunController() override;

    void SetSiteSettings(const SiteSettings& settings) { settings_ = settings; }
    // Of the runs started from now on.
    void SetOutputEncoding(OutputEncoding encoding) { encoding_ = encoding; }
    // Makes the site-1 worker (not started); tests put a scripted one in its place.
    using WorkerFactory = std::function<Site1Worker*(const Site1Job&)>;
    void SetWorkerFactory(WorkerFactory factory) { makeWorker_ = std::move(factory); }
    // Where the scratch file and the debug copy go; the db folder beside the program by default.
    void SetDbDir(const QString& dir) { dbDir_ = dir; }

    // "東京都_オルベル事業所一覧.csv" and the like.
    static QString ProposedFileName(int site, const SelectionSnapshot& selection);
    // Appends ".csv" unless the name already ends in it, in any letter case.
    static QString WithCsvExtension(const QString& path);

    // The start button: checks the selection, asks for the file, deletes an old one, starts.
    void StartRunFromWindow(int site, const SelectionSnapshot& selection);
    // Starts a run on a path already chosen (the command line). False, with `error`, when the
    // run cannot start: no area, no origin for the site, a reference database that fails.
    bool StartRun(int site, const SelectionSnapshot& selection, const QString& outputPath,
                  QString* error);
    // Goes on with the interrupted run whose journal lies beside `outputPath`: the output and
    // its gap report are cut back to where the last finished target left them. False, with
    // `error`, when there is nothing to resume or the files no longer fit the journal.
    bool ResumeRun(const QString& outputPath, QString* error);
    // The cancel button, pressed by the user.
    void CancelClick();
    // The window was asked to close during a run and the user said Yes.
    void CloseRequested();

    bool IsRunning() const { return running_; }
    RunResult Result() const { return runResult_; }
    bool RecordsWritten() const { return recordsWritten_ > 0; }
    QString OutputPath() const { return outputPath_; }

  private:
    // CrawlEvents, from either crawl.
    void TargetStarted(int index) override;
    void TargetFinished(const TargetDone& done) override;
    void StatusChanged(const QString& text) override;
    void RecordWritten() override { ++recordsWritten_; }
    void PageDone(const PageResult& page) override;
    void Finished(const CrawlSummary& summary) override;

    // Why a run of `site` cannot start with these settings ("" when it can), and the box title.
    QString SettingsProblem(int site) const;
    QString MissingOriginKey(int site) const;
    // Both ways to start; `from` is the journal of the run to resume, or null.
    bool Begin(int site, const SelectionSnapshot& selection, const QString& outputPath,
               const RunJournal* from, QString* error);
    void SaveJournal();
    // Ends the crawl at its next step with `result` (a failure of the controller's own).
    void StopCrawl(RunResult result, const QString& reason);
    void BeginSite1();
    void BeginSite2();
    // The result of a crawl that ended by itself (no cancel or close asked).
    RunResult ResultOf(const CrawlSummary& summary) const;
    // Ends the run once: closes the output and tells the view.
    void FinishRun(RunResult code);

    RunView* view_;
    AreaDatabase* db_;
    Browser* browser_;
    SiteSettings settings_;
    OutputEncoding encoding_ = OutputEncoding::Cp932;     // for the runs to come
    OutputEncoding runEncoding_ = OutputEncoding::Cp932;  // of the run at hand (a resumed one's)
    QString dbDir_;
    WorkerFactory makeWorker_;

    int site_ = 1;
    RunResult runResult_ = RunResult::rrNone;
    bool running_ = false;
    QString outputPath_;
    CrawlPlan plan_;
    int currentTarget_ = 0;
    int recordsWritten_ = 0;
    int gaps_ = 0;
    QString lastFailure_;
    GapReport gapReport_;
    RunJournal journal_;  // of the run at hand
    QString journalPath_;
    int firstTarget_ = 0;       // of this session of the run
    QElapsedTimer runTimer_;    // since then
    int pagesTriedBefore_ = 0;  // by the run before a resume
    int pagesArrivedBefore_ = 0;
    CrawlSummary summary_;  // of the crawl that ended last
    QString failureReason_;

    // Site 1
    QPointer<Site1Worker> worker_;           // dropped when its crawl has finished
    QPointer<Site1Worker> finishingWorker_;  // kept until the thread object is gone
    // Site 2
    CsvOutput csvOut_;
    std::unique_ptr<Site2Crawl> crawl_;
};

}  // namespace orvel
