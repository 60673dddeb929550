#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "area/crawl_plan.h"
#include "common/csv_output.h"
#include "common/site_settings.h"
#include "crawl/crawl_events.h"
#include "crawl/recorded_details.h"

namespace orvel {

// What a crawl is given when it starts.
struct CrawlJob {
    SiteSettings settings;
    QList<CrawlTarget> targets;
    // A resumed run: the targets before this one are done.
    int firstTarget = 0;
    // Open, header written. The crawl's alone until its Finished event.
    CsvOutput* output = nullptr;
    // Where the crawl keeps the debug copy of the last page (and clears what killed runs of
    // earlier versions left).
    QString workDir;
    // A refresh: site 1 takes an agency's recorded line instead of its detail page when its
    // result block is unchanged and the page was read within settings.refreshMaxAgeDays.
    // Empty: every detail page is read.
    std::function<std::unique_ptr<RecordedDetails>()> openRecordedDetails;
};

// The crawl of one site, as the run controller drives it. Both sites implement it: site 1 on a
// worker thread, site 2 on the main thread with the embedded browser. Every event reaches
// `events` on the thread that called Start, `Finished` last, exactly once (unless abandoned).
class Crawl {
  public:
    virtual ~Crawl() = default;

    virtual void Start(const CrawlJob& job, CrawlEvents* events) = 0;
    // The crawl ends at its next step and then sends Finished.
    virtual void RequestStop() = 0;
    // Whether Abandon can end the crawl at once.
    virtual bool CanAbandon() const = 0;
    // Ends the crawl now: it sends nothing more and writes no further line.
    virtual void Abandon() = 0;
};

}  // namespace orvel
