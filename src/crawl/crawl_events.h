#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvel {

// What a crawl tells about itself. The crawls report facts; the run controller decides what
// they mean for the run and the user.

enum class PageKind {
    List,    // a site-1 result list page, following pages included
    Detail,  // a site-1 agency page
    Area,    // a site-2 target page
};

// One page the crawl asked for, once its last try is over.
struct PageResult {
    PageKind kind = PageKind::List;
    QString url;
    bool arrived = false;  // an answer came
    long httpStatus = 0;   // of that answer; 0 when unknown
    int tries = 1;
    QString reason;  // why it is a gap, in plain words with the technical detail
    // It arrived, but the site's page could not be read from it (a maintenance page, a count
    // that is no number, fewer results than announced); `reason` says what.
    bool unreadable = false;

    // Not had: nothing came, an error status, or nothing that could be read.
    bool IsGap() const { return !arrived || httpStatus >= 400 || unreadable; }
    // A gap that says the site is not answering, rather than that the page is missing.
    bool SiteNotAnswering() const { return !arrived || httpStatus >= 500 || httpStatus == 429; }
};

// A page that did not come, about to be tried again once `waitMs` have passed.
struct PageRetry {
    PageKind kind = PageKind::List;
    QString url;
    int retry = 1;    // the try to come, counting the retries only: 1 for the first retry
    int retries = 0;  // retries allowed
    int waitMs = 0;
    QString reason;  // why the last try failed

    friend bool operator==(const PageRetry&, const PageRetry&) = default;
};

// A site-1 line taken from an agency's detail page: what a later refresh needs to tell whether
// the page must be read again.
struct DetailRead {
    QByteArray fingerprint;  // of the agency's result block on the list (see BlockFingerprint)
    QDateTime fetched;       // UTC: when the page was read
    // The page was not asked for: the line is the one recorded when it was last read.
    bool fromRegister = false;

    friend bool operator==(const DetailRead&, const DetailRead&) = default;
};

// A record line that reached the output file.
struct WrittenRecord {
    QStringList values;  // its 17 values
    std::optional<DetailRead> detail;
};

// How a crawl ended.
struct CrawlSummary {
    int recordsWritten = 0;
    int pagesTried = 0;    // downloads or navigations started
    int pagesArrived = 0;  // of those, the ones that brought a page
    int gaps = 0;          // pages reported as gaps
    // It ended because this many pages in a row did not come (the site stopped answering).
    int failuresInARow = 0;
    QString writeError;  // a line could not be written; the file ends with the last whole line
    QString error;       // an unexpected error ended the crawl early; the lines so far stay

    // Asked, but not one page came and nothing was written.
    bool NothingArrived() const {
        return recordsWritten == 0 && pagesTried > 0 && pagesArrived == 0;
    }
};

// How far the reading of a target's agencies has come: "東京都 - 千代田区", 2 of 3.
struct TargetStatus {
    QString label;  // the target as the plan names it
    int done = 0;   // agencies read
    int total = 0;  // agencies the site announced

    friend bool operator==(const TargetStatus&, const TargetStatus&) = default;
};

// A target all of whose pages are done (gaps included), with its lines on the disk.
struct TargetDone {
    int index = 0;
    qint64 outputBytes = 0;  // the output file's size after its last line
    int pagesTried = 0;      // of the crawl so far
    int pagesArrived = 0;
};

class CrawlEvents {
  public:
    virtual ~CrawlEvents() = default;
    // Target `index` of the plan is being crawled now.
    virtual void TargetStarted(int index) = 0;
    // Follows the last page event of a target that was gone through whole.
    virtual void TargetFinished(const TargetDone& done) { (void)done; }
    virtual void StatusChanged(const TargetStatus& status) = 0;
    // A record line reached the output file.
    virtual void RecordWritten(const WrittenRecord& record) = 0;
    virtual void PageDone(const PageResult& page) = 0;
    // The wait before a page's next try begins; its PageDone follows after the last try.
    virtual void PageRetrying(const PageRetry& retry) { (void)retry; }
    // The crawl's last event.
    virtual void Finished(const CrawlSummary& summary) = 0;
};

}  // namespace orvel
