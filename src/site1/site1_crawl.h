#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/csv_output.h"
#include "crawl/crawl.h"
#include "crawl/crawl_events.h"
#include "crawl/retry_policy.h"
#include "site1/page_fetcher.h"
#include "site1/site1_record.h"
#include "site1/stop_check.h"

namespace orvel {

class Pauser;

// The site-1 crawl of one run: walks the targets, reads their result lists and detail pages
// and writes the records to the job's open output. Runs on the worker thread; `events` is told
// from there.
class Site1Crawl {
  public:
    Site1Crawl(const CrawlJob& job, CrawlEvents& events, PageFetcher& fetcher, Pauser& pauser,
               StopCheck stop);

    // The whole run.
    void CrawlSelection();
    // What happened so far; `error` is the caller's to fill.
    CrawlSummary Summary() const;

  private:
    void CrawlMunicipality(const CrawlTarget& target);
    // False when the page was abandoned on a stop request. `fingerprint`: of the agency's
    // result block; a refresh writes the recorded line when it matches the recorded one.
    bool ReadAgencyDetail(const QString& agencyCode, const QByteArray& fingerprint);
    // The recorded line of an agency a refresh may write instead of reading its page.
    const RecordedDetail* Reusable(const QString& agencyCode, const QString& url,
                                   const QByteArray& fingerprint) const;
    // Why a page that arrived cannot be read, and whether another try may bring a page that can.
    struct Unreadable {
        QString reason;
        bool retry = true;
    };
    using ContentCheck = std::function<std::optional<Unreadable>(const QStringList& lines)>;

    // Downloads a page (trying again as the settings say, also while `check` finds it cannot be
    // read), reports it, sets the pause before the next request, and returns its lines (none
    // when no page came); nothing when it was abandoned on a stop request.
    // `whole`, when given, learns whether the page came and could be read.
    std::optional<QStringList> FetchPage(PageKind kind, const QString& url, int pauseMs,
                                         const ContentCheck& check, bool* whole = nullptr);
    // Waits what is left of the pause after the last answer, then asks for `url` unless a stop
    // was asked.
    FetchResult Download(const QString& url);
    void ShowCrawlStatus();
    // The crawl goes no further: a stop was asked, the site stopped answering, or a line could
    // not be written.
    bool Stopped() const { return StopRequested(stop_) || failuresInARow_ > 0 || writer_.Failed(); }

    const CrawlJob& job_;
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

    // A refresh: what earlier runs read of the detail pages of the municipality at hand, and
    // the oldest reading still taken.
    std::unique_ptr<RecordedDetails> recorded_;
    QHash<QString, RecordedDetail> targetRecorded_;
    QDateTime freshSince_;

    // The pause the next request waits, counted from the last answer: the run's own work on that
    // page (reading it, writing its records) passes within it, and the site still sees the whole
    // pause between its answer and the next request. None after the run's last page.
    struct PendingPause {
        int ms = 0;
        std::chrono::steady_clock::time_point since;
    };
    std::optional<PendingPause> pause_;

    int downloadsTried_ = 0;
    int pagesArrived_ = 0;
    int gaps_ = 0;
    FailureStreak streak_;
    int failuresInARow_ = 0;
};

}  // namespace orvel
