#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

#include "area/crawl_plan.h"
#include "common/site_settings.h"
#include "crawl/crawl.h"
#include "crawl/crawl_events.h"
#include "crawl/retry_policy.h"

namespace orvel {

class Browser;
class CsvOutput;
struct NavigationOutcome;

// The browser-driven site-2 crawl: one page per crawl target, each read by the page script,
// decoded, split into pieces and handed to the record extractor. A navigation that failed for a
// reason that may pass is tried again after a wait; only the last try's page is read. Every
// step ends by starting an asynchronous browser operation or a timer; their events drive the
// next one. Main thread only.
class Site2Crawl : public QObject, public Crawl {
    Q_OBJECT
  public:
    explicit Site2Crawl(Browser* browser, QObject* parent = nullptr);
    ~Site2Crawl() override;

    // Tells `events` everything the crawl does, ending with `Finished`: at once when there is
    // no target left, else after the last one; opens the first without a pause. The job's work
    // folder is where "log1.dat" goes: the last page read, written at a gap and at the end.
    void Start(const CrawlJob& job, CrawlEvents* events) override;
    // A navigation, a reading or a pause in progress is left at once; the crawl then ends.
    void RequestStop() override;
    bool CanAbandon() const override { return true; }
    // Stops the page being loaded and ends at once: from now on browser events start no
    // script, open no target, write no line and tell nothing.
    void Abandon() override;

  private:
    enum class State {
        Idle,      // no run, or waiting for nothing (start page, a timed-out navigation)
        Pausing,   // the pause before the next navigation
        Retrying,  // the wait before the current target's next try
        Loading,   // a navigation to the current target was issued
        Reading,   // the page script was issued for the current target
        Ended,
    };
    class RecordWriter;

    void OpenCrawlTarget(int index, bool pause);
    void NavigateToTarget();
    void webBrowser1NavigationCompleted(const NavigationOutcome& outcome);
    void webBrowser1ExecuteScript(const QString& resultJson);
    void PageLost(const NavigationOutcome& outcome);
    void PauseElapsed();
    void WaitTimedOut();
    bool RetryIfWorthIt(bool worthRetrying);
    void RetryElapsed();
    void ReadPage(const QString& resultJson);
    void ReportPage();
    // Whether the pieces announce the total.
    bool TotalScan(const QStringList& pieces);
    void ExtractPage(const QStringList& pieces);
    void Advance(bool pause);
    void EndRun();
    // Writes the last page read to "log1.dat" unless it is there already.
    void SaveLastPage();
    // Quiets the crawl: nothing it started reaches anybody any more.
    void MarkEnded();
    bool Stopped() const { return stopRequested_; }

    Browser* browser_;
    CrawlEvents* events_ = nullptr;
    bool stopRequested_ = false;
    SiteSettings settings_;
    QList<CrawlTarget> targets_;
    CsvOutput* out_ = nullptr;
    QString debugDir_;
    // The last page read, until the debug copy holds it.
    std::optional<QStringList> unsavedPage_;
    State state_ = State::Idle;

    int targetIndex_ = 0;
    QString targetUrl_;
    QString targetName_;
    int targetTotal_ = 0;
    int targetRecordCount_ = 0;

    int navigations_ = 0;
    int pagesArrived_ = 0;
    int recordsWritten_ = 0;
    int gaps_ = 0;
    int failuresInARow_ = 0;  // set when that many unanswered pages ended the crawl
    QString writeError_;
    FailureStreak failureStreak_{0};

    // The current target's last try.
    int tries_ = 0;
    QElapsedTimer triesClock_;        // since the target's first try
    bool navigationArrived_ = false;  // it brought a page
    bool timedOut_ = false;           // it did not complete in time
    int httpStatus_ = 0;
    QString failureReason_;            // why no page came
    bool sawTotalPiece_ = false;       // its page announced its total
    std::optional<QString> badTotal_;  // what stood as its total when that was no count

    QTimer pauseTimer_;
    // Children with names, so that a test can see their intervals and hasten them.
    QTimer waitTimer_{this};   // navigation or script result overdue
    QTimer retryTimer_{this};  // the wait before a retry
};

}  // namespace orvel
