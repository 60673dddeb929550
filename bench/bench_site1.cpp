// Site 1: CPU time of the page parsers, and how close a paced run stays to its pacing floor.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <optional>

#include "common/text_utils.h"
#include "memory_peak.h"
#include "site1/curl_page_fetcher.h"
#include "site1/detail_page_parser.h"
#include "site1/list_page_parser.h"
#include "site1/page_lines.h"
#include "site1/pauser.h"
#include "site1/site1_crawl.h"
#include "site1/site1_profile.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"

namespace orvel {
namespace {

// A list page of 100 blocks, every tenth without a detail link: the page text is decoded,
// split into lines, and every block is read as the crawl reads it.
void BM_Site1ParseListPage(benchmark::State& state) {
    const QByteArray page = QByteArray::fromStdString(
        testing::Site1ListPage(100, testing::MakeSite1Agencies("13101", 100, 10)));
    const QString url = QStringLiteral("https://127.0.0.1/list?page=1");
    for (auto _ : state) {
        const QStringList lines = SplitLines(QString::fromUtf8(page));
        int count = FindResultCount(lines, {});
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!IsResultBlockStart(lines.at(i))) continue;
            const QString code = FindAgencyCode(lines, int(i), {});
            if (code.isEmpty()) benchmark::DoNotOptimize(BuildListRecord(lines, int(i), url, {}));
            benchmark::DoNotOptimize(code);
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_Site1ParseListPage)->Unit(benchmark::kMicrosecond);

// A list page of N result blocks, each written on one line with its name on it and with no
// detail link, read as the crawl reads it: the time should grow with N, not with N squared.
void BM_Site1OneLineBlocks(benchmark::State& state) {
    const int blocks = int(state.range(0));
    QStringList lines{QStringLiteral("<p class=\"text-red\">"), QString::number(blocks)};
    for (int b = 0; b < blocks; ++b)
        lines << QStringLiteral(
                     "<div class=\"search-result-box\"><div class=\"agent-name\">(株)A%1</div>"
                     "<p class=\"room-detail-title\">TEL</p></div>")
                     .arg(b);
    lines << QStringLiteral("<div class=\"search-footer\">");
    const QString url = QStringLiteral("https://127.0.0.1/list?page=1");
    for (auto _ : state) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!IsResultBlockStart(lines.at(i))) continue;
            if (FindAgencyCode(lines, int(i), {}).isEmpty())
                benchmark::DoNotOptimize(BuildListRecord(lines, int(i), url, {}));
        }
    }
    state.SetComplexityN(blocks);
}
BENCHMARK(BM_Site1OneLineBlocks)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_Site1ParseDetailPage(benchmark::State& state) {
    const QByteArray page = QByteArray::fromStdString(
        testing::Site1DetailPage(testing::MakeSite1Agencies("13101", 1).front()));
    const QString url = QStringLiteral("https://127.0.0.1/search/zentaku/agent/131010001");
    for (auto _ : state) {
        const QStringList lines = SplitLines(QString::fromUtf8(page));
        benchmark::DoNotOptimize(ParseAgencyDetail(lines, QStringLiteral("131010001"), url, {}));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_Site1ParseDetailPage)->Unit(benchmark::kMicrosecond);

// The run's events are not what is measured here.
class IgnoredEvents : public CrawlEvents {
  public:
    void TargetStarted(int) override {}
    void StatusChanged(const TargetStatus&) override {}
    void RecordWritten(const WrittenRecord&) override {}
    void PageDone(const PageResult&) override {}
    void Finished(const CrawlSummary&) override {}
};

// `count` municipalities of `agencies` agencies each, codes from `firstCode` on, served by
// `site` and planned in `job`.
void AddMunicipalities(testing::Site1FakeSite& site, CrawlJob& job, int firstCode, int count,
                       int agencies) {
    for (int m = 0; m < count; ++m) {
        const std::string code = std::to_string(firstCode + m);
        job.targets.append({13, QString(), QString::fromStdString(code),
                            QStringLiteral("東京都 - 市区%1").arg(m + 1), m + 1});
        const auto list = testing::MakeSite1Agencies(code, agencies);
        site.AddListPage(code, 1, testing::Site1ListPage(agencies, list));
        for (const auto& agency : list)
            site.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    }
}

// A job against the local server, with the shipped settings but for the origin and the CA,
// writing to `out`.
CrawlJob LocalJob(const testing::HttpsTestServer& server, const QTemporaryDir& dir,
                  CsvOutput& out) {
    CrawlJob job;
    job.settings.sites[Site1Profile::kOriginKey] = QString::fromStdString(server.Origin());
    job.settings.sites[Site1Profile::kCaFileKey] =
        QString::fromStdString(testing::TestCertificate("ca.pem"));
    BeginRunOutput(out, dir.filePath(QStringLiteral("out.csv")), kSite1Header,
                   OutputEncoding::Cp932, 0, nullptr);
    job.output = &out;
    return job;
}

// A whole run with the shipped pacing against the local server: municipalities of
// `agencies` agencies each. Reported: wall time over the sum of the pauses.
void BM_Site1PacedRun(benchmark::State& state) {
    const int municipalities = int(state.range(0));
    const int agencies = int(state.range(1));
    testing::HttpsTestServer server;
    testing::Site1FakeSite site(server);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    IgnoredEvents events;
    QTemporaryDir dir;
    CsvOutput out;
    CrawlJob job = LocalJob(server, dir, out);
    AddMunicipalities(site, job, 13101, municipalities, agencies);
    const double floorMs =
        municipalities * double(job.settings.landingPauseMs + job.settings.listPauseMs +
                                agencies * job.settings.detailPauseMs);
    double wallMs = 0;
    for (auto _ : state) {
        FetcherOptions options;
        options.caFile = Site1Profile::CaFile(job.settings);
        CurlPageFetcher fetcher(options);
        SleepPauser pauser;
        Site1Crawl crawl(job, events, fetcher, pauser, {});
        QElapsedTimer timer;
        timer.start();
        crawl.CrawlSelection();
        wallMs = double(timer.nsecsElapsed()) / 1e6;
        if (crawl.Summary().recordsWritten == 0) state.SkipWithError("no record written");
    }
    state.counters["floor_ms"] = floorMs;
    state.counters["wall_over_floor"] = wallMs / floorMs;
}
BENCHMARK(BM_Site1PacedRun)
    ->Args({3, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A site that answers a 48 MB list page, with the page size limit (the default 8 MiB) and
// without it (0). Reported: the process's peak memory while the crawl meets it. Run it alone
// (--benchmark_filter=LargeAnswer) for a clean peak.
void BM_Site1LargeAnswer(benchmark::State& state) {
    const qint64 limit = state.range(0);
    testing::HttpsTestServer server;
    testing::Site1FakeSite site(server);
    testing::HttpsReply huge;
    huge.body = std::string(64 * 1024, 'x');
    huge.body.replace(0, 60, "<html><body><div class=\"search-result-box\">\n<p>x</p>\n");
    huge.repeat = 48 * 1024 * 1024 / huge.body.size();
    site.SetOverride(
        [&huge](const testing::HttpsRequest& request) -> std::optional<testing::HttpsReply> {
            if (request.target.find("/list") == std::string::npos) return std::nullopt;
            return huge;
        });
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    IgnoredEvents events;
    QTemporaryDir dir;
    CsvOutput out;
    CrawlJob job = LocalJob(server, dir, out);
    job.settings.landingPauseMs = job.settings.listPauseMs = job.settings.detailPauseMs = 0;
    job.settings.retries = 0;
    job.settings.maxPageBytes = limit;
    job.targets.append(
        {13, QString(), QStringLiteral("13101"), QStringLiteral("東京都 - 千代田区"), 1});

    const double before = ResetPeakMemory();
    for (auto _ : state) {
        FetcherOptions options;
        options.caFile = Site1Profile::CaFile(job.settings);
        options.maxPageBytes = limit;
        CurlPageFetcher fetcher(options);
        SleepPauser pauser;
        Site1Crawl crawl(job, events, fetcher, pauser, {});
        crawl.CrawlSelection();
        benchmark::DoNotOptimize(crawl.Summary().gaps);
    }
    state.counters["peak_MiB"] = StatusMiB("VmHWM");
    state.counters["peak_rise_MiB"] = StatusMiB("VmHWM") - before;
}
BENCHMARK(BM_Site1LargeAnswer)
    ->Arg(8388608)
    ->Arg(0)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A site that closes its connection after every page: each page is a new TLS connection, and
// the CAs it is checked against (the system's and CaFile's) are what the fetcher set up once.
// Reported: CPU time per page.
void BM_Site1NewConnectionEachPage(benchmark::State& state) {
    testing::HttpsTestServer server;
    server.Handle("/close", [](const testing::HttpsRequest&) {
        testing::HttpsReply reply;
        reply.body = "<html><body>ok</body></html>";
        reply.headers.push_back({"Connection", "close"});
        return reply;
    });
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    FetcherOptions options;
    options.caFile = QString::fromStdString(testing::TestCertificate("ca.pem"));
    CurlPageFetcher fetcher(options);
    const QString url = QString::fromStdString(server.Origin() + "/close");
    for (auto _ : state) {
        const FetchResult result = fetcher.Fetch(url);
        if (!result.Arrived()) state.SkipWithError(qPrintable(result.reason));
    }
}
BENCHMARK(BM_Site1NewConnectionEachPage)->Iterations(50)->Unit(benchmark::kMillisecond);

// Bytes this process has handed to write(2) so far ("wchar" of /proc/self/io).
double WrittenBytes() {
    QFile file(QStringLiteral("/proc/self/io"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toDouble();
    return -1;
}

// Pages as earlier runs kept them: each body written to a scratch file, flushed to the disk,
// renamed into place and read back by the crawl. The figure to compare with.
class ScratchFileFetcher : public PageFetcher {
  public:
    ScratchFileFetcher(CurlPageFetcher& real, QString path) : real_(real), path_(std::move(path)) {}
    FetchResult Fetch(const QString& url) override {
        FetchResult result = real_.Fetch(url);
        QSaveFile file(path_);
        if (!result.Arrived() || !file.open(QIODevice::WriteOnly)) return result;
        file.write(result.body);
        file.commit();
        QFile back(path_);
        result.body = back.open(QIODevice::ReadOnly) ? back.readAll() : QByteArray();
        return result;
    }

  private:
    CurlPageFetcher& real_;
    QString path_;
};

// An unpaced run of N municipalities of 2 agencies each against the local server, in a
// folder on the real disk (a run's working files live there too). Reported per municipality:
// milliseconds (should not grow with N) and bytes handed to write(2) besides the output (the
// server's answers and the requests on the sockets, and the scratch files when there are any).
void BM_Site1UnpacedRun(benchmark::State& state) {
    const int municipalities = int(state.range(0));
    const bool scratchFile = state.range(1) != 0;
    const int agencies = 2;
    testing::HttpsTestServer server;
    testing::Site1FakeSite site(server);
    if (!server.Start()) {
        state.SkipWithError("test server did not start");
        return;
    }
    IgnoredEvents events;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    CsvOutput out;
    CrawlJob job = LocalJob(server, dir, out);
    CrawlJob& crawlJob = job;
    crawlJob.settings.landingPauseMs = crawlJob.settings.listPauseMs =
        crawlJob.settings.detailPauseMs = 0;
    AddMunicipalities(site, crawlJob, 100000, municipalities, agencies);
    double msPer = 0;
    double bytesPer = 0;
    for (auto _ : state) {
        FetcherOptions options;
        options.caFile = Site1Profile::CaFile(crawlJob.settings);
        CurlPageFetcher fetcher(options);
        ScratchFileFetcher scratch(fetcher, dir.filePath(QStringLiteral("tmp.dat")));
        SleepPauser pauser;
        Site1Crawl crawl(job, events, scratchFile ? static_cast<PageFetcher&>(scratch) : fetcher,
                         pauser, {});
        const double writtenBefore = WrittenBytes();
        QElapsedTimer timer;
        timer.start();
        crawl.CrawlSelection();
        msPer = double(timer.nsecsElapsed()) / 1e6 / municipalities;
        const double output = double(out.Size());
        bytesPer = (WrittenBytes() - writtenBefore - output) / municipalities;
        if (crawl.Summary().recordsWritten != municipalities * agencies)
            state.SkipWithError("records missing");
    }
    state.counters["ms_per_municipality"] = msPer;
    state.counters["written_besides_output"] = bytesPer;
}
BENCHMARK(BM_Site1UnpacedRun)
    ->ArgNames({"municipalities", "scratch_file"})
    ->Args({188, 0})
    ->Args({1892, 0})
    ->Args({188, 1})
    ->Args({1892, 1})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvel
