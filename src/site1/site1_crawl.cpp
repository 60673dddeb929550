#include "site1/site1_crawl.h"

#include <QElapsedTimer>

#include "common/text_utils.h"
#include "crawl/retry_policy.h"
#include "site1/detail_page_parser.h"
#include "site1/list_page_parser.h"
#include "site1/page_fetcher.h"
#include "site1/page_lines.h"
#include "site1/pauser.h"
#include "site1/site1_profile.h"

namespace orvel {

Site1Crawl::Site1Crawl(const CrawlJob& job, CrawlEvents& events, PageFetcher& fetcher,
                       Pauser& pauser, StopCheck stop)
    : job_(job),
      events_(events),
      fetcher_(fetcher),
      pauser_(pauser),
      stop_(std::move(stop)),
      csvOut_(*job.output),
      writer_(csvOut_, [this](const WrittenRecord& record) { events_.RecordWritten(record); }),
      streak_(job.settings.stopAfterFailures) {}

CrawlSummary Site1Crawl::Summary() const {
    CrawlSummary summary;
    summary.recordsWritten = writer_.Written();
    summary.pagesTried = downloadsTried_;
    summary.pagesArrived = pagesArrived_;
    summary.gaps = gaps_;
    summary.failuresInARow = failuresInARow_;
    summary.writeError = writer_.Error();
    return summary;
}

void Site1Crawl::CrawlSelection() {
    const QList<CrawlTarget>& targets = job_.targets;
    if (job_.openRecordedDetails) {
        recorded_ = job_.openRecordedDetails();
        freshSince_ =
            QDateTime::currentDateTimeUtc().addDays(-qint64(job_.settings.refreshMaxAgeDays));
    }
    for (int i = job_.firstTarget; i < targets.size(); ++i) {
        if (Stopped()) break;
        events_.TargetStarted(i);
        CrawlMunicipality(targets.at(i));
        // A target cut short by a stop is not done: a resumed run does it again.
        if (!Stopped()) events_.TargetFinished({i, csvOut_.Size(), downloadsTried_, pagesArrived_});
    }
}

void Site1Crawl::CrawlMunicipality(const CrawlTarget& target) {
    areaLabel_ = target.label;
    targetRecorded_ =
        recorded_ ? recorded_->Of(target.municipalityCode) : QHash<QString, RecordedDetail>();
    resultCount_ = 0;
    processedCount_ = 0;
    const QString landingUrl = Site1Profile::Origin(job_.settings) +
                               QStringLiteral("/search/zentaku/agent/area/") +
                               QString::asprintf("%2.2d", target.prefectureCode);
    Download(landingUrl);  // only for its cookies: tried once, never reported
    if (Stopped()) return;
    pause_ = PendingPause{job_.settings.landingPauseMs, std::chrono::steady_clock::now()};

    const QString listUrl = landingUrl +
                            QStringLiteral("/list?limit=100&orderby=addr_sort&m_adr[]=") +
                            target.municipalityCode;
    // A page that shows neither a count nor a result (a maintenance page, a compressed body)
    // may pass; a count that is no number will not.
    const ContentCheck listCheck = [this](const QStringList& lines) -> std::optional<Unreadable> {
        const ListPageCount count = ReadListPageCount(lines, stop_);
        if (count.Readable()) return std::nullopt;
        if (count.kind == ListPageCount::Kind::NotANumber)
            return Unreadable{QStringLiteral("件数を読み取れませんでした: ") + count.countText,
                              false};
        return Unreadable{QStringLiteral("一覧ページを読み取れませんでした"), true};
    };
    bool listWhole = false;
    std::optional<QStringList> firstPage =
        FetchPage(PageKind::List, listUrl, job_.settings.listPauseMs, listCheck, &listWhole);
    if (!firstPage) return;
    QStringList lines = std::move(*firstPage);
    resultCount_ = listWhole ? FindResultCount(lines, stop_) : 0;
    if (resultCount_ <= 0 || Stopped()) {
        ShowCrawlStatus();
        return;
    }

    // A list holds at most 100 results; the following pages are asked for with "&page=n" while
    // fewer blocks were handled than announced.
    int page = 1;
    QString previousFirstKey;
    for (;;) {
        const QString pageUrl = listUrl + QStringLiteral("&page=") + QString::number(page);
        bool hasBlock = false;
        const QString firstKey = FirstBlockKey(lines, stop_, &hasBlock);
        // A site that ignores the page number sends the first page again.
        if (!hasBlock || (page > 1 && firstKey == previousFirstKey)) break;

        bool stopped = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (IsResultBlockStart(lines.at(i))) {
                const QString code = FindAgencyCode(lines, int(i), stop_);
                if (!code.isEmpty()) {
                    if (!ReadAgencyDetail(code, BlockFingerprint(lines, int(i)))) return;
                } else {
                    ParseListRecord(lines, int(i), pageUrl, writer_, stop_);
                }
                ++processedCount_;
                ShowCrawlStatus();
            }
            if (processedCount_ >= resultCount_) break;
            if (Stopped()) {
                stopped = true;
                break;
            }
        }
        if (stopped || processedCount_ >= resultCount_ || Stopped()) break;

        previousFirstKey = firstKey;
        ++page;
        std::optional<QStringList> next =
            FetchPage(PageKind::List, listUrl + QStringLiteral("&page=") + QString::number(page),
                      job_.settings.listPauseMs, {}, &listWhole);
        // As after the first page's count: a stop during the download ends the list here.
        if (!next || Stopped()) return;
        if (!listWhole) break;
        lines = std::move(*next);
    }
    // Every page of the list came, and still fewer results than announced: say so once.
    if (listWhole && processedCount_ < resultCount_ && !Stopped()) {
        PageResult shortfall;
        shortfall.kind = PageKind::List;
        shortfall.url = listUrl;
        shortfall.arrived = true;
        shortfall.httpStatus = 200;
        shortfall.unreadable = true;
        shortfall.reason =
            QStringLiteral("%1件中%2件のみ読み取り").arg(resultCount_).arg(processedCount_);
        ++gaps_;
        events_.PageDone(shortfall);
    }
}

const RecordedDetail* Site1Crawl::Reusable(const QString& agencyCode, const QString& url,
                                           const QByteArray& fingerprint) const {
    const auto found = targetRecorded_.constFind(agencyCode);
    if (found == targetRecorded_.cend()) return nullptr;
    const RecordedDetail& recorded = *found;
    // A line of another origin (the site moved) is not what this run's page would give; a
    // reading dated after now is no reading (it would never grow old).
    if (recorded.fingerprint != fingerprint || !recorded.fetched.isValid() ||
        recorded.fetched < freshSince_ || recorded.fetched > QDateTime::currentDateTimeUtc() ||
        recorded.values.size() != kSite1ColumnCount || recorded.values.at(kColDetailUrl) != url)
        return nullptr;
    return &recorded;
}

bool Site1Crawl::ReadAgencyDetail(const QString& agencyCode, const QByteArray& fingerprint) {
    const QString url =
        Site1Profile::Origin(job_.settings) + QStringLiteral("/search/zentaku/agent/") + agencyCode;
    if (const RecordedDetail* recorded = Reusable(agencyCode, url, fingerprint)) {
        // The same entry as when its page was read: the page gives the same line.
        writer_.Write(recorded->values, DetailRead{fingerprint, recorded->fetched, true});
        return true;
    }
    // A page without any field is not the agency's page (a maintenance page may pass).
    const ContentCheck check = [](const QStringList& lines) -> std::optional<Unreadable> {
        if (HasDetailField(lines)) return std::nullopt;
        return Unreadable{QStringLiteral("詳細ページを読み取れませんでした"), true};
    };
    bool whole = false;
    const std::optional<QStringList> lines =
        FetchPage(PageKind::Detail, url, job_.settings.detailPauseMs, check, &whole);
    if (!lines) return false;
    const QDateTime fetched = QDateTime::currentDateTimeUtc();
    // A detail page that did not come still gives its line, with the code and the address; it
    // is read again next time.
    QStringList values = ParseAgencyDetail(*lines, agencyCode, url, stop_);
    // A page cut short by a stop is read again too.
    std::optional<DetailRead> detail;
    if (whole && !StopRequested(stop_)) detail = DetailRead{fingerprint, fetched, false};
    writer_.Write(values, std::move(detail));
    return true;
}

FetchResult Site1Crawl::Download(const QString& url) {
    if (pause_ && !StopRequested(stop_)) pauser_.PauseSince(pause_->ms, pause_->since);
    pause_.reset();
    // No request goes out once a stop was asked.
    if (StopRequested(stop_)) {
        FetchResult stopped;
        stopped.outcome = FetchResult::Outcome::Cancelled;
        return stopped;
    }
    ++downloadsTried_;
    FetchResult result = fetcher_.Fetch(url);
    if (result.Arrived()) ++pagesArrived_;
    return result;
}

std::optional<QStringList> Site1Crawl::FetchPage(PageKind kind, const QString& url, int pauseMs,
                                                 const ContentCheck& check, bool* whole) {
    const RetryPolicy retry{job_.settings.retries, job_.settings.retryPauseMs};
    PageResult page;
    page.kind = kind;
    page.url = url;
    FetchResult result;
    QStringList lines;
    std::optional<Unreadable> unreadable;
    bool cut = false;
    QElapsedTimer spent;
    spent.start();
    std::chrono::steady_clock::time_point answered;
    for (page.tries = 1;; ++page.tries) {
        result = Download(url);
        answered = std::chrono::steady_clock::now();
        if (result.outcome == FetchResult::Outcome::Cancelled) return std::nullopt;
        // Each answer is read for the check; the last one's lines are returned.
        lines = result.Arrived() ? PageLines(std::move(result.body)) : QStringList();
        unreadable.reset();
        cut = false;
        if (result.Arrived() && result.httpStatus < 400 && !StopRequested(stop_)) {
            if (check) unreadable = check(lines);
            // A server that sends no length and closes part-way hands over a page without its
            // end, and nothing at the transfer says so.
            cut = !unreadable && !HasPageEnd(lines);
            if (cut) unreadable = Unreadable{QStringLiteral("ページが途中で切れています"), true};
        }
        const bool worthRetry = result.outcome == FetchResult::Outcome::NoAnswer ||
                                (result.Arrived() && IsTransientStatus(result.httpStatus)) ||
                                (unreadable && unreadable->retry);
        if (!worthRetry || page.tries > retry.retries) break;
        const int waitMs = retry.WaitMs(page.tries, result.retryAfterSeconds);
        events_.PageRetrying({kind, url, page.tries, retry.retries, waitMs, result.reason});
        // An abandoned page is neither read nor reported.
        if (!pauser_.PauseUnlessStopped(waitMs, stop_)) return std::nullopt;
    }
    page.arrived = result.Arrived();
    page.httpStatus = result.httpStatus;
    page.reason = unreadable ? unreadable->reason : result.reason;
    page.unreadable = unreadable.has_value();
    if (page.IsGap()) page.reason += TriesNote(page.tries, spent.elapsed());
    if (page.IsGap()) ++gaps_;
    if (whole) *whole = !page.IsGap();
    events_.PageDone(page);
    if (streak_.Add(page)) failuresInARow_ = streak_.Count();
    pause_ = PendingPause{pauseMs, answered};
    // Nothing is read from a page that did not end: its last block may be cut anywhere.
    if (cut) lines.clear();
    return lines;
}

void Site1Crawl::ShowCrawlStatus() {
    events_.StatusChanged({areaLabel_, processedCount_, resultCount_});
}

}  // namespace orvel
