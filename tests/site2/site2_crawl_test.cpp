// The site-2 crawl's state machine, driven by a fake browser and a fake run controller.
#include "site2/site2_crawl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "common/qstring_printer.h"
#include "run/run_result.h"
#include "site2/browser.h"
#include "support/event_wait.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

using enum RunResult;

using testing::Site2Agency;
using testing::WaitUntil;

const QString kPageScript = QStringLiteral("encodeURI(document.documentElement.outerHTML)");

using Failure = NavigationOutcome::Failure;

NavigationOutcome Status(int status) {
    NavigationOutcome outcome;
    outcome.httpStatus = status;
    return outcome;
}

NavigationOutcome Failed(Failure failure, int code, const char* text) {
    NavigationOutcome outcome;
    outcome.failure = failure;
    outcome.errorCode = code;
    outcome.errorText = QString::fromLatin1(text);
    return outcome;
}

const NavigationOutcome kRefused = Failed(Failure::Connection, -102, "net::ERR_CONNECTION_REFUSED");

class FakeBrowser : public Browser {
  public:
    void Navigate(const QString& url) override { navigated.append(url); }
    void RunScript(const QString& script) override { scripts.append(script); }
    void Stop() override {
        ++stops;
        // A report of the stopped navigation that slips through at once.
        if (reportOnStop) emit NavigationCompleted(Status(200));
    }

    // A page that came, or a site that refused the connection.
    void Complete(bool failed = false) {
        emit NavigationCompleted(failed ? kRefused : Status(200));
    }
    void Complete(const NavigationOutcome& outcome) { emit NavigationCompleted(outcome); }
    void Answer(const QString& json) { emit ScriptCompleted(json); }

    QStringList navigated;
    QStringList scripts;
    int stops = 0;
    bool reportOnStop = false;
};

// Hears the crawl as the run controller does: the end closes the file and marks the crawl
// ended, and is recorded as the result the controller would give it.
class FakeEvents : public CrawlEvents {
  public:
    void TargetStarted(int) override { ++steps; }
    void StatusChanged(const QString& text) override {
        statuses.append(text);
        if (onStatus) onStatus();
    }
    void RecordWritten() override { ++recordsWritten; }
    void PageDone(const PageResult& page) override { pages.append(page); }
    void Finished(const CrawlSummary& summary) override {
        FinishRun(summary.stopped            ? runResult
                  : summary.NothingArrived() ? rrSiteUnreachable
                                             : rrNone);
    }
    void FinishRun(RunResult code) {
        finished.append(code);
        out->Close();
        crawl->MarkEnded();
    }

    // The second confirmed press of the cancel button.
    void SecondConfirmedCancel(Browser& browser) {
        runResult = rrCancelled;
        browser.Stop();
        FinishRun(rrCancelled);
    }

    RunResult runResult = rrNone;
    int steps = 0;
    int recordsWritten = 0;
    QStringList statuses;
    QList<PageResult> pages;
    QList<RunResult> finished;
    std::function<void()> onStatus;
    CsvOutput* out = nullptr;
    Site2Crawl* crawl = nullptr;
};

Site2Agency Agency(const QString& code, const QString& name) {
    Site2Agency a;
    a.kai_nm = name;
    a.kai_no = code;
    a.tel1 = QStringLiteral("03-0000-") + code;
    a.features[0] = true;
    return a;
}

// The script's value for a page that carries this JSON, its quotes escaped.
QString ScriptResultOf(const QString& json) {
    QString escaped = json;
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return testing::Site2ScriptResult(QStringLiteral("<html><head></head><body><div id=\"app\">") +
                                      escaped + QStringLiteral("</div></body></html>"));
}

QString AgencyPage(const QList<Site2Agency>& agencies) {
    return ScriptResultOf(testing::Site2AgencyJson(agencies));
}

class Site2CrawlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(out_.Create(dir_.filePath("out.csv"), nullptr));
        out_.WriteCsvLine(kSite2Header);
        host_.out = &out_;
        host_.crawl = &crawl_;
        settings_.site2Origin = QStringLiteral("https://s2.example");
        settings_.targetPauseMs = 30;
    }

    void Start(const QList<CrawlTarget>& targets, const QString& debugDir = QString()) {
        crawl_.Start(settings_, targets, &out_, debugDir.isEmpty() ? dir_.path() : debugDir, &host_,
                     [this] { return host_.runResult != rrNone; });
    }

    // Lets the pause before the next target run out.
    bool WaitForNavigation(int count) {
        return WaitUntil([&] { return browser_.navigated.size() >= count; });
    }

    QStringList FileLines() {
        QFile file(dir_.filePath("out.csv"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = FromCp932(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    QByteArray DebugCopy(int n = 1) {
        QFile file(dir_.filePath(QStringLiteral("log%1.dat").arg(n)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    CsvOutput out_;
    SiteSettings settings_;
    FakeBrowser browser_;
    FakeEvents host_;
    Site2Crawl crawl_{&browser_};

    const CrawlTarget chiyoda_{13, "tokyo", "13101", "東京都千代田区", 1};
    const CrawlTarget chuo_{13, "tokyo", "13102", "東京都中央区", 2};
    const CrawlTarget minato_{13, "tokyo", "13103", "東京都港区", 3};
};

TEST_F(Site2CrawlTest, EmptyListFinishesAtOnce) {
    Start({});
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_TRUE(browser_.navigated.isEmpty());
    EXPECT_EQ(host_.steps, 0);
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
}

TEST_F(Site2CrawlTest, OneEntryIsReadWithoutPause) {
    Start({chiyoda_});
    // Navigated inside Start, before any event is handled.
    EXPECT_EQ(browser_.navigated, QStringList{"https://s2.example/agency/tokyo/area/13101"});
    EXPECT_EQ(host_.steps, 1);

    browser_.Complete();
    EXPECT_EQ(browser_.scripts, QStringList{kPageScript});
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二")}));

    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    const QStringList lines = FileLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"1\",\"一\"")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\"https://s2.example/agency/2\"")));
    EXPECT_EQ(host_.recordsWritten, 2);
    EXPECT_EQ(host_.statuses, (QStringList{"東京都千代田区 : 1/2件 取得中...",
                                           "東京都千代田区 : 2/2件 取得中..."}));
}

TEST_F(Site2CrawlTest, PausesBetweenTargetsWithoutBlocking) {
    Start({chiyoda_, chuo_});
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    // The next target is opened (progress stepped) but not navigated until the pause is over.
    EXPECT_EQ(host_.steps, 2);
    EXPECT_EQ(browser_.navigated.size(), 1);
    ASSERT_TRUE(WaitForNavigation(2));
    EXPECT_EQ(browser_.navigated[1], QStringLiteral("https://s2.example/agency/tokyo/area/13102"));

    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("5", "五")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(FileLines().size(), 3);
    EXPECT_EQ(host_.statuses.last(), QStringLiteral("東京都中央区 : 1/1件 取得中..."));
}

TEST_F(Site2CrawlTest, StartPageNavigationRunsNoScript) {
    browser_.Complete();  // before any run
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_TRUE(host_.finished.isEmpty());
}

TEST_F(Site2CrawlTest, CancelWhileNavigationPendingEndsWithoutReading) {
    Start({chiyoda_, chuo_});
    host_.runResult = rrCancelled;
    browser_.Complete();
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

TEST_F(Site2CrawlTest, CancelWhileScriptPendingReadsNothingAndEndsAtNextNavigation) {
    Start({chiyoda_, chuo_, minato_});
    browser_.Complete();
    host_.runResult = rrCancelled;
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
    EXPECT_TRUE(host_.finished.isEmpty());
    // The next entry is still opened; its navigation ends the run.
    ASSERT_TRUE(WaitForNavigation(2));
    browser_.Complete();
    EXPECT_EQ(browser_.scripts.size(), 1);
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_EQ(browser_.navigated.size(), 2);
}

TEST_F(Site2CrawlTest, CancelWhileLastScriptPendingEndsAtOnce) {
    Start({chiyoda_});
    browser_.Complete();
    host_.runResult = rrCloseRequested;
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCloseRequested});
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
}

TEST_F(Site2CrawlTest, SecondConfirmedCancelDuringPauseOpensNothingMore) {
    Start({chiyoda_, chuo_});
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    host_.SecondConfirmedCancel(browser_);
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    // Long enough for the pause to have run out, had it still been running.
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigated.size(), 1);
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("2", "二")}));
    EXPECT_EQ(browser_.scripts.size(), 1);
    EXPECT_EQ(host_.finished.size(), 1);
    EXPECT_EQ(FileLines().size(), 2);
}

TEST_F(Site2CrawlTest, SecondConfirmedCancelWhileLoadingIgnoresTheStoppedNavigation) {
    Start({chiyoda_, chuo_});
    host_.SecondConfirmedCancel(browser_);
    EXPECT_EQ(browser_.stops, 1);
    browser_.Complete();  // a report that the stopped navigation still delivers
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

TEST_F(Site2CrawlTest, EventsAfterTheEndChangeNothing) {
    Start({chiyoda_});
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    ASSERT_EQ(host_.finished.size(), 1);
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("2", "二")}));
    EXPECT_EQ(browser_.scripts.size(), 1);
    EXPECT_EQ(browser_.navigated.size(), 1);
    EXPECT_EQ(host_.finished.size(), 1);
    EXPECT_EQ(host_.recordsWritten, 1);
}

TEST_F(Site2CrawlTest, EndDuringExtractionStopsTheWalk) {
    // The window may handle a second confirmed cancel while it draws the status text.
    host_.onStatus = [&] {
        if (host_.finished.isEmpty()) host_.SecondConfirmedCancel(browser_);
    };
    Start({chiyoda_, chuo_});
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二"), Agency("3", "三")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_EQ(host_.recordsWritten, 1);
    EXPECT_EQ(FileLines().size(), 2);
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigated.size(), 1);
}

TEST_F(Site2CrawlTest, OverdueNavigationCountsAsAnEmptyPage) {
    settings_.navigationTimeoutMs = 20;
    settings_.targetPauseMs = 200;
    browser_.reportOnStop = true;
    Start({chiyoda_, chuo_});
    ASSERT_TRUE(WaitUntil([&] { return browser_.stops == 1; }));
    EXPECT_TRUE(browser_.scripts.isEmpty());
    // A late report of the abandoned navigation, during the pause, is not taken for a page.
    browser_.Complete();
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_TRUE(host_.finished.isEmpty());

    ASSERT_TRUE(WaitForNavigation(2));
    browser_.Complete();
    EXPECT_EQ(browser_.scripts.size(), 1);
    browser_.Answer(AgencyPage({Agency("7", "七")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(FileLines().size(), 2);
}

TEST_F(Site2CrawlTest, OverdueNavigationOfACancelledRunEndsIt) {
    settings_.navigationTimeoutMs = 20;
    Start({chiyoda_, chuo_});
    host_.runResult = rrCancelled;
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_EQ(browser_.stops, 1);
    EXPECT_EQ(browser_.navigated.size(), 1);
}

TEST_F(Site2CrawlTest, OverdueScriptResultCountsAsNull) {
    settings_.navigationTimeoutMs = 20;
    Start({chiyoda_});
    browser_.Complete();
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    browser_.Answer(AgencyPage({Agency("1", "一")}));  // too late
    EXPECT_EQ(FileLines().size(), 1);
}

struct ReachCase {
    const char* name;
    std::vector<bool> failed;     // per target
    std::vector<bool> withTotal;  // whether its page holds a total_size piece
    RunResult expected;
};

class Site2ReachTest : public Site2CrawlTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(Site2ReachTest, EndsUnreachableOnlyWhenNoPageCameThrough) {
    const ReachCase& c = GetParam();
    settings_.targetPauseMs = 0;
    QList<CrawlTarget> targets;
    for (size_t i = 0; i < c.failed.size(); ++i)
        targets.append({13, "tokyo", QStringLiteral("1310%1").arg(i + 1),
                        QStringLiteral("区%1").arg(i + 1), int(i) + 1});
    Start(targets);
    for (size_t i = 0; i < c.failed.size(); ++i) {
        ASSERT_TRUE(WaitForNavigation(int(i) + 1));
        browser_.Complete(c.failed[i]);
        browser_.Answer(c.withTotal[i] ? ScriptResultOf(QStringLiteral("{\"total_size\":0}"))
                                       : ScriptResultOf(QStringLiteral("error page")));
    }
    EXPECT_EQ(host_.finished, QList<RunResult>{c.expected});
    // Every target page is reported, with whether it came through.
    ASSERT_EQ(host_.pages.size(), qsizetype(c.failed.size()));
    for (size_t i = 0; i < c.failed.size(); ++i) {
        EXPECT_EQ(host_.pages[qsizetype(i)].kind, PageKind::Area);
        EXPECT_EQ(host_.pages[qsizetype(i)].arrived, !c.failed[i] || c.withTotal[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Site2ReachTest,
    ::testing::Values(ReachCase{"AllFailed", {true, true}, {false, false}, rrSiteUnreachable},
                      ReachCase{"OneReached", {true, false}, {false, false}, rrNone},
                      ReachCase{"FailedButTotalSeen", {true, true}, {false, true}, rrNone},
                      ReachCase{"NothingFailed", {false}, {false}, rrNone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Site2CrawlTest, OverdueNavigationsAloneMeanUnreachable) {
    settings_.navigationTimeoutMs = 10;
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_});
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrSiteUnreachable});
}

TEST_F(Site2CrawlTest, CancelledRunIsNotReportedUnreachable) {
    Start({chiyoda_});
    browser_.Complete(true);
    host_.runResult = rrCancelled;
    browser_.Answer(QStringLiteral("null"));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

struct TotalCase {
    const char* name;
    const char* json;  // page data, quotes escaped on the page
    int lines;
};

class Site2TotalTest : public Site2CrawlTest, public ::testing::WithParamInterface<TotalCase> {};

TEST_P(Site2TotalTest, ExtractsOnlyWhenAPositiveTotalIsAnnounced) {
    Start({chiyoda_});
    browser_.Complete();
    browser_.Answer(ScriptResultOf(QString::fromUtf8(GetParam().json)));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(host_.recordsWritten, GetParam().lines);
}

// One agency's pieces behind the total.
#define ONE_AGENCY R"("data":[{"kai_nm":"N","x":1,"kai_no":"1","feature_1":true}]})"

INSTANTIATE_TEST_SUITE_P(
    Table, Site2TotalTest,
    ::testing::Values(TotalCase{"Positive", R"({"total_size":1,)" ONE_AGENCY, 1},
                      TotalCase{"MoreThanListed", R"({"total_size":120,)" ONE_AGENCY, 1},
                      TotalCase{"Zero", R"({"total_size":0,)" ONE_AGENCY, 0},
                      TotalCase{"Negative", R"({"total_size":-2,)" ONE_AGENCY, 0},
                      TotalCase{"NotANumber", R"({"total_size":"x",)" ONE_AGENCY, 0},
                      TotalCase{"SpacesAndBrace",
                                R"({"x":1,"total_size": 3 })"
                                R"(,"kai_no":"1","feature_1":true)",
                                1},
                      TotalCase{"ColonlessPieceSkipped",
                                R"({"total_size",)"
                                R"("total_size":1,)" ONE_AGENCY,
                                1},
                      TotalCase{"NoTotal", ONE_AGENCY, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Site2CrawlTest, NullOrEmptyResultWritesNoDebugCopyAndAdvances) {
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_});
    browser_.Complete();
    browser_.Answer(QStringLiteral("null"));
    ASSERT_TRUE(WaitForNavigation(2));
    browser_.Complete();
    browser_.Answer(QString());
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_FALSE(QFile::exists(dir_.filePath("log1.dat")));
}

TEST_F(Site2CrawlTest, DebugCopyHoldsTheLastPageInCodePage932) {
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_});
    browser_.Complete();
    browser_.Answer(testing::Site2ScriptResult(QStringLiteral("東京,a+b")));
    ASSERT_TRUE(WaitForNavigation(2));
    // The page text's opening quote makes the first piece run to the next quote.
    EXPECT_EQ(DebugCopy(), ToCp932(QStringLiteral("東京,a b\r\n")));
    browser_.Complete();
    browser_.Answer(
        ScriptResultOf(QStringLiteral("{\"total_size\":1,\"kai_no\":\"1\",\"feature_1\":true}")));
    // Replaced by the second target's page, again as number 1.
    EXPECT_EQ(DebugCopy(), ToCp932(QString::fromUtf8("<html><head></head><body><div id=\r\n"
                                                     R"(app">{\"total_size\":1)"
                                                     "\r\n"
                                                     R"(\"kai_no\":\"1\")"
                                                     "\r\n"
                                                     R"(\"feature_1\":true}</div></body></html>")"
                                                     "\r\n")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("log2.dat")));
}

TEST_F(Site2CrawlTest, UnwritableDebugCopyIsNoReasonToStop) {
    Start({chiyoda_}, dir_.filePath("missing/folder"));
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(host_.recordsWritten, 1);
}

TEST_F(Site2CrawlTest, NextRunStartsAfresh) {
    Start({chiyoda_});
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二")}));
    ASSERT_EQ(host_.finished.size(), 1);

    ASSERT_TRUE(out_.Create(dir_.filePath("out.csv"), nullptr));
    Start({chuo_});
    EXPECT_EQ(browser_.navigated.size(), 2);
    browser_.Complete();
    browser_.Answer(AgencyPage({Agency("3", "三")}));
    EXPECT_EQ(host_.finished, (QList<RunResult>{rrNone, rrNone}));
    EXPECT_EQ(host_.statuses.last(), QStringLiteral("東京都中央区 : 1/1件 取得中..."));
}

TEST_F(Site2CrawlTest, PlusInThePageReachesTheRecordAsSpace) {
    Site2Agency a = Agency("1", "一");
    a.datail_p = QStringLiteral("賃貸+売買");
    Start({chiyoda_});
    browser_.Complete();
    browser_.Answer(AgencyPage({a}));
    const QStringList lines = FileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"賃貸 売買\"")));
}

}  // namespace
}  // namespace orvel
