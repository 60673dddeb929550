#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "common/site_settings.h"

namespace orvel {

class Browser;
class CsvOutput;
class Site2Host;

// The browser-driven site-2 crawl: one page per crawl target, each read by the page script,
// decoded, split into pieces and handed to the record extractor. Every step ends by starting
// an asynchronous browser operation; the browser's events drive the next one. Main thread only.
class Site2Crawl : public QObject {
    Q_OBJECT
  public:
    Site2Crawl(Browser* browser, Site2Host* host, QObject* parent = nullptr);
    ~Site2Crawl() override;

    // The run controller has opened `out` (header written), set the progress maximum and
    // RunFlag 1. Resets TargetIndex/TargetTotal/TargetRecordCount, then calls
    // host->FinishRun(host->CurrentRunResult()) at once when `targets` is empty, else opens
    // entry 0 without a pause. `debugDir` is where "log1.dat" goes (db/).
    void Start(const SiteSettings& settings, const QStringList& targets, CsvOutput* out,
               const QString& debugDir);
    // FinishRun has run (from the crawl or from a second confirmed cancel): from now on
    // browser events start no script, open no entry, write no line, call no FinishRun.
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
    void webBrowser1NavigationCompleted(bool failed);
    void webBrowser1ExecuteScript(const QString& resultJson);
    void PauseElapsed();
    void WaitTimedOut();
    void ReadPage(const QString& resultJson);
    void TotalScan(const QStringList& pieces);
    void ExtractPage(const QStringList& pieces);
    void Advance(bool pause);
    void EndRun(int code);

    Browser* browser_;
    Site2Host* host_;
    SiteSettings settings_;
    QStringList targets_;
    CsvOutput* out_ = nullptr;
    QString debugDir_;
    State state_ = State::Idle;

    int targetIndex_ = 0;
    QString targetUrl_;
    QString targetName_;
    int targetTotal_ = 0;
    int targetRecordCount_ = 0;

    // Whether the site could be reached at all during this run.
    int navigations_ = 0;
    bool everyNavigationFailed_ = true;
    bool sawTotalPiece_ = false;

    QTimer pauseTimer_;
    QTimer waitTimer_;  // navigation or script result overdue
};

}  // namespace orvel
