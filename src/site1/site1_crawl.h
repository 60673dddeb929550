#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "common/crawl_events.h"
#include "common/csv_output.h"
#include "common/page_fetcher.h"
#include "common/retry_policy.h"
#include "common/stop_check.h"
#include "site1/site1_job.h"
#include "site1/site1_record.h"

namespace orvel {

class Pauser;

// The site-1 crawl of one run: walks the targets, reads their result lists and detail pages
// and writes the records to the job's open output. Runs on the worker thread; `events` is told
// from there.
class Site1Crawl {
  public:
    Site1Crawl(const Site1Job& job, CrawlEvents& events, PageFetcher& fetcher, Pauser& pauser,
               StopCheck stop);

    // The whole run.
    void CrawlSelection();
    // What happened so far; `error` is the caller's to fill.
    CrawlSummary Summary() const;

  private:
    void CrawlMunicipality(const CrawlTarget& target);
    // False when the page was abandoned on a stop request.
    bool ReadAgencyDetail(const QString& agencyCode);
    // Downloads into the scratch file (trying again as the settings say), reports the page,
    // pauses, and returns its lines (none when no page came); nothing when it was abandoned on
    // a stop request.
    std::optional<QStringList> FetchPage(PageKind kind, const QString& url, int pauseMs);
    FetchResult Download(const QString& url);
    void ShowCrawlStatus();
    // The crawl goes no further: a stop was asked, the site stopped answering, or a line could
    // not be written.
    bool Stopped() const { return StopRequested(stop_) || failuresInARow_ > 0 || writer_.Failed(); }

    const Site1Job& job_;
    CrawlEvents& events_;
    PageFetcher& fetcher_;
    Pauser& pauser_;
    StopCheck stop_;
    CsvOutput& csvOut_;
    Site1RecordWriter writer_;

    // The municipality at hand.
    QString areaLabel_;
    int resultCount_ = 0;
    int processedCount_ = 0;

    int downloadsTried_ = 0;
    int pagesArrived_ = 0;
    int gaps_ = 0;
    FailureStreak streak_;
    int failuresInARow_ = 0;
};

}  // namespace orvel
