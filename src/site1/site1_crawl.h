#pragma once

#include <QString>
#include <QStringList>

#include "common/csv_output.h"
#include "site1/site1_host.h"
#include "site1/site1_job.h"
#include "site1/site1_record.h"
#include "site1/stop_check.h"

namespace orvel {

class PageFetcher;
class Pauser;

// The site-1 crawl of one run: creates the output file, walks the selected areas and their
// municipalities, reads the result lists and detail pages and writes the records. Runs on the
// worker thread; every host call is expected to reach the main thread on its own.
class Site1Crawl {
  public:
    Site1Crawl(const Site1Job& job, Site1Shared& shared, Site1Host& host, PageFetcher& fetcher,
               Pauser& pauser, StopCheck stop);

    // The whole run. When the output file cannot be created it sets `outputError` and crawls
    // nothing.
    void CrawlSelection();
    // Closes the output file; safe to call more than once.
    void CloseOutput();

    int DownloadsTried() const { return downloadsTried_; }
    int PagesArrived() const { return pagesArrived_; }

  private:
    void CrawlMunicipality();
    void ReadAgencyDetail(const QString& agencyCode);
    // Downloads into the scratch file, pauses, and returns the page lines (none when no page came).
    QStringList FetchPage(const QString& url, int pauseMs);
    bool Download(const QString& url);
    void ShowCrawlStatus();
    bool Stopped() const { return StopRequested(stop_); }

    const Site1Job& job_;
    Site1Shared& shared_;
    Site1Host& host_;
    PageFetcher& fetcher_;
    Pauser& pauser_;
    StopCheck stop_;
    CsvOutput csvOut_;
    Site1RecordWriter writer_;

    // Crawl state of the current area and municipality.
    QString areaKey_;
    QStringList cityList_;
    int cityIndex_ = 0;
    QString areaLabel_;
    int resultCount_ = 0;
    int processedCount_ = 0;

    int downloadsTried_ = 0;
    int pagesArrived_ = 0;
};

}  // namespace orvel
