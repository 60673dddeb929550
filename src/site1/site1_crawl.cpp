#include "site1/site1_crawl.h"

#include <QFile>

#include "common/page_fetcher.h"
#include "common/pauser.h"
#include "common/text_utils.h"
#include "site1/detail_page_parser.h"
#include "site1/list_page_parser.h"
#include "site1/page_lines.h"

namespace orvel {

namespace {

// The part of a "code,name" entry before its first comma (the whole entry without one).
QString BeforeComma(const QString& entry) {
    const qsizetype comma = entry.indexOf(QLatin1Char(','));
    return comma < 0 ? entry : entry.left(comma);
}

QString AfterComma(const QString& entry) {
    const qsizetype comma = entry.indexOf(QLatin1Char(','));
    return comma < 0 ? entry : entry.mid(comma + 1);
}

}  // namespace

Site1Crawl::Site1Crawl(const Site1Job& job, Site1Shared& shared, Site1Host& host,
                       PageFetcher& fetcher, Pauser& pauser, StopCheck stop)
    : job_(job),
      shared_(shared),
      host_(host),
      fetcher_(fetcher),
      pauser_(pauser),
      stop_(std::move(stop)),
      writer_(csvOut_, shared.recordsWritten) {}

void Site1Crawl::CloseOutput() {
    csvOut_.Close();
}

void Site1Crawl::CrawlSelection() {
    QString error;
    if (!csvOut_.Create(job_.outputPath, &error)) {
        shared_.outputError = error;
        return;
    }
    csvOut_.WriteCsvLine(kSite1Header);

    const SelectionSnapshot& selection = job_.selection;
    const bool prefectureMode = selection.PrefectureMode();
    host_.ResetProgress(int(selection.checked.size()));

    for (const SelectionSnapshot::Item& area : selection.checked) {
        if (prefectureMode) {
            // The key of a prefecture is its code: the row number in the list plus 1.
            areaKey_ = QString::number(area.index + 1);
            cityList_ = host_.LookupCities(areaKey_);
            host_.StepProgress();
            if (!cityList_.isEmpty() && !Stopped()) {
                for (int j = 0; j < cityList_.size(); ++j) {
                    bool isCode = false;
                    areaKey_.toInt(&isCode);
                    if (isCode) {
                        areaLabel_ =
                            area.text + QStringLiteral(" - ") + AfterComma(cityList_.at(j));
                        cityIndex_ = j;
                        CrawlMunicipality();
                    }
                    if (Stopped()) break;
                }
            }
        } else {
            areaKey_ = area.text;
            cityList_ = host_.LookupCities(areaKey_);
            areaLabel_ = selection.areaText + QStringLiteral(" - ") + area.text;
            host_.StepProgress();
            if (!cityList_.isEmpty() && !Stopped()) {
                cityIndex_ = 0;
                CrawlMunicipality();
            }
        }
        if (Stopped()) break;
    }
    csvOut_.Close();
}

void Site1Crawl::CrawlMunicipality() {
    resultCount_ = 0;
    processedCount_ = 0;
    const QString cityCode = BeforeComma(cityList_.at(cityIndex_));
    int prefectureCode = 0;
    if (job_.selection.PrefectureMode()) {
        bool ok = false;
        prefectureCode = areaKey_.toInt(&ok);
        if (!ok) prefectureCode = -1;
    } else {
        prefectureCode = job_.selection.areaIndex;
    }

    const QString landingUrl = job_.settings.site1Origin +
                               QStringLiteral("/search/zentaku/agent/area/") +
                               QString::asprintf("%2.2d", prefectureCode);
    Download(landingUrl);  // only for its cookies
    pauser_.Pause(job_.settings.landingPauseMs);

    const QString listUrl =
        landingUrl + QStringLiteral("/list?limit=100&orderby=addr_sort&m_adr[]=") + cityCode;
    QStringList lines = FetchPage(listUrl, job_.settings.listPauseMs);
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
        lines = FetchPage(listUrl + QStringLiteral("&page=") + QString::number(page),
                          job_.settings.listPauseMs);
        // As after the first page's count: a stop during the download ends the list here.
        if (Stopped()) break;
    }
}

void Site1Crawl::ReadAgencyDetail(const QString& agencyCode) {
    const QString url =
        job_.settings.site1Origin + QStringLiteral("/search/zentaku/agent/") + agencyCode;
    const QStringList lines = FetchPage(url, job_.settings.detailPauseMs);
    writer_.Write(ParseAgencyDetail(lines, agencyCode, url, stop_));
}

bool Site1Crawl::Download(const QString& url) {
    ++downloadsTried_;
    const bool arrived = fetcher_.DownloadToFile(url, job_.scratchPath);
    if (arrived) ++pagesArrived_;
    return arrived;
}

QStringList Site1Crawl::FetchPage(const QString& url, int pauseMs) {
    Download(url);
    pauser_.Pause(pauseMs);
    return LoadPageLines(job_.scratchPath);
}

void Site1Crawl::ShowCrawlStatus() {
    host_.ShowCrawlStatus(areaLabel_ + QStringLiteral(" : ") + QString::number(processedCount_) +
                          QStringLiteral("/") + QString::number(resultCount_) +
                          QStringLiteral("件 取得中..."));
}

}  // namespace orvel
