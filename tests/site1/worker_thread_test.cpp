#include "site1/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <map>
#include <numeric>

#include "area/area_database.h"
#include "common/page_fetcher.h"
#include "common/pauser.h"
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

// The main thread's side of a run: records every step and checks where it runs.
class FakeSite1Host : public Site1Host {
  public:
    std::map<QString, QStringList> cities;
    QString failLookupOf;  // a lookup of this key throws as the database would
    std::function<void(const QString&)> onStatus;
    Site1Shared* shared = nullptr;

    QStringList calls;
    QStringList statuses;
    bool finished = false;
    bool runningAtFinal = true;
    int recordsAtFinal = -1;
    bool offMainThread = false;

    void ResetProgress(int areaCount) override {
        Note(QStringLiteral("ResetProgress %1").arg(areaCount));
    }
    QStringList LookupCities(const QString& areaKey) override {
        Note(QStringLiteral("LookupCities ") + areaKey);
        if (areaKey == failLookupOf) throw DatabaseError{QStringLiteral("database is locked")};
        const auto it = cities.find(areaKey);
        return it == cities.end() ? QStringList() : it->second;
    }
    void StepProgress() override { Note(QStringLiteral("StepProgress")); }
    void ShowCrawlStatus(const QString& text) override {
        Note(QStringLiteral("Status"));
        statuses << text;
        if (onStatus) onStatus(text);
    }
    void FinalNotification() override {
        Note(QStringLiteral("Final"));
        runningAtFinal = shared->workerRunning;
        recordsAtFinal = shared->recordsWritten;
        finished = true;
    }

  private:
    void Note(const QString& call) {
        calls << call;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
    }
};

SelectionSnapshot PrefectureSelection(QList<SelectionSnapshot::Item> prefectures) {
    SelectionSnapshot selection;
    selection.areaIndex = 0;
    selection.areaText = QStringLiteral("（全都道府県）");
    selection.checked = std::move(prefectures);
    return selection;
}

SelectionSnapshot MunicipalitySelection(int prefectureCode, const QString& prefecture,
                                        QList<SelectionSnapshot::Item> municipalities) {
    SelectionSnapshot selection;
    selection.areaIndex = prefectureCode;
    selection.areaText = prefecture;
    selection.checked = std::move(municipalities);
    return selection;
}

// Pauses without sleeping; asks the worker to stop during the pause after the n-th list page,
// that is while that page has arrived but is not yet read.
class StopAtListPagePauser : public Pauser {
  public:
    StopAtListPagePauser(int listPauseMs, int page, std::function<void()> stop)
        : listPauseMs_(listPauseMs), page_(page), stop_(std::move(stop)) {}
    void Pause(int ms) override {
        if (ms == listPauseMs_ && ++listPages_ == page_) stop_();
    }

  private:
    int listPauseMs_;
    int page_;
    std::function<void()> stop_;
    int listPages_ = 0;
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
        job_.settings.site1Origin = QString::fromStdString(server_.Origin());
        job_.settings.caFile = QString::fromStdString(testing::TestCertificate("ca.pem"));
        job_.settings.landingPauseMs = 0;
        job_.settings.listPauseMs = 0;
        job_.settings.detailPauseMs = 0;
        job_.outputPath = dir_.filePath("out.csv");
        job_.scratchPath = dir_.filePath("db/tmp.dat");
        host_.shared = &shared_;
    }

    // Runs the worker to its final notification, with this thread as the main thread.
    void Run(bool freeOnTerminate = false, std::unique_ptr<Pauser> pauser = nullptr) {
        worker_ = pauser ? new TMyThread(job_, &shared_, &host_, nullptr, std::move(pauser))
                         : new TMyThread(job_, &shared_, &host_);
        worker_->SetFreeOnTerminate(freeOnTerminate);
        worker_->start();
        ASSERT_TRUE(testing::WaitUntil([this] { return host_.finished; }, 60000));
        if (!freeOnTerminate) {
            worker_->wait();
            delete worker_;
        }
    }

    QByteArray Expected(const QString& name) const {
        QByteArray bytes = ReadFile(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/") + name);
        return bytes.replace("{ORIGIN}", server_.Origin().c_str());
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
    Site1Job job_;
    Site1Shared shared_;
    FakeSite1Host host_;
    QPointer<TMyThread> worker_;
};

const QString kList = QStringLiteral("/list?limit=100&orderby=addr_sort&m_adr[]=");

struct ModeCase {
    const char* name;
    SelectionSnapshot selection;
    std::map<QString, QStringList> cities;
    QStringList calls;
};

TEST_F(WorkerThreadTest, CollectsTheSelectionIntoTheExpectedFile) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    const QStringList crawlCalls{"Status", "Status", "Status", "Status"};
    const ModeCase cases[] = {
        {"prefecture mode",
         PrefectureSelection({{12, "東京都"}}),
         {{"13", {"13101,千代田区", "13102,中央区"}}},
         QStringList{"ResetProgress 1", "LookupCities 13", "StepProgress"} + crawlCalls +
             QStringList{"Final"}},
        {"municipality mode",
         MunicipalitySelection(13, "東京都", {{0, "千代田区"}, {1, "中央区"}}),
         {{"千代田区", {"13101,千代田区"}}, {"中央区", {"13102,中央区"}}},
         {"ResetProgress 2", "LookupCities 千代田区", "StepProgress", "Status", "Status", "Status",
          "LookupCities 中央区", "StepProgress", "Status", "Final"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        host_ = FakeSite1Host();
        host_.shared = &shared_;
        host_.cities = c.cities;
        job_.selection = c.selection;
        server_.ClearRequests();
        Run();

        EXPECT_EQ(ReadFile(job_.outputPath), Expected("expected-tokyo.csv"));
        EXPECT_EQ(host_.calls, c.calls);
        EXPECT_EQ(host_.statuses, QStringList({"東京都 - 千代田区 : 1/3件 取得中...",
                                               "東京都 - 千代田区 : 2/3件 取得中...",
                                               "東京都 - 千代田区 : 3/3件 取得中...",
                                               "東京都 - 中央区 : 1/1件 取得中..."}));
        EXPECT_FALSE(host_.offMainThread);
        EXPECT_FALSE(host_.runningAtFinal);
        EXPECT_EQ(host_.recordsAtFinal, 1);
        EXPECT_FALSE(QFile::exists(job_.scratchPath));

        const QString area = QStringLiteral("/search/zentaku/agent/area/13");
        EXPECT_EQ(Targets(),
                  QStringList({area, area + kList + "13101", "/search/zentaku/agent/13101000001",
                               "/search/zentaku/agent/13101000003", area, area + kList + "13102",
                               "/search/zentaku/agent/13102000007"}));
        for (const testing::HttpsRequest& request : server_.Requests()) {
            if (request.path.find("/area/13") == std::string::npos) continue;
            if (request.path.find("/list") == std::string::npos) continue;
            EXPECT_EQ(request.Header("Cookie"),
                      std::string(Site1FakeSite::kCookieName) + "=" + Site1FakeSite::kCookieValue);
        }
    }
}

TEST_F(WorkerThreadTest, MunicipalityWithoutResultsShowsZeroAndWritesOnlyTheHeader) {
    job_.selection = PrefectureSelection({{0, "北海道"}});
    host_.cities = {{"1", {"01101,札幌市中央区"}}};
    Run();
    EXPECT_EQ(Targets(), QStringList({"/search/zentaku/agent/area/01",
                                      "/search/zentaku/agent/area/01" + kList + "01101"}));
    EXPECT_EQ(host_.statuses, QStringList{"北海道 - 札幌市中央区 : 0/0件 取得中..."});
    EXPECT_EQ(CsvLines(ReadFile(job_.outputPath)).size(), 1);
    EXPECT_EQ(host_.recordsAtFinal, 0);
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
    job_.selection = MunicipalitySelection(13, "東京都", {{2, "港区"}});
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
        host_ = FakeSite1Host();
        host_.shared = &shared_;
        host_.cities = {{"港区", {city + ",港区"}}};
        server_.ClearRequests();
        Run(false,
            std::make_unique<StopAtListPagePauser>(job_.settings.listPauseMs, c.stopAtListPage,
                                                   [this] { worker_->Terminate(); }));

        QStringList pagesAsked;
        for (const QString& target : Targets()) {
            const QString list = "/search/zentaku/agent/area/13" + kList + city;
            if (target.startsWith(list)) pagesAsked << target.mid(list.size());
        }
        EXPECT_EQ(pagesAsked, c.pagesAsked);

        const QList<QByteArray> lines = CsvLines(ReadFile(job_.outputPath));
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
            host_.statuses.last(),
            QStringLiteral("東京都 - 港区 : %1/%2件 取得中...").arg(c.records).arg(c.announced));
    }
}

TEST_F(WorkerThreadTest, CancelKeepsTheLinesWrittenSoFar) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.selection = MunicipalitySelection(13, "東京都", {{0, "千代田区"}, {1, "中央区"}});
    host_.cities = {{"千代田区", {"13101,千代田区"}}, {"中央区", {"13102,中央区"}}};
    // The user confirms the cancel while the second record is shown.
    host_.onStatus = [this](const QString& text) {
        if (text.contains(QStringLiteral("2/3"))) worker_->Terminate();
    };
    Run();

    const QList<QByteArray> expected = CsvLines(Expected("expected-tokyo.csv"));
    EXPECT_EQ(CsvLines(ReadFile(job_.outputPath)), expected.mid(0, 3));
    EXPECT_TRUE(ReadFile(job_.outputPath).endsWith("\r\n"));
    EXPECT_EQ(host_.calls.last(), QStringLiteral("Final"));
    EXPECT_FALSE(host_.calls.contains(QStringLiteral("LookupCities 中央区")));
    EXPECT_FALSE(host_.runningAtFinal);
    EXPECT_EQ(host_.recordsAtFinal, 1);
    EXPECT_FALSE(QFile::exists(job_.scratchPath));
}

TEST_F(WorkerThreadTest, ReportsASiteThatNeverAnswered) {
    struct Case {
        const char* name;
        std::string origin;
        int records;
    };
    const Case cases[] = {
        {"nothing listens", "https://127.0.0.1:" + std::to_string(testing::UnusedLocalPort()), 9},
        {"answers, but only error pages", server_.Origin() + "/missing", 0},
    };
    job_.selection = MunicipalitySelection(13, "東京都", {{0, "千代田区"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_ = FakeSite1Host();
        host_.shared = &shared_;
        host_.cities = {{"千代田区", {"13101,千代田区"}}};
        job_.settings.site1Origin = QString::fromStdString(c.origin);
        Run();
        EXPECT_EQ(host_.recordsAtFinal, c.records);
        EXPECT_EQ(shared_.recordsWritten, c.records);
        EXPECT_EQ(CsvLines(ReadFile(job_.outputPath)).size(), 1);
    }
}

TEST_F(WorkerThreadTest, OutputFileThatCannotBeCreatedEndsTheRunAtOnce) {
    job_.selection = MunicipalitySelection(13, "東京都", {{0, "千代田区"}});
    host_.cities = {{"千代田区", {"13101,千代田区"}}};
    job_.outputPath = dir_.filePath("no-such-folder/out.csv");
    Run();
    EXPECT_TRUE(shared_.outputError.contains(job_.outputPath)) << shared_.outputError.toStdString();
    EXPECT_EQ(host_.calls, QStringList{"Final"});
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_FALSE(host_.runningAtFinal);
    EXPECT_EQ(host_.recordsAtFinal, 0);
}

TEST_F(WorkerThreadTest, ErrorOnTheMainThreadStillEndsTheRun) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    job_.selection = MunicipalitySelection(13, "東京都", {{0, "千代田区"}, {1, "中央区"}});
    host_.cities = {{"千代田区", {"13101,千代田区"}}};
    host_.failLookupOf = QStringLiteral("中央区");
    Run(/*freeOnTerminate=*/true);

    EXPECT_EQ(shared_.crawlError, QStringLiteral("database is locked"));
    EXPECT_EQ(host_.calls.last(), QStringLiteral("Final"));
    EXPECT_FALSE(host_.runningAtFinal);
    EXPECT_FALSE(QFile::exists(job_.scratchPath));
    // The lines of the first municipality are in a closed, complete file.
    EXPECT_EQ(CsvLines(ReadFile(job_.outputPath)),
              CsvLines(Expected("expected-tokyo.csv")).mid(0, 4));
    // The thread object deletes itself once it has ended.
    EXPECT_TRUE(testing::WaitUntil([this] { return worker_.isNull(); }));
}

}  // namespace
}  // namespace orvel
