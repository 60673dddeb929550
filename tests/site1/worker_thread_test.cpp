// The site-1 worker thread against a scripted fetcher: pacing, retries, stops and what it
// reports. One file, as every case uses the same scripted fetcher.
#include "site1/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include "run/run_texts.h"
#include "site1/curl_page_fetcher.h"
#include "site1/page_fetcher.h"
#include "site1/pauser.h"
#include "site1/site1_profile.h"
#include "site1/site1_record.h"
#include "support/crawl_recorder.h"
#include "support/event_wait.h"
#include "support/file_bytes.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"

namespace orvel {
namespace {

using testing::CsvLines;
using testing::ReadFile;

using testing::HttpsTestServer;
using testing::Site1FakeSite;

CrawlTarget Target(int prefecture, const QString& city, const QString& label) {
    return {prefecture, QString(), city, label, 0};
}

// The libcurl fetcher, failing hard on one address as an unexpected error would.
class ThrowingFetcher : public PageFetcher {
  public:
    ThrowingFetcher(QString caFile, QString failOn) : failOn_(std::move(failOn)) {
        FetcherOptions options;
        options.caFile = std::move(caFile);
        real_ = std::make_unique<CurlPageFetcher>(options);
    }
    FetchResult Fetch(const QString& url) override {
        if (url.contains(failOn_)) throw std::runtime_error("disk on fire");
        return real_->Fetch(url);
    }

  private:
    QString failOn_;
    std::unique_ptr<CurlPageFetcher> real_;
};

// Hands over one page's answer cut short, as a server that sends no length and closes part-way
// delivers it: to the transfer a complete answer.
class CuttingFetcher : public PageFetcher {
  public:
    CuttingFetcher(QString caFile, QString cutOn, qsizetype keep)
        : cutOn_(std::move(cutOn)), keep_(keep) {
        FetcherOptions options;
        options.caFile = std::move(caFile);
        real_ = std::make_unique<CurlPageFetcher>(options);
    }
    FetchResult Fetch(const QString& url) override {
        FetchResult result = real_->Fetch(url);
        if (url.contains(cutOn_)) result.body.truncate(keep_);
        return result;
    }

  private:
    QString cutOn_;
    qsizetype keep_;
    std::unique_ptr<CurlPageFetcher> real_;
};

// Pauses without sleeping; asks the worker to stop during the pause after the n-th list page,
// that is while that page has arrived but is not yet read.
class StopAtPagePauser : public Pauser {
  public:
    StopAtPagePauser(int pauseMs, int page, std::function<void()> stop)
        : pauseMs_(pauseMs), page_(page), stop_(std::move(stop)) {}
    void Pause(int ms) override {
        if (ms == pauseMs_ && ++pages_ == page_) stop_();
    }

  private:
    int pauseMs_;
    int page_;
    std::function<void()> stop_;
    int pages_ = 0;
};

// Records the waits before retries (the pauses a stop cuts short) without sleeping.
class RecordingPauser : public Pauser {
  public:
    explicit RecordingPauser(std::vector<int>* waits) : waits_(waits) {}
    void Pause(int) override {}
    bool PauseUnlessStopped(int ms, const StopCheck& stop) override {
        waits_->push_back(ms);
        return !StopRequested(stop);
    }

  private:
    std::vector<int>* waits_;
};

// Records each pause: how long, counted from when, when it was asked for, and how many requests
// the site had had by then. Sleeps not at all.
class TimelinePauser : public Pauser {
  public:
    struct Wait {
        int ms = 0;
        std::optional<Clock::time_point> since;  // none: counted from the call
        Clock::time_point asked;
        size_t requestsBefore = 0;
    };
    TimelinePauser(const HttpsTestServer& server, std::vector<Wait>* pauses)
        : server_(server), pauses_(pauses) {}
    void Pause(int ms) override { pauses_->push_back({ms, {}, Clock::now(), Requests()}); }
    void PauseSince(int ms, Clock::time_point since) override {
        pauses_->push_back({ms, since, Clock::now(), Requests()});
    }

  private:
    size_t Requests() const { return server_.Requests().size(); }

    const HttpsTestServer& server_;
    std::vector<Wait>* pauses_;
};

class WorkerThreadTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "site1_worker_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath("db"));
        ASSERT_TRUE(server_.Start());
        job_.settings.sites[Site1Profile::kOriginKey] = QString::fromStdString(server_.Origin());
        job_.settings.sites[Site1Profile::kCaFileKey] =
            QString::fromStdString(testing::TestCertificate("ca.pem"));
        job_.settings.landingPauseMs = 0;
        job_.settings.listPauseMs = 0;
        job_.settings.detailPauseMs = 0;
        job_.settings.retryPauseMs = 0;
        outputPath_ = dir_.filePath("out.csv");
    }

    // The output as the run controller opens it for the worker.
    void OpenOutput() {
        ASSERT_EQ(
            BeginRunOutput(out_, outputPath_, kSite1Header, OutputEncoding::Cp932, 0, nullptr),
            OutputFailure::None);
        job_.output = &out_;
    }

    // Starts the crawl as the run controller does: a worker thread behind the crawl interface,
    // with this thread as the main thread.
    void Begin(std::unique_ptr<Pauser> pauser = nullptr,
               std::unique_ptr<PageFetcher> fetcher = nullptr) {
        recorder_ = std::make_unique<testing::CrawlRecorder>();
        OpenOutput();
        auto pauserHolder = std::make_shared<std::unique_ptr<Pauser>>(std::move(pauser));
        auto fetcherHolder = std::make_shared<std::unique_ptr<PageFetcher>>(std::move(fetcher));
        crawl_ = std::make_unique<Site1ThreadCrawl>([=, this](const CrawlJob& job) {
            // Without a fetcher of the test's, the real one.
            auto* worker =
                *fetcherHolder
                    ? new Site1Worker(job, std::move(*fetcherHolder), std::move(*pauserHolder))
                    : new Site1Worker(job, downloads_, std::move(*pauserHolder));
            worker_ = worker;
            if (slowStatus_.count() > 0) {
                QObject::connect(
                    worker, &Site1Worker::StatusChanged, worker,
                    [this](const TargetStatus&) { std::this_thread::sleep_for(slowStatus_); },
                    Qt::DirectConnection);
            }
            if (!stopAtStatus_.isEmpty()) {
                // On the worker's thread, so that the stop comes before its next step.
                QObject::connect(
                    worker, &Site1Worker::StatusChanged, worker,
                    [this, worker](const TargetStatus& status) {
                        if (texts::StatusText(status).contains(stopAtStatus_))
                            worker->requestInterruption();
                    },
                    Qt::DirectConnection);
            }
            return worker;
        });
        CrawlJob job = job_;
        job.workDir = workDir_.isEmpty() ? dir_.filePath("db") : workDir_;
        crawl_->Start(job, recorder_.get());
    }

    // Runs the crawl until it has finished.
    void Run(std::unique_ptr<Pauser> pauser = nullptr,
             std::unique_ptr<PageFetcher> fetcher = nullptr) {
        Begin(std::move(pauser), std::move(fetcher));
        ASSERT_TRUE(testing::WaitUntil([this] { return recorder_->IsFinished(); }, 60000));
        // The thread object deletes itself once it has ended.
        ASSERT_TRUE(testing::WaitUntil([this] { return worker_.isNull(); }));
        out_.Close();
    }

    QByteArray Expected(const QString& name) const {
        QByteArray bytes = ReadFile(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/") + name);
        return bytes.replace("{ORIGIN}", server_.Origin().c_str());
    }

    // Lines of the last run written from the register instead of their detail page.
    int TakenFromRegister() const {
        int taken = 0;
        for (const std::optional<DetailRead>& detail : recorder_->details)
            if (detail && detail->fromRegister) ++taken;
        return taken;
    }

    QStringList Targets() const {
        QStringList targets;
        for (const testing::HttpsRequest& request : server_.Requests())
            targets << QString::fromStdString(request.target);
        return targets;
    }

    QTemporaryDir dir_;
    HttpsTestServer server_;
    Site1FakeSite site_{server_};
    CrawlJob job_;
    QString outputPath_;
    CsvOutput out_;
    QString workDir_;       // the run's work folder; empty: db/ in the test's folder
    QString stopAtStatus_;  // a stop is asked when a status line with this text is shown
    std::chrono::milliseconds slowStatus_{0};  // the worker's time on each status line
    std::unique_ptr<testing::CrawlRecorder> recorder_;
    const CurlPageFetcherFactory downloads_;
    std::unique_ptr<Site1ThreadCrawl> crawl_;
    QPointer<Site1Worker> worker_;
};

const QString kList = QStringLiteral("/list?limit=100&orderby=addr_sort&m_adr[]=");

TEST_F(WorkerThreadTest, CollectsTheTargetsIntoTheExpectedFile) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区")};
    // What a killed run of an earlier version left; pages are held in memory now.
    QFile leftover(dir_.filePath("db/tmp-a1B2c3.dat"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    Run();
    EXPECT_TRUE(QDir(dir_.filePath("db")).isEmpty());

    EXPECT_EQ(ReadFile(outputPath_), Expected("expected-tokyo.csv"));
    EXPECT_EQ(recorder_->events, QStringList({"TargetStarted 0", "Status", "Status", "Status",
                                              "TargetStarted 1", "Status", "Finished"}));
    EXPECT_EQ(
        recorder_->statuses,
        QStringList({"東京都 - 千代田区 : 1/3件 取得中...", "東京都 - 千代田区 : 2/3件 取得中...",
                     "東京都 - 千代田区 : 3/3件 取得中...", "東京都 - 中央区 : 1/1件 取得中..."}));
    EXPECT_FALSE(recorder_->offMainThread);
    EXPECT_EQ(recorder_->Summary().recordsWritten, 4);

    const QString area = QStringLiteral("/search/zentaku/agent/area/13");
    EXPECT_EQ(Targets(),
              QStringList({area, area + kList + "13101", "/search/zentaku/agent/13101000001",
                           "/search/zentaku/agent/13101000003", area, area + kList + "13102",
                           "/search/zentaku/agent/13102000007"}));
    // Every page but the landing pages is reported, in order.
    ASSERT_EQ(recorder_->pages.size(), 5);
    EXPECT_EQ(recorder_->pages[0].kind, PageKind::List);
    EXPECT_EQ(recorder_->pages[1].kind, PageKind::Detail);
    EXPECT_EQ(recorder_->pages[1].url,
              QString::fromStdString(server_.Origin()) + "/search/zentaku/agent/13101000001");
    for (const PageResult& page : recorder_->pages) EXPECT_TRUE(page.arrived);
    for (const testing::HttpsRequest& request : server_.Requests()) {
        if (request.path.find("/area/13") == std::string::npos) continue;
        if (request.path.find("/list") == std::string::npos) continue;
        EXPECT_EQ(request.Header("Cookie"),
                  std::string(Site1FakeSite::kCookieName) + "=" + Site1FakeSite::kCookieValue);
    }
}

// What the register gets to know of each line for a later refresh, and a refresh that finds
// what a run recorded: only pages that came are recorded as read, and a recorded line is
// written as it was, without its page.
TEST_F(WorkerThreadTest, LinesTellWhichDetailPageTheyCameFromForALaterRefresh) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区")};
    testing::HttpsReply gone;
    gone.status = 404;
    site_.FailFirst("/agent/13101000003", 1, gone);
    job_.settings.retries = 0;
    Run();
    ASSERT_EQ(recorder_->details.size(), 3);
    ASSERT_TRUE(recorder_->details[0].has_value());
    EXPECT_FALSE(recorder_->details[0]->fromRegister);
    EXPECT_EQ(recorder_->details[0]->fingerprint.size(), 64);
    EXPECT_FALSE(recorder_->details[1].has_value());  // a list record
    EXPECT_FALSE(recorder_->details[2].has_value());  // its page did not come

    // Recorded: the first agency with a line no page gives, the second as it was not read.
    class Recorded : public RecordedDetails {
      public:
        QHash<QString, RecordedDetail> Of(const QString& municipality) override {
            return municipality == "13101" ? found : QHash<QString, RecordedDetail>();
        }
        QHash<QString, RecordedDetail> found;
    };
    QStringList recordedLine = recorder_->records[0];
    recordedLine[kColCompanyName] = QStringLiteral("記録された名前");
    const QDateTime readAt = recorder_->details[0]->fetched.addDays(-1);
    auto recorded = std::make_shared<Recorded>();
    recorded->found["13101000001"] = {recorder_->details[0]->fingerprint, readAt, recordedLine};
    recorded->found["13101000003"] = {"0000", readAt, recorder_->records[2]};
    job_.openRecordedDetails = [recorded] {
        auto copy = std::make_unique<Recorded>();
        copy->found = recorded->found;
        return std::unique_ptr<RecordedDetails>(std::move(copy));
    };
    server_.ClearRequests();
    Run();
    EXPECT_EQ(recorder_->records[0], recordedLine);
    ASSERT_TRUE(recorder_->details[0].has_value());
    EXPECT_TRUE(recorder_->details[0]->fromRegister);
    EXPECT_EQ(recorder_->details[0]->fetched, readAt);
    EXPECT_EQ(TakenFromRegister(), 1);
    EXPECT_FALSE(Targets().contains("/search/zentaku/agent/13101000001"));
    EXPECT_TRUE(Targets().contains("/search/zentaku/agent/13101000003"));

    // A line recorded from another origin is not what this site's page gives.
    recorded->found["13101000001"].values[kColDetailUrl] =
        QStringLiteral("https://old.example.jp/search/zentaku/agent/13101000001");
    server_.ClearRequests();
    Run();
    EXPECT_EQ(TakenFromRegister(), 0);
    EXPECT_TRUE(Targets().contains("/search/zentaku/agent/13101000001"));

    // A reading dated after now is no reading: it would be reused forever.
    recorded->found["13101000001"] = {recorder_->details[0]->fingerprint,
                                      QDateTime::currentDateTimeUtc().addYears(70), recordedLine};
    server_.ClearRequests();
    Run();
    EXPECT_EQ(TakenFromRegister(), 0);
    EXPECT_TRUE(Targets().contains("/search/zentaku/agent/13101000001"));
}

// A page without its end was cut on the way: it is tried again and then a gap, and nothing is
// read from it. A cut detail page gives the agency's line with its code and address alone, not
// recorded as read (a refresh reads it again); a cut list gives no record from its last block.
TEST_F(WorkerThreadTest, ACutPageIsAGapAndNothingIsReadFromIt) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区")};
    job_.settings.retries = 1;
    const struct {
        const char* name;
        const char* cutOn;
        qsizetype keep;
        int records;
    } cases[] = {
        {"a detail page cut after its 交通 label", "agent/13101000001", 1000, 3},
        {"a list cut inside its last block", "m_adr[]=13101", 1790, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run(nullptr, std::make_unique<CuttingFetcher>(Site1Profile::CaFile(job_.settings),
                                                      QString::fromUtf8(c.cutOn), c.keep));
        int cutPages = 0;
        for (const PageResult& page : recorder_->pages) {
            if (!page.url.contains(QString::fromUtf8(c.cutOn))) continue;
            ++cutPages;
            EXPECT_TRUE(page.IsGap());
            EXPECT_EQ(page.tries, 2);
            EXPECT_TRUE(page.reason.contains(QStringLiteral("途中で切れています")))
                << page.reason.toStdString();
        }
        EXPECT_EQ(cutPages, 1);
        ASSERT_EQ(recorder_->records.size(), c.records);
        if (c.records == 0) continue;
        const QStringList& cut = recorder_->records[0];
        EXPECT_EQ(cut[kColCompanyCode], QStringLiteral("13101000001"));
        EXPECT_TRUE(cut[kColAccess].isEmpty()) << cut[kColAccess].toStdString();
        EXPECT_TRUE(cut[kColCompanyName].isEmpty());
        EXPECT_FALSE(recorder_->details[0].has_value());
        // The other agency's whole page is read as before.
        for (int i = 1; i < recorder_->records.size(); ++i) {
            if (recorder_->records[i][kColCompanyCode] == QStringLiteral("13101000003")) {
                EXPECT_TRUE(recorder_->details[i].has_value());
            }
        }
    }
}

TEST_F(WorkerThreadTest, MunicipalityWithoutResultsShowsZeroAndWritesOnlyTheHeader) {
    job_.targets = {Target(1, "01101", "北海道 - 札幌市中央区")};
    Run();
    EXPECT_EQ(Targets(), QStringList({"/search/zentaku/agent/area/01",
                                      "/search/zentaku/agent/area/01" + kList + "01101"}));
    EXPECT_EQ(recorder_->statuses, QStringList{"北海道 - 札幌市中央区 : 0/0件 取得中..."});
    EXPECT_EQ(CsvLines(ReadFile(outputPath_)).size(), 1);
    EXPECT_EQ(recorder_->Summary().recordsWritten, 0);
    EXPECT_FALSE(recorder_->Summary().NothingArrived());
}

struct PagingCase {
    const char* name;
    int announced;
    std::vector<int> blocksPerPage;  // page 1, 2, ...
    bool siteIgnoresPage;
    int records;
    QStringList pagesAsked;         // "" for the first request, then "&page=n"
    int stopAtListPage = 0;         // cancel while this list page arrives (0: never)
    bool blockOnFirstLine = false;  // following pages open with their first block
    int listOnlyEvery = 7;          // every n-th agency has no detail page
};

TEST_F(WorkerThreadTest, ReadsFollowingPagesUntilTheAnnouncedCountIsReached) {
    const PagingCase cases[] = {
        {"two pages", 150, {100, 50}, false, 150, {"", "&page=2"}},
        {"three pages, the count ends the reading",
         205,
         {100, 100, 10},
         false,
         205,
         {"", "&page=2", "&page=3"}},
        {"site ignoring the page number", 150, {100}, true, 100, {"", "&page=2"}},
        {"announced more than there are", 250, {100}, false, 100, {"", "&page=2"}},
        {"one page is enough", 40, {40}, false, 40, {""}},
        {"cancelled while the second page arrives",
         150,
         {100, 50},
         false,
         100,
         {"", "&page=2"},
         2,
         true},
        {"no agency with a detail page", 150, {100, 50}, false, 150, {"", "&page=2"}, 0, false, 1},
        {"no detail pages, site ignoring the page number",
         150,
         {100},
         true,
         100,
         {"", "&page=2"},
         0,
         false,
         1},
    };
    // A pause of its own lets the pauser tell list pages from the other downloads.
    job_.settings.listPauseMs = 1;
    int caseNumber = 0;
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a municipality code of its own, so no page of an earlier case answers.
        const QString city = QString::number(13200 + ++caseNumber);
        const std::vector<testing::Site1TestAgency> agencies = testing::MakeSite1Agencies(
            city.toStdString(), std::accumulate(c.blocksPerPage.begin(), c.blocksPerPage.end(), 0),
            c.listOnlyEvery);
        size_t next = 0;
        for (size_t page = 0; page < c.blocksPerPage.size(); ++page) {
            std::vector<testing::Site1TestAgency> blocks(
                agencies.begin() + next, agencies.begin() + next + c.blocksPerPage[page]);
            next += blocks.size();
            std::string html = testing::Site1ListPage(c.announced, blocks);
            if (page > 0 && c.blockOnFirstLine)
                html.erase(0, html.find("<div class=\"search-result-box\""));
            site_.AddListPage(city.toStdString(), int(page) + 1, html);
        }
        for (const auto& agency : agencies)
            if (!agency.code.empty())
                site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
        site_.SetIgnorePageParameter(c.siteIgnoresPage);
        job_.targets = {Target(13, city, "東京都 - 港区")};
        server_.ClearRequests();
        Run(std::make_unique<StopAtPagePauser>(job_.settings.listPauseMs, c.stopAtListPage,
                                               [this] { worker_->requestInterruption(); }));

        QStringList pagesAsked;
        for (const QString& target : Targets()) {
            const QString list = "/search/zentaku/agent/area/13" + kList + city;
            if (target.startsWith(list)) pagesAsked << target.mid(list.size());
        }
        EXPECT_EQ(pagesAsked, c.pagesAsked);

        const QList<QByteArray> lines = CsvLines(ReadFile(outputPath_));
        ASSERT_EQ(lines.size(), c.records + 1);
        for (int i = 1; i <= c.records; ++i) {
            const testing::Site1TestAgency& agency = agencies[size_t(i - 1)];
            if (agency.code.empty()) {
                // A block without a link names the page it was on.
                const int page = (i - 1) / 100 + 1;
                EXPECT_TRUE(lines[i].endsWith(
                    QStringLiteral("m_adr[]=%1&page=%2\",").arg(city).arg(page).toLatin1()))
                    << lines[i].toStdString();
            } else {
                EXPECT_TRUE(lines[i].startsWith("\"" + QByteArray(agency.code.c_str()) + "\""))
                    << i;
            }
        }
        EXPECT_EQ(
            recorder_->statuses.last(),
            QStringLiteral("東京都 - 港区 : %1/%2件 取得中...").arg(c.records).arg(c.announced));
    }
}

// Each request but the first waits the pause of the page before it, counted from that page's
// answer, so that the run's work on the page passes within the pause; the last page is followed
// by no pause.
TEST_F(WorkerThreadTest, EachRequestWaitsThePauseAfterTheAnswerBeforeIt) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区")};
    job_.settings.landingPauseMs = 30;
    job_.settings.listPauseMs = 20;
    job_.settings.detailPauseMs = 10;
    // Slow work on each result block, on the worker's thread, after its page's answer came.
    constexpr auto kWork = std::chrono::milliseconds(50);
    slowStatus_ = kWork;
    std::vector<TimelinePauser::Wait> pauses;
    Run(std::make_unique<TimelinePauser>(server_, &pauses));

    // landing, list, 2 details; landing, list, 1 detail.
    ASSERT_EQ(server_.Requests().size(), 7u);
    std::vector<int> lengths;
    for (size_t i = 0; i < pauses.size(); ++i) {
        SCOPED_TRACE(i);
        const TimelinePauser::Wait& pause = pauses[i];
        lengths.push_back(pause.ms);
        EXPECT_EQ(pause.requestsBefore, i + 1);
        ASSERT_TRUE(pause.since.has_value());
        EXPECT_LE(*pause.since, pause.asked);
    }
    ASSERT_EQ(lengths, std::vector<int>({30, 20, 10, 10, 30, 20}));
    // After a detail page the work on it came between its answer and the pause.
    for (size_t i : {2, 3}) EXPECT_GE(pauses[i].asked - *pauses[i].since, kWork) << i;
    EXPECT_EQ(ReadFile(outputPath_), Expected("expected-tokyo.csv"));
}

TEST_F(WorkerThreadTest, CancelKeepsTheLinesWrittenSoFar) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区")};
    // The user confirms the cancel while the second record is shown.
    stopAtStatus_ = QStringLiteral("2/3");
    Run();

    const QList<QByteArray> expected = CsvLines(Expected("expected-tokyo.csv"));
    EXPECT_EQ(CsvLines(ReadFile(outputPath_)), expected.mid(0, 3));
    EXPECT_TRUE(ReadFile(outputPath_).endsWith("\r\n"));
    EXPECT_EQ(recorder_->events.last(), QStringLiteral("Finished"));
    EXPECT_FALSE(recorder_->events.contains(QStringLiteral("TargetStarted 1")));
    EXPECT_EQ(recorder_->Summary().recordsWritten, 2);
    EXPECT_EQ(recorder_->statuses.last(), QStringLiteral("東京都 - 千代田区 : 2/3件 取得中..."));
}

TEST_F(WorkerThreadTest, ReportsASiteThatNeverAnswered) {
    struct Case {
        const char* name;
        std::string origin;
        bool nothingArrived;
    };
    const Case cases[] = {
        {"nothing listens", "https://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()),
         true},
        {"answers, but only error pages", server_.Origin() + "/missing", false},
    };
    job_.targets = {Target(13, "13101", "東京都 - 千代田区")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_.settings.sites[Site1Profile::kOriginKey] = QString::fromStdString(c.origin);
        Run();
        EXPECT_EQ(recorder_->Summary().NothingArrived(), c.nothingArrived);
        EXPECT_EQ(recorder_->Summary().recordsWritten, 0);
        ASSERT_EQ(recorder_->pages.size(), 1);
        EXPECT_EQ(recorder_->pages[0].arrived, !c.nothingArrived);
        EXPECT_EQ(CsvLines(ReadFile(outputPath_)).size(), 1);
    }
}

// As with XDG_CACHE_HOME pointing at a file: no page goes through the work folder, so none is
// lost.
TEST_F(WorkerThreadTest, AWorkFolderThatCannotBeWrittenLosesNoPage) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区")};
    workDir_ = dir_.filePath("a-file");
    QFile file(workDir_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Run();
    EXPECT_EQ(ReadFile(outputPath_), Expected("expected-tokyo.csv"));
    EXPECT_EQ(recorder_->Summary().gaps, 0);
}

TEST_F(WorkerThreadTest, AnUnexpectedErrorStillEndsTheRun) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区")};
    Run(nullptr,
        std::make_unique<ThrowingFetcher>(Site1Profile::CaFile(job_.settings), "m_adr[]=13102"));

    EXPECT_EQ(recorder_->Summary().error, QStringLiteral("disk on fire"));
    EXPECT_EQ(recorder_->events.last(), QStringLiteral("Finished"));
    // The lines of the first municipality are in a closed, complete file.
    EXPECT_EQ(CsvLines(ReadFile(outputPath_)), CsvLines(Expected("expected-tokyo.csv")).mid(0, 4));
}

testing::HttpsReply Failure(int status,
                            std::vector<std::pair<std::string, std::string>> headers = {},
                            long cutAfter = -1) {
    testing::HttpsReply reply;
    reply.status = status;
    reply.body = std::string(2000, 'x');
    reply.headers = std::move(headers);
    reply.cutAfter = cutAfter;
    return reply;
}

struct RetryCase {
    const char* name;
    std::string failingPart;  // of the request target
    int failures;
    testing::HttpsReply failure;
    int retryPauseMs;
    std::vector<int> waits;  // before each retry
    int tries;               // of the failing page
    long finalStatus;
    bool gap;
    QString reason;  // of the gap, at its start
};

// A page that does not come is tried again as long as that may help, then read or reported.
TEST_F(WorkerThreadTest, RetriesAPageThatDidNotComeAsLongAsThatMayHelp) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    const std::string list = "m_adr[]=13101";
    const std::string detail = "/agent/13101000001";
    const RetryCase cases[] = {
        {"busy twice, with Retry-After",
         list,
         2,
         Failure(503, {{"Retry-After", "7"}}),
         100,
         {7000, 7000},
         3,
         200,
         false,
         ""},
        {"too many requests once", list, 1, Failure(429), 100, {100}, 2, 200, false, ""},
        {"connection cut once", list, 1, Failure(200, {}, 100), 100, {100}, 2, 200, false, ""},
        {"detail page gateway errors", detail, 2, Failure(502), 100, {100, 200}, 3, 200, false, ""},
        {"lasting server error",
         list,
         99,
         Failure(500),
         1000,
         {1000, 2000, 4000},
         4,
         500,
         true,
         "HTTP 500"},
        {"missing page is no passing error",
         detail,
         99,
         Failure(404),
         100,
         {},
         1,
         404,
         true,
         "HTTP 404"},
    };
    job_.targets = {Target(13, "13101", "東京都 - 千代田区")};
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        site_.FailFirst(c.failingPart, c.failures, c.failure);
        job_.settings.retryPauseMs = c.retryPauseMs;
        std::vector<int> waits;
        Run(std::make_unique<RecordingPauser>(&waits));
        EXPECT_EQ(waits, c.waits);

        const QString url = QString::fromStdString(c.failingPart);
        const auto page = std::find_if(recorder_->pages.begin(), recorder_->pages.end(),
                                       [&](const PageResult& p) { return p.url.contains(url); });
        ASSERT_NE(page, recorder_->pages.end());
        EXPECT_EQ(page->tries, c.tries);
        EXPECT_EQ(page->httpStatus, c.finalStatus);
        EXPECT_EQ(page->IsGap(), c.gap);
        EXPECT_EQ(page->reason.left(c.reason.size()), c.reason);
        EXPECT_EQ(page->reason.isEmpty(), c.reason.isEmpty()) << page->reason.toStdString();
        // A gap tried more than once says how often and how long.
        if (c.gap && c.tries > 1) {
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral(" \\(%1 回試行、\\d+ 秒\\)$").arg(c.tries))
                    .match(page->reason)
                    .hasMatch())
                << page->reason.toStdString();
        }
        // Each wait is told as it begins, with why the page is tried again.
        ASSERT_EQ(recorder_->retries.size(), qsizetype(c.waits.size()));
        for (int i = 0; i < recorder_->retries.size(); ++i) {
            const PageRetry& retry = recorder_->retries[i];
            EXPECT_EQ(retry.url, page->url);
            EXPECT_EQ(retry.retry, i + 1);
            EXPECT_EQ(retry.retries, job_.settings.retries);
            EXPECT_EQ(retry.waitMs, c.waits[size_t(i)]);
            EXPECT_FALSE(retry.reason.isEmpty());
        }
        EXPECT_EQ(recorder_->Summary().gaps, c.gap ? 1 : 0);
        // Only the final answer is read: the records are those of the page as it came at last.
        const QList<QByteArray> lines = CsvLines(ReadFile(outputPath_));
        if (!c.gap) {
            EXPECT_EQ(lines, CsvLines(Expected("expected-tokyo.csv")).mid(0, 4));
        }
    }
}

TEST_F(WorkerThreadTest, ASiteThatStopsAnsweringEndsTheRun) {
    job_.settings.retries = 1;
    job_.settings.stopAfterFailures = 2;
    site_.FailFirst("/list", 99, Failure(503));
    job_.targets = {Target(13, "13101", "東京都 - 千代田区"),
                    Target(13, "13102", "東京都 - 中央区"), Target(13, "13103", "東京都 - 港区")};
    std::vector<int> waits;
    Run(std::make_unique<RecordingPauser>(&waits));
    EXPECT_EQ(recorder_->Summary().failuresInARow, 2);
    EXPECT_EQ(recorder_->Summary().gaps, 2);
    EXPECT_FALSE(recorder_->events.contains(QStringLiteral("TargetStarted 2")));
    for (const QString& target : Targets()) EXPECT_FALSE(target.contains("13103"));
    // The lines so far stay: here only the header.
    EXPECT_EQ(CsvLines(ReadFile(outputPath_)).size(), 1);
}

TEST_F(WorkerThreadTest, AStopAbandonsAStalledTransferAndReportsNothingOfIt) {
    testing::HttpsReply stall = Failure(200);
    stall.stallMs = 60000;
    site_.FailFirst("m_adr[]=13101", 1, stall);
    job_.targets = {Target(13, "13101", "東京都 - 千代田区")};
    Begin();
    ASSERT_TRUE(testing::WaitUntil([this] {
        for (const QString& target : Targets())
            if (target.contains("m_adr")) return true;
        return false;
    }));
    worker_->requestInterruption();
    // Well before the site's 60 s stall, or the time-out of a transfer that moves nothing.
    ASSERT_TRUE(testing::WaitUntil([this] { return recorder_->IsFinished(); }, 15000));
    EXPECT_TRUE(recorder_->pages.isEmpty());
    EXPECT_EQ(recorder_->Summary().gaps, 0);
    EXPECT_TRUE(recorder_->statuses.isEmpty());
    EXPECT_EQ(CsvLines(ReadFile(outputPath_)).size(), 1);
    ASSERT_TRUE(testing::WaitUntil([this] { return worker_.isNull(); }));
}

}  // namespace
}  // namespace orvel
