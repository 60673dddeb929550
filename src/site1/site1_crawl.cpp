#include "site1/site1_crawl.h"

#include "common/page_fetcher.h"
#include "common/pauser.h"
#include "common/text_utils.h"
#include "site1/detail_page_parser.h"
#include "site1/list_page_parser.h"
#include "site1/page_lines.h"

namespace orvel {

namespace {

// What tells the first result block of a page apart: its agency code, or for a block without
// a detail link its text (an empty code alone would make every such page look the same).
// `found` is false when the page has no block.
QString FirstBlockKey(const QStringList& lines, const StopCheck& stop, bool* found) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!IsResultBlockStart(lines.at(i))) continue;
        *found = true;
        const QString code = FindAgencyCode(lines, int(i), stop);
        if (!code.isEmpty()) return QStringLiteral("code:") + code;
        QString text = QStringLiteral("text:");
        for (qsizetype j = i + 1; j < lines.size() && !IsResultBlockStart(lines.at(j)); ++j) {
            if (lines.at(j).contains(QLatin1String("search-footer"))) break;
            text += TrimText(lines.at(j));
        }
        return text;
    }
    *found = false;
    return {};
}

}  // namespace

Site1Crawl::Site1Crawl(const Site1Job& job, CrawlEvents& events, PageFetcher& fetcher,
                       Pauser& pauser, StopCheck stop)
    : job_(job),
      events_(events),
      fetcher_(fetcher),
      pauser_(pauser),
      stop_(std::move(stop)),
      writer_(csvOut_, [this] { events_.RecordWritten(); }) {}

void Site1Crawl::CloseOutput() {
    csvOut_.Close();
}

CrawlSummary Site1Crawl::Summary() const {
    CrawlSummary summary;
    summary.recordsWritten = writer_.Written();
    summary.pagesTried = downloadsTried_;
    summary.pagesArrived = pagesArrived_;
    summary.stopped = Stopped();
    summary.outputError = outputError_;
    return summary;
}

void Site1Crawl::CrawlSelection() {
    if (!csvOut_.Create(job_.outputPath, &outputError_, job_.encoding)) return;
    csvOut_.WriteCsvLine(kSite1Header);
    for (int i = 0; i < job_.targets.size(); ++i) {
        if (Stopped()) break;
        events_.TargetStarted(i);
        CrawlMunicipality(job_.targets.at(i));
    }
    csvOut_.Close();
}

void Site1Crawl::CrawlMunicipality(const CrawlTarget& target) {
    areaLabel_ = target.label;
    resultCount_ = 0;
    processedCount_ = 0;
    const QString landingUrl = job_.settings.site1Origin +
                               QStringLiteral("/search/zentaku/agent/area/") +
                               QString::asprintf("%2.2d", target.prefectureCode);
    Download(landingUrl);  // only for its cookies
    pauser_.Pause(job_.settings.landingPauseMs);

    const QString listUrl = landingUrl +
                            QStringLiteral("/list?limit=100&orderby=addr_sort&m_adr[]=") +
                            target.municipalityCode;
    QStringList lines = FetchPage(PageKind::List, listUrl, job_.settings.listPauseMs);
    resultCount_ = FindResultCount(lines, stop_);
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
                if (!code.isEmpty())
                    ReadAgencyDetail(code);
                else
                    ParseListRecord(lines, int(i), pageUrl, writer_, stop_);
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
        lines =
            FetchPage(PageKind::List, listUrl + QStringLiteral("&page=") + QString::number(page),
                      job_.settings.listPauseMs);
        // As after the first page's count: a stop during the download ends the list here.
        if (Stopped()) break;
    }
}

void Site1Crawl::ReadAgencyDetail(const QString& agencyCode) {
    const QString url =
        job_.settings.site1Origin + QStringLiteral("/search/zentaku/agent/") + agencyCode;
    const QStringList lines = FetchPage(PageKind::Detail, url, job_.settings.detailPauseMs);
    writer_.Write(ParseAgencyDetail(lines, agencyCode, url, stop_));
}

bool Site1Crawl::Download(const QString& url) {
    ++downloadsTried_;
    const bool arrived = fetcher_.DownloadToFile(url, job_.scratchPath);
    if (arrived) ++pagesArrived_;
    return arrived;
}

QStringList Site1Crawl::FetchPage(PageKind kind, const QString& url, int pauseMs) {
    const bool arrived = Download(url);
    PageResult page;
    page.kind = kind;
    page.url = url;
    page.arrived = arrived;
    events_.PageDone(page);
    pauser_.Pause(pauseMs);
    return LoadPageLines(job_.scratchPath);
}

void Site1Crawl::ShowCrawlStatus() {
    events_.StatusChanged(CrawlStatusText(areaLabel_, processedCount_, resultCount_));
}

}  // namespace orvel
