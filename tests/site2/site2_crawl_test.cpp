// The site-2 crawl's state machine, driven by a fake browser and a fake run controller. One
// file, as every state is reached through the same fake browser's script.
#include "site2/site2_crawl.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "common/qstring_printer.h"
#include "run/run_texts.h"
#include "site2/browser.h"
#include "site2/page_script.h"
#include "site2/site2_layout.h"
#include "site2/site2_profile.h"
#include "support/crawl_recorder.h"
#include "support/event_wait.h"
#include "support/fake_browser.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

// How the fake run controller below would end the run.
enum class RunResult { rrNone, rrCancelled, rrCloseRequested, rrSiteUnreachable };
using enum RunResult;

using testing::FakeBrowser;
using testing::Site2Agency;
using testing::WaitUntil;

using Failure = NavigationOutcome::Failure;

// Leaves the failure at its default, so an error status such as 503 still counts as a load that
// finished and Failed() is false for it. Tests that want an error page for such a status have to
// look at httpStatus as well, as the streak test does.
NavigationOutcome Status(int status) {
    NavigationOutcome outcome;
    outcome.httpStatus = status;
    return outcome;
}

// For the browser's own errors the text carries the "net::" prefix, which the reasons shown to the
// user leave out: "net::ERR_CONNECTION_REFUSED" is expected back as "ERR_CONNECTION_REFUSED".
NavigationOutcome Failed(Failure failure, int code, const char* text) {
    NavigationOutcome outcome;
    outcome.failure = failure;
    outcome.errorCode = code;
    outcome.errorText = QString::fromLatin1(text);
    return outcome;
}

const NavigationOutcome kRefused = Failed(Failure::Connection, -102, "net::ERR_CONNECTION_REFUSED");

// Takes MiB and shifts by 20 to get bytes, so 1100 becomes 1153433600. The parameters are qint64
// because the same shift on a 32-bit int would overflow from 2048 MiB on.
NavigationOutcome TooLarge(qint64 memoryMiB, qint64 limitMiB) {
    NavigationOutcome outcome;
    outcome.failure = Failure::TooLarge;
    outcome.memoryBytes = memoryMiB << 20;
    outcome.memoryLimit = limitMiB << 20;
    return outcome;
}

// Hears the crawl as the run controller does: the end closes the file and marks the crawl
// ended, and is recorded as the result the controller would give it.
class FakeEvents : public testing::CrawlRecorder {
  public:
    // A stop outranks the summary. A run cancelled before any page came through has
    // NothingArrived() true as well, and must still end as rrCancelled and not as
    // rrSiteUnreachable.
    void Finished(const CrawlSummary& summary) override {
        CrawlRecorder::Finished(summary);
        // Stopped: the result the stop asked for.
        FinishRun(runResult != rrNone        ? runResult
                  : summary.NothingArrived() ? rrSiteUnreachable
                                             : rrNone);
    }
    // Appends instead of assigning, so that a run that ends twice shows as two entries; the tests
    // compare the whole list for that reason. The output is closed here, so a test that starts a
    // second run has to create the file again first.
    void FinishRun(RunResult code) {
        finished.append(code);
        out->Close();
    }

    // A confirmed cancel or close: the crawl sees it at its next step.
    void Stop(RunResult code) {
        // Set before the crawl is told, since Finished takes the result from it. The other way
        // round, an end that came from within RequestStop would be recorded as if nobody had
        // stopped the run.
        runResult = code;
        crawl->RequestStop();
    }

    // The second confirmed press of the cancel button.
    void SecondConfirmedCancel() {
        // Abandon is expected to end the crawl without a call to Finished, so the end is recorded
        // here by hand. If the crawl did call Finished as well, finished would hold two entries
        // and the comparisons with a single rrCancelled would fail.
        runResult = rrCancelled;
        crawl->Abandon();
        FinishRun(rrCancelled);
    }

    // Stays rrNone until a test stops the run, and is not reset by a later Start.
    RunResult runResult = rrNone;
    QList<RunResult> finished;
    // Neither pointer is owned. Both are set by the fixture's SetUp and used without a check, so
    // they must be in place before a run starts or a stop is sent.
    CsvOutput* out = nullptr;
    Site2Crawl* crawl = nullptr;
};

// The phone number is built from the code, so each agency with its own code also has its own
// number: code "1" gives "03-0000-1".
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
    // Only the JSON is escaped, before the markup is put around it, so the quotes of id="app" stay
    // plain. The debug copy tests rely on the difference: their first line breaks off at the plain
    // quote after id=, while \"total_size\" keeps its backslashes.
    QString escaped = json;
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return testing::Site2ScriptResult(QStringLiteral("<html><head></head><body><div id=\"app\">") +
                                      escaped + QStringLiteral("</div></body></html>"));
}

QString AgencyPage(const QList<Site2Agency>& agencies) {
    return ScriptResultOf(testing::Site2AgencyJson(agencies));
}

// The fake browser does nothing on its own: a test moves the crawl on by calling
// CompleteNavigation for the load and then Answer for the script's result. Only what hangs on a
// timer, such as the pause, a retry wait or a time-out, needs the event loop, which WaitUntil
// runs.
class Site2CrawlTest : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running. The header is written by the fixture
    // and not by the crawl, so a run without records leaves a file of exactly one line, and
    // FileLines().size() is otherwise the number of records plus one.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(out_.Create(dir_.filePath("out.csv")));
        out_.WriteCsvLine(kSite2Header);
        host_.out = &out_;
        host_.crawl = &crawl_;
        settings_.sites[Site2Profile::kOriginKey] = QStringLiteral("https://s2.example");
        // Not zero, so that a test can see the next target opened but not yet navigated. Still
        // short enough that waiting three pauses, 90 ms, is a cheap way to show that no further
        // navigation comes.
        settings_.targetPauseMs = 30;
        // One try per target, unless a case is about the retries.
        settings_.retries = 0;
    }

    // The job takes settings_ as it stands at this call, so a test has to change a setting before
    // Start. The work folder is where the debug copy goes; by default it is the folder that
    // DebugCopy reads from.
    void Start(const QList<CrawlTarget>& targets, const QString& debugDir = QString()) {
        CrawlJob job;
        job.settings = settings_;
        job.targets = targets;
        job.output = &out_;
        job.workDir = debugDir.isEmpty() ? dir_.path() : debugDir;
        crawl_.Start(job, &host_);
    }

    // Lets the pause before the next target run out.
    bool WaitForNavigation(int count) {
        // The count is of all navigations since the fixture was made, not of the current run, so a
        // test with several runs has to add those made before.
        return WaitUntil([&] { return browser_.navigations.size() >= count; });
    }

    // The last line ends with a line break too, so the split leaves an empty piece behind it,
    // which is dropped. A file that cannot be opened gives an empty list, which no test takes for
    // a good result, as even an empty run leaves the header.
    QStringList FileLines() {
        QFile file(dir_.filePath("out.csv"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = FromCp932(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // One of the crawl's own timers ("retryWait", "overdue").
    QTimer* CrawlTimer(const char* name) { return crawl_.findChild<QTimer*>(name); }

    // Lets a running timer of the crawl run out now.
    static void Hasten(QTimer* timer) { timer->start(0); }

    // A missing file and an empty one both come back as an empty array, so tests that need the
    // file to be absent ask QFile::exists instead.
    QByteArray DebugCopy(int n = 1) {
        QFile file(dir_.filePath(QStringLiteral("log%1.dat").arg(n)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The order of these members matters. They are destroyed from last to first, so the crawl goes
    // while the browser it points to still exists, and the output goes before the temporary folder
    // that holds its file.
    QTemporaryDir dir_;
    CsvOutput out_;
    SiteSettings settings_;
    FakeBrowser browser_;
    FakeEvents host_;
    Site2Crawl crawl_{&browser_};

    // The second and third values make up the page's address, agency/tokyo/area/13101 for this
    // one, and the name heads the status text. The last value numbers the targets from 1.
    const CrawlTarget chiyoda_{13, "tokyo", "13101", "東京都千代田区", 1};
    const CrawlTarget chuo_{13, "tokyo", "13102", "東京都中央区", 2};
    const CrawlTarget minato_{13, "tokyo", "13103", "東京都港区", 3};
};

// A run without targets has no page that came through, yet it must end as rrNone: NothingArrived()
// may not be true when nothing was asked for. The end comes from within Start, as no event is
// handled before the checks.
TEST_F(Site2CrawlTest, EmptyListFinishesAtOnce) {
    Start({});
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_TRUE(browser_.navigations.isEmpty());
    EXPECT_EQ(host_.started.size(), 0);
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
}

TEST_F(Site2CrawlTest, OneEntryIsReadWithoutPause) {
    Start({chiyoda_});
    // Navigated inside Start, before any event is handled.
    EXPECT_EQ(browser_.navigations, QStringList{"https://s2.example/agency/tokyo/area/13101"});
    EXPECT_EQ(host_.started.size(), 1);

    // The script is asked for only once the load is reported, and its text depends on the page
    // limit in the settings, which is why the expected script is built from the same value.
    browser_.CompleteNavigation();
    EXPECT_EQ(browser_.scripts, QStringList{PageScript(settings_.maxPageBytes)});
    // The browser weighs the page's process against the same limit.
    EXPECT_EQ(browser_.maxPageBytes, settings_.maxPageBytes);
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二")}));

    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    const QStringList lines = FileLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\"1\",\"一\"")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\"https://s2.example/agency/2\"")));
    EXPECT_EQ(host_.recordsWritten, 2);
    // One status is told per record written, with its number and the announced total, so a page
    // with two agencies gives 1/2 and then 2/2.
    EXPECT_EQ(host_.statuses, (QStringList{"東京都千代田区 : 1/2件 取得中...",
                                           "東京都千代田区 : 2/2件 取得中..."}));
}

TEST_F(Site2CrawlTest, PausesBetweenTargetsWithoutBlocking) {
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    // The next target is opened (progress stepped) but not navigated until the pause is over.
    EXPECT_EQ(host_.started.size(), 2);
    EXPECT_EQ(browser_.navigations.size(), 1);
    // An ASSERT, because the next check reads navigations[1], which would be out of range if the
    // second navigation never came.
    ASSERT_TRUE(WaitForNavigation(2));
    EXPECT_EQ(browser_.navigations[1],
              QStringLiteral("https://s2.example/agency/tokyo/area/13102"));

    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("5", "五")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(FileLines().size(), 3);
    EXPECT_EQ(host_.statuses.last(), QStringLiteral("東京都中央区 : 1/1件 取得中..."));
}

// A pause is the least time the site is left alone: a timer that may run out early (Qt's
// coarse timers may, by up to 5%) would make it shorter. Seen over several pauses, since an
// early end depends on where in the second a timer starts.
TEST_F(Site2CrawlTest, NoPauseOrRetryWaitIsShorterThanSet) {
    using std::chrono::steady_clock;
    // Long enough for an early timer to show: 5% of 230 ms is 11.5 ms, so a coarse timer could end
    // the pause after about 218 ms, which the comparison at the end would catch.
    constexpr int kPauseMs = 230;
    settings_.targetPauseMs = kPauseMs;
    settings_.retries = 1;
    settings_.retryPauseMs = kPauseMs;
    // The same three targets are listed twice. The crawl takes each entry as a target of its own,
    // so repeats are loaded again and give more waits to measure.
    const QList<CrawlTarget> targets = {chiyoda_, chuo_, minato_, chiyoda_, chuo_, minato_};
    Start(targets);
    QList<steady_clock::duration> waits;
    for (int i = 0; i < targets.size(); ++i) {
        const int before = int(browser_.navigations.size());
        // Every other target is refused once and tried again after the retry wait.
        // Each wait is timed from before the event that starts it.
        if (i % 2 == 1) {
            const steady_clock::time_point refused = steady_clock::now();
            browser_.CompleteNavigation(true);
            ASSERT_TRUE(WaitForNavigation(before + 1));
            // Uses the time noted at the navigation itself. Reading the clock here, after
            // WaitUntil has returned, would add the delay of the waiting loop and could hide a
            // wait that was too short.
            waits.append(browser_.navigatedAt.last() - refused);
        }
        browser_.CompleteNavigation();
        const steady_clock::time_point read = steady_clock::now();
        browser_.Answer(AgencyPage({Agency(QString::number(i), QStringLiteral("一"))}));
        if (i + 1 == targets.size()) break;
        // The size is taken after Answer has returned. That works because the next target is
        // navigated from a timer and not from within Answer, so the count does not yet include it.
        ASSERT_TRUE(WaitForNavigation(int(browser_.navigations.size()) + 1));
        waits.append(browser_.navigatedAt.last() - read);
    }
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    // Three retry waits, for the targets at 1, 3 and 5, and five pauses, since none follows the
    // last of the six targets.
    ASSERT_EQ(waits.size(), 8);
    for (const steady_clock::duration wait : waits)
        EXPECT_GE(wait, std::chrono::milliseconds(kPauseMs));
}

// The crawl is attached to the browser before any run, so it can hear of loads that it did not ask
// for. Without a run it must neither send its script nor report an end.
TEST_F(Site2CrawlTest, StartPageNavigationRunsNoScript) {
    browser_.CompleteNavigation();  // before any run
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_TRUE(host_.finished.isEmpty());
}

// No event is handled between the stop and the finished load, so the report of the load must not
// lead to the script: by the time it has been handled, the run has to be over.
TEST_F(Site2CrawlTest, CancelWhileNavigationPendingEndsWithoutReading) {
    Start({chiyoda_, chuo_});
    host_.Stop(rrCancelled);
    browser_.CompleteNavigation();
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

// The browser gives no answer to the script before the end, so the stop alone has to end the run.
// The limit of one second matters: the usual time-out of 60 seconds would end the run too, but far
// too late.
TEST_F(Site2CrawlTest, CancelWhileScriptPendingReadsNothingAndEndsAtOnce) {
    Start({chiyoda_, chuo_, minato_});
    browser_.CompleteNavigation();
    host_.Stop(rrCancelled);
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }, 1000));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_GE(browser_.stops, 1);  // the page is left at once
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
    EXPECT_TRUE(host_.pages.isEmpty());
    // The condition is never true, so this only runs the event loop for 90 ms, three pauses long.
    // A pause still running would end in that time and show as a second navigation.
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigations.size(), 1);
}

TEST_F(Site2CrawlTest, CancelDuringThePauseAsksForNoFurtherPage) {
    // A pause of a minute cannot run out within the second allowed below, so an end in that time
    // can only come from the stop cutting the pause short.
    settings_.targetPauseMs = 60000;
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    host_.Stop(rrCancelled);
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }, 1000));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_EQ(browser_.navigations.size(), 1);
    // The header and the one record: what was read before the stop stays in the file.
    EXPECT_EQ(FileLines().size(), 2);
}

// The answer arrives directly after the stop, with no event in between, and would have completed
// the only target. It must still not be read, and the run ends with the result the stop asked for
// and not as a finished one.
TEST_F(Site2CrawlTest, CancelWhileLastScriptPendingEndsAtOnce) {
    Start({chiyoda_});
    browser_.CompleteNavigation();
    host_.Stop(rrCloseRequested);
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCloseRequested});
    EXPECT_EQ(FileLines(), QStringList{kSite2Header});
}

TEST_F(Site2CrawlTest, SecondConfirmedCancelDuringPauseOpensNothingMore) {
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    host_.SecondConfirmedCancel();
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    // Long enough for the pause to have run out, had it still been running.
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigations.size(), 1);
    // Reports that arrive after Abandon. Were the second load taken for a page, a second script
    // would be sent; were the answer read, a second record would be in the file.
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("2", "二")}));
    EXPECT_EQ(browser_.scripts.size(), 1);
    EXPECT_EQ(host_.finished.size(), 1);
    EXPECT_EQ(FileLines().size(), 2);
}

// Abandon has to stop the browser before it returns, as stops is checked without running the event
// loop.
TEST_F(Site2CrawlTest, SecondConfirmedCancelWhileLoadingIgnoresTheStoppedNavigation) {
    Start({chiyoda_, chuo_});
    host_.SecondConfirmedCancel();
    EXPECT_EQ(browser_.stops, 1);
    browser_.CompleteNavigation();  // a report that the stopped navigation still delivers
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

// As after a cancel, but here the run came to its normal end. The record count must stay at one
// too, since the output is already closed by then.
TEST_F(Site2CrawlTest, EventsAfterTheEndChangeNothing) {
    Start({chiyoda_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    ASSERT_EQ(host_.finished.size(), 1);
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("2", "二")}));
    EXPECT_EQ(browser_.scripts.size(), 1);
    EXPECT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(host_.finished.size(), 1);
    EXPECT_EQ(host_.recordsWritten, 1);
}

// A stop heard while a page is read (as when the run cannot write its gap report) ends the
// crawl there: the next target is never begun, so nothing is told of a target never read.
TEST_F(Site2CrawlTest, AStopDuringAPageBeginsNoFurtherTarget) {
    // The status is told from inside the reading of the page, so the stop arrives in the middle of
    // it. The check of runResult keeps a status told for a later record from stopping the run a
    // second time.
    host_.onStatus = [&] {
        if (host_.runResult == rrNone) host_.Stop(rrCancelled);
    };
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二")}));
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }, 1000));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    // Targets are numbered from 0 in these events, so this is the second one. The first has been
    // started but never finished, which is why finishedTargets is empty below.
    EXPECT_FALSE(host_.events.contains(QStringLiteral("TargetStarted 1")))
        << host_.events.join(' ').toStdString();
    EXPECT_TRUE(host_.finishedTargets.isEmpty());
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigations.size(), 1);
}

// The run is abandoned from within the crawl's own call to tell the status, and the output is
// closed when that call returns. The loop over the agencies must therefore look whether the run is
// over before it goes on. The record whose status led to the cancel is kept, and the two after it
// are not written.
TEST_F(Site2CrawlTest, EndDuringExtractionStopsTheWalk) {
    // The window may handle a second confirmed cancel while it draws the status text.
    host_.onStatus = [&] {
        if (host_.finished.isEmpty()) host_.SecondConfirmedCancel();
    };
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二"), Agency("3", "三")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_EQ(host_.recordsWritten, 1);
    EXPECT_EQ(FileLines().size(), 2);
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigations.size(), 1);
}

TEST_F(Site2CrawlTest, OverdueNavigationIsAGap) {
    settings_.navigationTimeoutMs = 20;
    // Ten times the time-out, so that the late report below still falls into the pause. Once the
    // second target is loading, the same report would be taken for that target's page.
    settings_.targetPauseMs = 200;
    browser_.reportOnStop = true;
    Start({chiyoda_, chuo_});
    ASSERT_TRUE(WaitUntil([&] { return browser_.stops >= 1; }));
    EXPECT_TRUE(browser_.scripts.isEmpty());
    ASSERT_EQ(host_.pages.size(), 1);
    EXPECT_TRUE(host_.pages[0].IsGap());
    EXPECT_EQ(host_.pages[0].reason, QStringLiteral("応答がありません (0.02 秒)"));
    // A late report of the abandoned navigation, during the pause, is not taken for a page.
    browser_.CompleteNavigation();
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_TRUE(host_.finished.isEmpty());

    // The 20 ms time-out holds for the second load too, so it is completed directly after it
    // begins. A complete page then shows that the earlier time-out left nothing behind that would
    // disturb the next target.
    ASSERT_TRUE(WaitForNavigation(2));
    browser_.CompleteNavigation();
    EXPECT_EQ(browser_.scripts.size(), 1);
    browser_.Answer(AgencyPage({Agency("7", "七")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(FileLines().size(), 2);
}

// The load is never reported, so the stop or the time-out has to end the run by itself. The
// time-out must not be treated here as the gap of a run that goes on to the second target.
TEST_F(Site2CrawlTest, OverdueNavigationOfACancelledRunEndsIt) {
    settings_.navigationTimeoutMs = 20;
    Start({chiyoda_, chuo_});
    host_.Stop(rrCancelled);
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_GE(browser_.stops, 1);
    EXPECT_EQ(browser_.navigations.size(), 1);
}

// The time-out covers the wait for the script's result as well as the load. Here the load is
// reported and only the answer stays away, and the reason is the same as for a load that never
// ends.
TEST_F(Site2CrawlTest, OverdueScriptResultIsAGap) {
    settings_.navigationTimeoutMs = 20;
    Start({chiyoda_});
    browser_.CompleteNavigation();
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    ASSERT_EQ(host_.pages.size(), 1);
    EXPECT_TRUE(host_.pages[0].IsGap());
    EXPECT_EQ(host_.pages[0].reason, QStringLiteral("応答がありません (0.02 秒)"));
    browser_.Answer(AgencyPage({Agency("1", "一")}));  // too late
    EXPECT_EQ(FileLines().size(), 1);
}

// The two lists run side by side, and the test indexes withTotal by the length of failed, so both
// need one entry for each target.
struct ReachCase {
    const char* name;
    std::vector<bool> failed;     // per target
    std::vector<bool> withTotal;  // whether its page holds a total_size piece
    RunResult expected;
};

class Site2ReachTest : public Site2CrawlTest, public ::testing::WithParamInterface<ReachCase> {};

// A failed load is still followed by the script, as the browser may hold a page all the same.
// Whether a page came through is decided by its total alone: in FailedButTotalSeen both loads
// fail, yet the second page's total makes the run end as rrNone.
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
        browser_.CompleteNavigation(c.failed[i]);
        browser_.Answer(c.withTotal[i] ? ScriptResultOf(QStringLiteral("{\"total_size\":0}"))
                                       : ScriptResultOf(QStringLiteral("error page")));
    }
    EXPECT_EQ(host_.finished, QList<RunResult>{c.expected});
    // Every target page is reported, with whether it came through.
    ASSERT_EQ(host_.pages.size(), qsizetype(c.failed.size()));
    for (size_t i = 0; i < c.failed.size(); ++i) {
        EXPECT_EQ(host_.pages[qsizetype(i)].kind, PageKind::Area);
        // A page without its total is not the list: it did not come through either.
        EXPECT_EQ(host_.pages[qsizetype(i)].arrived, c.withTotal[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Site2ReachTest,
    ::testing::Values(ReachCase{"AllFailed", {true, true}, {false, false}, rrSiteUnreachable},
                      ReachCase{"OneReached", {true, false}, {false, true}, rrNone},
                      ReachCase{"FailedButTotalSeen", {true, true}, {false, true}, rrNone},
                      ReachCase{"NothingFailed", {false}, {true}, rrNone},
                      ReachCase{
                          "NoTotalAnywhere", {false, false}, {false, false}, rrSiteUnreachable}),
    [](const auto& info) { return std::string(info.param.name); });

// No page is ever read here, so two time-outs in a row must count as nothing having arrived, just
// as failed loads do.
TEST_F(Site2CrawlTest, OverdueNavigationsAloneMeanUnreachable) {
    settings_.navigationTimeoutMs = 10;
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_});
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrSiteUnreachable});
}

TEST_F(Site2CrawlTest, CancelledRunIsNotReportedUnreachable) {
    Start({chiyoda_});
    browser_.CompleteNavigation(true);
    host_.Stop(rrCancelled);
    browser_.Answer(QStringLiteral("null"));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

// lines is the number of records expected, and a null gap means that the page must not be reported
// as a gap. Zero is such a case: no record and no gap either.
struct TotalCase {
    const char* name;
    const char* json;  // page data, quotes escaped on the page
    int lines;
    const char* gap = nullptr;  // the gap's reason: no total that can be read
};

class Site2TotalTest : public Site2CrawlTest, public ::testing::WithParamInterface<TotalCase> {};

// A total that is no count is a gap, not a municipality without agencies, and is not tried
// again (retries are off here, so a missing total is not either).
TEST_P(Site2TotalTest, ExtractsOnlyWhenAPositiveTotalIsAnnounced) {
    Start({chiyoda_});
    browser_.CompleteNavigation();
    browser_.Answer(ScriptResultOf(QString::fromUtf8(GetParam().json)));
    ASSERT_EQ(host_.pages.size(), 1);
    EXPECT_EQ(host_.pages[0].IsGap(), GetParam().gap != nullptr);
    if (GetParam().gap) {
        EXPECT_TRUE(host_.pages[0].reason.startsWith(QString::fromUtf8(GetParam().gap)))
            << host_.pages[0].reason.toStdString();
    }
    EXPECT_EQ(host_.recordsWritten, GetParam().lines);
}

// One agency's pieces behind the total.
#define ONE_AGENCY R"("data":[{"kai_nm":"N","x":1,"kai_no":"1","feature_1":true}]})"

// A total of 0 leaves even a listed agency unread, and 120 with one agency listed gives one record
// and no gap. 2147483648 is one more than the largest 32-bit int, so it must be refused and not
// wrap to a negative number. In SpacesAndBrace the value arrives as " 3 }" and has to be read as
// 3, and a piece without a colon is passed over until one with a value comes.
INSTANTIATE_TEST_SUITE_P(
    Table, Site2TotalTest,
    ::testing::Values(TotalCase{"Positive", R"({"total_size":1,)" ONE_AGENCY, 1},
                      TotalCase{"MoreThanListed", R"({"total_size":120,)" ONE_AGENCY, 1},
                      TotalCase{"Zero", R"({"total_size":0,)" ONE_AGENCY, 0},
                      TotalCase{"Negative", R"({"total_size":-2,)" ONE_AGENCY, 0,
                                "件数を読み取れませんでした: -2"},
                      TotalCase{"NotANumber", R"({"total_size":"x",)" ONE_AGENCY, 0,
                                "件数を読み取れませんでした: \"x\""},
                      TotalCase{"PastAnInt", R"({"total_size":2147483648,)" ONE_AGENCY, 0,
                                "件数を読み取れませんでした: 2147483648"},
                      TotalCase{"SpacesAndBrace",
                                R"({"x":1,"total_size": 3 })"
                                R"(,"kai_no":"1","feature_1":true)",
                                1},
                      TotalCase{"ColonlessPieceSkipped",
                                R"({"total_size",)"
                                R"("total_size":1,)" ONE_AGENCY,
                                1},
                      TotalCase{"NoTotal", ONE_AGENCY, 0,
                                "一覧を読み取れませんでした (件数がありません)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A page that is to be tried again is not reported until its last try. One page in the list
// directly after the answer, with three retries allowed, therefore shows that the first try was
// the last.
TEST_F(Site2CrawlTest, ATotalThatIsNoCountIsNotTriedAgain) {
    settings_.retries = 3;
    settings_.retryPauseMs = 0;
    Start({chiyoda_});
    browser_.CompleteNavigation();
    browser_.Answer(ScriptResultOf(QStringLiteral("{\"total_size\":\"x\"," ONE_AGENCY)));
    ASSERT_EQ(host_.pages.size(), 1);
    EXPECT_TRUE(host_.pages[0].IsGap());
    EXPECT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(host_.recordsWritten, 0);
}

// Covers both forms of an answer without a page, the text "null" and an empty string. Either one
// leaves nothing to write as a debug copy, and must still lead on to the next target or to the
// end.
TEST_F(Site2CrawlTest, NullOrEmptyResultWritesNoDebugCopyAndAdvances) {
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(QStringLiteral("null"));
    ASSERT_TRUE(WaitForNavigation(2));
    browser_.CompleteNavigation();
    browser_.Answer(QString());
    // Pages without their list: gaps, and nothing came through.
    EXPECT_EQ(host_.finished, QList<RunResult>{rrSiteUnreachable});
    EXPECT_FALSE(QFile::exists(dir_.filePath("log1.dat")));
}

TEST_F(Site2CrawlTest, DebugCopyHoldsTheGapsPageAndAtTheEndTheLastPageInCodePage932) {
    settings_.targetPauseMs = 0;
    Start({chiyoda_, chuo_, minato_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    ASSERT_TRUE(WaitForNavigation(2));
    // A page that went well is not written while the run goes on.
    EXPECT_FALSE(QFile::exists(dir_.filePath("log1.dat")));
    browser_.CompleteNavigation();
    browser_.Answer(testing::Site2ScriptResult(QStringLiteral("東京,a+b")));
    ASSERT_TRUE(WaitForNavigation(3));
    // The page without its total is a gap, and is there while the run goes on. Its opening
    // quote makes the first piece run to the next quote.
    ASSERT_EQ(host_.pages.size(), 2);
    EXPECT_TRUE(host_.pages[1].IsGap());
    // The copy holds the text as decoded: the plus has become a space. The comma lies inside the
    // quoted piece and starts no new line, unlike the commas between the pieces of the last page
    // below.
    EXPECT_EQ(DebugCopy(), ToCp932(QStringLiteral("東京,a b\r\n")));
    browser_.CompleteNavigation();
    browser_.Answer(
        ScriptResultOf(QStringLiteral("{\"total_size\":1,\"kai_no\":\"1\",\"feature_1\":true}")));
    ASSERT_EQ(host_.finished.size(), 1);
    // Replaced by the last target's page at the end, again as number 1.
    EXPECT_EQ(DebugCopy(), ToCp932(QString::fromUtf8("<html><head></head><body><div id=\r\n"
                                                     R"(app">{\"total_size\":1)"
                                                     "\r\n"
                                                     R"(\"kai_no\":\"1\")"
                                                     "\r\n"
                                                     R"(\"feature_1\":true}</div></body></html>")"
                                                     "\r\n")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("log2.dat")));
}

// However the run is ended, the last page read is written, and a gap without a page of its
// own leaves the page before it there.
TEST_F(Site2CrawlTest, DebugCopyHoldsTheLastPageReadWhenTheRunEnds) {
    const QString first = ScriptResultOf(QStringLiteral("{\"total_size\":1,\"kai_no\":\"7\"}"));
    const QByteArray firstCopy =
        ToCp932(QString::fromUtf8("<html><head></head><body><div id=\r\n"
                                  R"(app">{\"total_size\":1)"
                                  "\r\n"
                                  R"(\"kai_no\":\"7\"}</div></body></html>")"
                                  "\r\n"));
    // Each ending is called while the second target is loading, with the first page already read.
    // In the third one that load is refused and the script finds no page, so the gap has nothing
    // to write in place of the first page.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"cancel", [&] { host_.Stop(rrCancelled); }},
        {"second confirmed cancel", [&] { host_.SecondConfirmedCancel(); }},
        {"gap without a page",
         [&] {
             browser_.CompleteNavigation(kRefused);
             browser_.Answer(QStringLiteral("null"));
         }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        // The three endings share one fixture, so what the previous one left has to go: its debug
        // copy, its recorded end, and the output it closed. With the old copy still there, the
        // check that no copy exists before the end would fail.
        QFile::remove(dir_.filePath("log1.dat"));
        host_.finished.clear();
        ASSERT_TRUE(out_.Create(dir_.filePath("out.csv")));
        settings_.targetPauseMs = 0;
        const qsizetype before = browser_.navigations.size();
        Start({chiyoda_, chuo_});
        browser_.CompleteNavigation();
        browser_.Answer(first);
        // Two navigations more than before this round: the first target's and the second's. The
        // second is then left unanswered for the ending to act on.
        ASSERT_TRUE(WaitForNavigation(int(before) + 2));
        EXPECT_FALSE(QFile::exists(dir_.filePath("log1.dat")));
        end();
        ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }, 1000));
        EXPECT_EQ(DebugCopy(), firstCopy);
    }
}

// The work folder does not exist, so the debug copy cannot be written there. The run must still
// end as usual with its record counted, as the copy is only an aid.
TEST_F(Site2CrawlTest, UnwritableDebugCopyIsNoReasonToStop) {
    Start({chiyoda_}, dir_.filePath("missing/folder"));
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一")}));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrNone});
    EXPECT_EQ(host_.recordsWritten, 1);
}

TEST_F(Site2CrawlTest, NextRunStartsAfresh) {
    Start({chiyoda_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("1", "一"), Agency("2", "二")}));
    ASSERT_EQ(host_.finished.size(), 1);

    ASSERT_TRUE(out_.Create(dir_.filePath("out.csv")));
    Start({chuo_});
    // Counted directly after Start: the second run's first target is loaded at once, with no pause
    // carried over from the run before.
    EXPECT_EQ(browser_.navigations.size(), 2);
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({Agency("3", "三")}));
    EXPECT_EQ(host_.finished, (QList<RunResult>{rrNone, rrNone}));
    // The status counts from 1/1 again, so neither the number of records nor the total of the
    // first run has carried over.
    EXPECT_EQ(host_.statuses.last(), QStringLiteral("東京都中央区 : 1/1件 取得中..."));
}

// The crawl reads a plus in the script's result as a space, so a plus that stands in the page's
// own text does not reach the record either.
TEST_F(Site2CrawlTest, PlusInThePageReachesTheRecordAsSpace) {
    Site2Agency a = Agency("1", "一");
    a.datail_p = QStringLiteral("賃貸+売買");
    Start({chiyoda_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage({a}));
    const QStringList lines = FileLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"賃貸 売買\"")));
}

// One try of a target: what the browser reports, or no report before the time-out.
struct TryAnswer {
    NavigationOutcome outcome;
    bool timesOut = false;
};

TryAnswer Try(const NavigationOutcome& outcome) {
    return {outcome, false};
}

TryAnswer Http(int status) {
    return Try(Status(status));
}

// Copies kRefused when the program starts. Constants in one file are set up in the order they are
// written, so this has to stay below kRefused or it would copy an outcome not yet built.
const TryAnswer kRefusal = Try(kRefused);
// The empty outcome is never looked at: for a try that times out, the test runs the time-out down
// and does not report a load.
const TryAnswer kNoAnswer{{}, true};

// The length of tries is itself an expectation. With three retries set there can be at most four,
// and a case with fewer states that the crawl stops trying there.
struct RetryCase {
    const char* name;
    std::vector<TryAnswer> tries;  // the answers, one per try the crawl is expected to make
    bool arrived;
    int httpStatus;
    const char* reason;  // of the gap; "" when the page is no gap
    bool read = true;    // the last try leaves a page to read
};

// GoogleTest finds this overload by the argument's type and uses it wherever it prints the
// parameter. Without it, the struct would be shown as a row of raw bytes.
void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class Site2RetryTest : public Site2CrawlTest, public ::testing::WithParamInterface<RetryCase> {};

// Each turn answers one try, checks the wait that follows and cuts it short. The page may be read
// and reported only after the last try, so scripts and pages must stay empty until the loop is
// left.
TEST_P(Site2RetryTest, RetriesWhatMayPassAndReportsTheLastTry) {
    const RetryCase& c = GetParam();
    settings_.retries = 3;
    settings_.retryPauseMs = 1000;
    Start({chiyoda_, chuo_});
    const int count = int(c.tries.size());
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(browser_.navigations.size(), i + 1);
        EXPECT_EQ(browser_.navigations.last(), browser_.navigations.first());
        if (c.tries[i].timesOut) {
            Hasten(CrawlTimer("overdue"));
            ASSERT_TRUE(WaitUntil([&] { return browser_.stops >= 1; }));
            // Reset so that the next time-out is seen as a new stop. Otherwise the wait above
            // would be satisfied at once by the stop of an earlier try.
            browser_.stops = 0;
        } else {
            browser_.CompleteNavigation(c.tries[i].outcome);
        }
        if (i + 1 == count) break;
        // Only the last try is read; before each other one comes its wait, doubled each time.
        EXPECT_TRUE(browser_.scripts.isEmpty());
        EXPECT_TRUE(host_.pages.isEmpty());
        QTimer* wait = CrawlTimer("retryWait");
        ASSERT_TRUE(wait->isActive()) << "try " << i + 1;
        // The waits are 1000, 2000 and 4000 ms. They are read before Hasten, whose start(0)
        // replaces the timer's interval.
        EXPECT_EQ(wait->interval(), 1000 << i) << "before retry " << i + 1;
        // Each wait is told as it begins, with why.
        ASSERT_EQ(host_.retries.size(), i + 1);
        const PageRetry& retry = host_.retries.last();
        EXPECT_EQ(retry.kind, PageKind::Area);
        EXPECT_EQ(retry.url, browser_.navigations.first());
        EXPECT_EQ(retry.retry, i + 1);
        EXPECT_EQ(retry.retries, 3);
        EXPECT_EQ(retry.waitMs, 1000 << i);
        EXPECT_FALSE(retry.reason.isEmpty());
        Hasten(wait);
        ASSERT_TRUE(WaitForNavigation(i + 2));
    }
    EXPECT_FALSE(CrawlTimer("retryWait")->isActive());
    if (!c.read) {
        EXPECT_TRUE(browser_.scripts.isEmpty());
    } else if (!c.tries.back().timesOut) {
        EXPECT_EQ(browser_.scripts.size(), 1);
        // An error status does not make Failed() true, so a lasting 503 or a 404 is answered here
        // with a full list. Such a page has arrived and its record is written, while it is still
        // reported as a gap with its status as the reason.
        browser_.Answer(c.tries.back().outcome.Failed() ? ScriptResultOf("error page")
                                                        : AgencyPage({Agency("1", "一")}));
        EXPECT_EQ(host_.recordsWritten, c.arrived ? 1 : 0);
    }
    ASSERT_EQ(host_.pages.size(), 1);
    const PageResult& page = host_.pages[0];
    EXPECT_EQ(page.kind, PageKind::Area);
    EXPECT_EQ(page.url, QStringLiteral("https://s2.example/agency/tokyo/area/13101"));
    EXPECT_EQ(page.tries, count);
    EXPECT_EQ(page.arrived, c.arrived);
    EXPECT_EQ(page.httpStatus, c.httpStatus);
    // A gap tried more than once says how often and how long.
    const QString reason = QRegularExpression::escape(QString::fromUtf8(c.reason));
    // A page refused four times must give its reason followed by " (4 回試行、n 秒)", and a 404 on the
    // first try just "HTTP 404". The seconds are matched as any number because the test cuts the
    // waits short. The reason is escaped because its brackets would otherwise act as a group.
    const QRegularExpression expected(QStringLiteral("^%1%2$").arg(
        reason, page.IsGap() && count > 1 ? QStringLiteral(" \\(%1 回試行、\\d+ 秒\\)").arg(count)
                                          : QString()));
    EXPECT_TRUE(expected.match(page.reason).hasMatch()) << page.reason.toStdString();
    EXPECT_EQ(host_.retries.size(), count - 1);
    // The usual pause, then the next target; nothing further for this one.
    EXPECT_EQ(host_.started.size(), 2);
    EXPECT_EQ(browser_.navigations.size(), count);
    ASSERT_TRUE(WaitForNavigation(count + 1));
    EXPECT_EQ(browser_.navigations.last(),
              QStringLiteral("https://s2.example/agency/tokyo/area/13102"));
}

// The statuses 408, 429, 500, 502, 503 and 504 are tried again, 404 and 501 are not. The kind of
// failure does not settle it alone: a broken answer and a redirect loop are both Failure::Http,
// and only the first is worth another try. Different failures of one target draw on the same
// retries, as in ResetThen503ThenPage, and only the last try's status and reason are reported.
INSTANTIATE_TEST_SUITE_P(
    Table, Site2RetryTest,
    ::testing::Values(
        RetryCase{"PageAtOnce", {Http(200)}, true, 200, ""},
        RetryCase{"Status408", {Http(408), Http(200)}, true, 200, ""},
        RetryCase{"Status429", {Http(429), Http(200)}, true, 200, ""},
        RetryCase{"Status500", {Http(500), Http(200)}, true, 200, ""},
        RetryCase{"Status502", {Http(502), Http(502), Http(200)}, true, 200, ""},
        RetryCase{"Status504", {Http(504), Http(200)}, true, 200, ""},
        RetryCase{"Status503Lasting",
                  {Http(503), Http(503), Http(503), Http(503)},
                  true,
                  503,
                  "HTTP 503"},
        RetryCase{"Status404NotRetried", {Http(404)}, true, 404, "HTTP 404"},
        RetryCase{"Status501NotRetried", {Http(501)}, true, 501, "HTTP 501"},
        RetryCase{"RefusedThenPage", {kRefusal, Http(200)}, true, 200, ""},
        RetryCase{"RefusedLasting",
                  {kRefusal, kRefusal, kRefusal, kRefusal},
                  false,
                  0,
                  "接続できませんでした (ERR_CONNECTION_REFUSED)"},
        RetryCase{"ResetThen503ThenPage",
                  {Try(Failed(Failure::Connection, -101, "net::ERR_CONNECTION_RESET")), Http(503),
                   Http(200)},
                  true,
                  200,
                  ""},
        RetryCase{"DnsLasting",
                  {Try(Failed(Failure::Dns, -137, "net::ERR_NAME_RESOLUTION_FAILED")),
                   Try(Failed(Failure::Dns, -137, "net::ERR_NAME_RESOLUTION_FAILED")),
                   Try(Failed(Failure::Dns, -137, "net::ERR_NAME_RESOLUTION_FAILED")),
                   Try(Failed(Failure::Dns, -137, "net::ERR_NAME_RESOLUTION_FAILED"))},
                  false,
                  0,
                  "サーバーが見つかりません (ERR_NAME_RESOLUTION_FAILED)"},
        RetryCase{"BrokenAnswerThenPage",
                  {Try(Failed(Failure::Http, -320, "net::ERR_INVALID_RESPONSE")), Http(200)},
                  true,
                  200,
                  ""},
        RetryCase{"RedirectLoopNotRetried",
                  {Try(Failed(Failure::Http, -310, "net::ERR_TOO_MANY_REDIRECTS"))},
                  false,
                  0,
                  "ページを読み込めませんでした (ERR_TOO_MANY_REDIRECTS)"},
        RetryCase{"CertificateNotRetried",
                  {Try(Failed(Failure::Certificate, -202, "net::ERR_CERT_AUTHORITY_INVALID"))},
                  false,
                  0,
                  "サーバーの証明書を確認できませんでした (ERR_CERT_AUTHORITY_INVALID)"},
        RetryCase{"EndedPageProcessThenPage",
                  {Try(Failed(Failure::RendererEnded, 5, "crashed")), Http(200)},
                  true,
                  200,
                  ""},
        // Given up while it loaded; another try would grow as large.
        RetryCase{"TooLargeNotRetried",
                  {Try(TooLarge(1100, 1024))},
                  false,
                  0,
                  "ページが大きすぎます (読み込み中のメモリ 1100 MiB、上限 1024 MiB)",
                  false},
        RetryCase{"NoAnswerThenPage", {kNoAnswer, Http(200)}, true, 200, ""},
        RetryCase{"NoAnswerLasting",
                  {kNoAnswer, kNoAnswer, kNoAnswer, kNoAnswer},
                  false,
                  0,
                  "応答がありません (60 秒)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The target that was waiting for its retry is not reported at all: neither as a gap, since its
// tries were not used up, nor as a page. The wait of a minute shows that the end does not come
// from the timer.
TEST_F(Site2CrawlTest, StopDuringTheRetryWaitEndsTheRunWithoutWaitingItOut) {
    settings_.retries = 3;
    settings_.retryPauseMs = 60000;
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation(Status(503));
    ASSERT_TRUE(CrawlTimer("retryWait")->isActive());
    host_.Stop(rrCancelled);
    ASSERT_TRUE(WaitUntil([&] { return !host_.finished.isEmpty(); }));
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
    EXPECT_FALSE(CrawlTimer("retryWait")->isActive());
    EXPECT_EQ(browser_.navigations.size(), 1);
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_TRUE(host_.pages.isEmpty());
}

TEST_F(Site2CrawlTest, SecondConfirmedCancelDuringTheRetryWaitTriesNoMore) {
    settings_.retries = 3;
    settings_.retryPauseMs = 20;
    Start({chiyoda_});
    browser_.CompleteNavigation(kRefused);
    host_.SecondConfirmedCancel();
    // Ten times the retry wait, so a timer that Abandon had left running would have led to a
    // second navigation by now.
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(host_.finished, QList<RunResult>{rrCancelled});
}

// answers may be longer than navigated. The surplus is there to be left alone: its targets are in
// the list, and the test fails if the crawl asks for one of them.
struct StreakCase {
    const char* name;
    int stopAfterFailures;
    std::vector<NavigationOutcome> answers;  // one per target, in order
    int navigated;                           // targets asked for before the end
    int failuresInARow;                      // in the summary
    int gaps;
};

void PrintTo(const StreakCase& c, std::ostream* os) {
    *os << c.name;
}

class Site2StreakTest : public Site2CrawlTest, public ::testing::WithParamInterface<StreakCase> {};

TEST_P(Site2StreakTest, EndsWhenTheSiteStopsAnswering) {
    const StreakCase& c = GetParam();
    settings_.stopAfterFailures = c.stopAfterFailures;
    settings_.targetPauseMs = 0;
    QList<CrawlTarget> targets;
    for (size_t i = 0; i < c.answers.size(); ++i)
        targets.append({13, "tokyo", QStringLiteral("131%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                        QStringLiteral("区%1").arg(i + 1), int(i) + 1});
    Start(targets);
    for (int i = 0; i < c.navigated; ++i) {
        ASSERT_TRUE(WaitForNavigation(i + 1));
        browser_.CompleteNavigation(c.answers[i]);
        // A page that came has its (empty) list; an error page has none.
        browser_.Answer(c.answers[i].Failed() || c.answers[i].httpStatus >= 400
                            ? ScriptResultOf("error page")
                            : ScriptResultOf(QStringLiteral("{\"total_size\":0}")));
    }
    ASSERT_EQ(host_.summaries.size(), 1);
    // The summary gives the streak only when it was what ended the run. PageBreaksTheStreak
    // finishes on a refused target and ZeroNeverStops on three of them, and both expect 0 here.
    EXPECT_EQ(host_.summaries[0].failuresInARow, c.failuresInARow);
    EXPECT_EQ(host_.summaries[0].gaps, c.gaps);
    EXPECT_EQ(host_.pages.size(), c.navigated);
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(browser_.navigations.size(), c.navigated);
}

// In the first case the count goes 1 for the 503, back to 0 for the 404, then 1, 2 and 3 for the
// 503, the refusal and the 429, so the run ends after five of six targets. The 404 breaks the
// streak but is a gap all the same, which makes five gaps.
INSTANTIATE_TEST_SUITE_P(
    Table, Site2StreakTest,
    ::testing::Values(
        // A missing page is an answer: it breaks the streak like a page that came.
        StreakCase{"ThirdUnansweredInARowEndsIt",
                   3,
                   {Status(503), Status(404), Status(503), kRefused, Status(429), Status(200)},
                   5,
                   3,
                   5},
        StreakCase{"PageBreaksTheStreak",
                   2,
                   {Status(500), Status(200), Status(502), Status(200), kRefused},
                   5,
                   0,
                   3},
        StreakCase{"ZeroNeverStops", 0, {kRefused, kRefused, kRefused}, 3, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A filesystem of one page, so that the disk fills up in the middle of a target.
class TinyDisk {
  public:
    // The path is kept as bytes in the file system's encoding, for the mount now and the unmount
    // later. The error is turned into text at once, since a later call may overwrite errno.
    // Mounting can fail for lack of rights, so the caller has to ask mounted() before using the
    // folder.
    explicit TinyDisk(const QString& path) : path_(QFile::encodeName(path)) {
        QDir().mkpath(path);
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", 0, "size=4k") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~TinyDisk() {
        // Detached and not plainly unmounted, because the disk is local to the test and goes
        // before the fixture's output does. If an ASSERT ends the test early, the file may still
        // be open, and a plain unmount would then fail as busy.
        if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string error() const { return error_; }

  private:
    QByteArray path_;
    bool mounted_ = false;
    std::string error_;
};

TEST_F(Site2CrawlTest, FailedWriteEndsTheCrawlAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
    TinyDisk disk(dir_.filePath("disk"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error();
    const QString path = dir_.filePath("disk/out.csv");
    // Moves the output from the file made in SetUp to the small disk. The header has to be written
    // again, as this is a new file.
    ASSERT_TRUE(out_.Create(path));
    ASSERT_TRUE(out_.WriteCsvLine(kSite2Header));

    QList<Site2Agency> agencies;
    // Enough to overfill the disk: the 40 characters of datail_p take 80 bytes in code page 932,
    // so 60 agencies need at least 4800 bytes for that field alone, against the disk's 4096.
    for (int i = 0; i < 60; ++i) {
        Site2Agency a =
            Agency(QString::number(1000 + i), QStringLiteral("不動産") + QString::number(i));
        a.datail_p = QString(40, QChar(u'賃'));
        agencies.append(a);
    }
    Start({chiyoda_, chuo_});
    browser_.CompleteNavigation();
    browser_.Answer(AgencyPage(agencies));

    ASSERT_EQ(host_.summaries.size(), 1);
    const CrawlSummary& summary = host_.summaries[0];
    EXPECT_TRUE(summary.writeError.startsWith(path)) << summary.writeError.toStdString();
    // At least one record and fewer than all of them: this makes sure that the disk filled up
    // within the page and not already at the header.
    EXPECT_GT(host_.recordsWritten, 0);
    EXPECT_LT(host_.recordsWritten, agencies.size());
    EXPECT_EQ(summary.recordsWritten, host_.recordsWritten);
    // The status of a record is told only after it has been written, so the failed one has none.
    EXPECT_EQ(host_.statuses.size(), host_.recordsWritten);
    // Whole lines only: the header and every line reported written, nothing of the failed one.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    // A line cut off by the full disk would leave the end without its line break or the count out
    // of step with the records reported. The 1 is the header.
    EXPECT_EQ(bytes.count("\r\n"), 1 + host_.recordsWritten);
    file.close();
    // Nothing more is asked for.
    EXPECT_TRUE(host_.pages.isEmpty());
    WaitUntil([] { return false; }, 3 * settings_.targetPauseMs);
    EXPECT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(host_.finished.size(), 1);
}

}  // namespace
}  // namespace orvel
