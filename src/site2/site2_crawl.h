#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "area/crawl_plan.h"
#include "common/crawl_events.h"
#include "common/site_settings.h"
#include "common/stop_check.h"

namespace orvel {

class Browser;
class CsvOutput;
struct NavigationOutcome;

// The browser-driven site-2 crawl: one page per crawl target, each read by the page script,
// decoded, split into pieces and handed to the record extractor. Every step ends by starting
// an asynchronous browser operation; the browser's events drive the next one. Main thread only.
class Site2Crawl : public QObject {
    Q_OBJECT
  public:
    explicit Site2Crawl(Browser* browser, QObject* parent = nullptr);
    ~Site2Crawl() override;

    // The run controller has opened `out` (header written). Tells `events` everything the crawl
    // does, ending with `Finished`: at once when `targets` is empty, else after the last target;
    // opens target 0 without a pause. `stop` is asked between steps. `debugDir` is where
    // "log1.dat" goes.
    void Start(const SiteSettings& settings, const QList<CrawlTarget>& targets, CsvOutput* out,
               const QString& debugDir, CrawlEvents* events, StopCheck stop);
    // The run has ended (from the crawl or from a second confirmed cancel): from now on browser
    // events start no script, open no target, write no line and tell nothing.
    void MarkEnded();

  private:
    enum class State {
        Idle,     // no run, or waiting for nothing (start page, a timed-out navigation)
        Pausing,  // the pause before the next navigation
        Loading,  // a navigation to the current target was issued
        Reading,  // the page script was issued for the current target
        Ended,
    };
    class RecordWriter;

    void OpenCrawlTarget(int index, bool pause);
    void NavigateToTarget();
    void webBrowser1NavigationCompleted(const NavigationOutcome& outcome);
    void webBrowser1ExecuteScript(const QString& resultJson);
    void PauseElapsed();
    void WaitTimedOut();
    void ReadPage(const QString& resultJson);
    void TotalScan(const QStringList& pieces);
    void ExtractPage(const QStringList& pieces);
    void Advance(bool pause);
    void EndRun();
    bool Stopped() const { return StopRequested(stop_); }

    Browser* browser_;
    CrawlEvents* events_ = nullptr;
    StopCheck stop_;
    SiteSettings settings_;
    QList<CrawlTarget> targets_;
    CsvOutput* out_ = nullptr;
    QString debugDir_;
    State state_ = State::Idle;

    int targetIndex_ = 0;
    QString targetUrl_;
    QString targetName_;
    int targetTotal_ = 0;
    int targetRecordCount_ = 0;

    int navigations_ = 0;
    int pagesArrived_ = 0;
    int recordsWritten_ = 0;
    bool navigationArrived_ = false;  // the current target's navigation brought a page
    bool sawTotalPiece_ = false;      // the current target's page announced its total

    QTimer pauseTimer_;
    QTimer waitTimer_;  // navigation or script result overdue
};

}  // namespace orvel
