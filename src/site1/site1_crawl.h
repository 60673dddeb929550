#pragma once

#include <QString>
#include <QStringList>

#include "common/crawl_events.h"
#include "common/csv_output.h"
#include "common/stop_check.h"
#include "site1/site1_job.h"
#include "site1/site1_record.h"

namespace orvel {

class PageFetcher;
class Pauser;

// The site-1 crawl of one run: creates the output file, walks the targets, reads their result
// lists and detail pages and writes the records. Runs on the worker thread; `events` is told
// from there.
class Site1Crawl {
  public:
    Site1Crawl(const Site1Job& job, CrawlEvents& events, PageFetcher& fetcher, Pauser& pauser,
               StopCheck stop);

    // The whole run. When the output file cannot be created it notes that in the summary and
    // crawls nothing.
    void CrawlSelection();
    // Closes the output file; safe to call more than once.
    void CloseOutput();
    // What happened so far; `error` is the caller's to fill.
    CrawlSummary Summary() const;

  private:
    void CrawlMunicipality(const CrawlTarget& target);
    void ReadAgencyDetail(const QString& agencyCode);
    // Downloads into the scratch file, pauses, and returns the page lines (none when no page
    // came).
    QStringList FetchPage(PageKind kind, const QString& url, int pauseMs);
    bool Download(const QString& url);
    void ShowCrawlStatus();
    bool Stopped() const { return StopRequested(stop_); }

    const Site1Job& job_;
    CrawlEvents& events_;
    PageFetcher& fetcher_;
    Pauser& pauser_;
    StopCheck stop_;
    CsvOutput csvOut_;
    Site1RecordWriter writer_;
    QString outputError_;

    // The municipality at hand.
    QString areaLabel_;
    int resultCount_ = 0;
    int processedCount_ = 0;

    int downloadsTried_ = 0;
    int pagesArrived_ = 0;
};

}  // namespace orvel
