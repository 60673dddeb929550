// The run controller with fake crawls: starts, refusals, resumes, stops and the files it owns.
// One file, as every case uses the same fake profile and view.
#include "run/run_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "area/area_database.h"
#include "common/cp932.h"
#include "run/gap_report.h"
#include "run/output_names.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "site1/curl_page_fetcher.h"
#include "site1/page_fetcher.h"
#include "site1/pauser.h"
#include "site1/site1_layout.h"
#include "site1/site1_profile.h"
#include "site1/worker_thread.h"
#include "site2/browser.h"
#include "site2/site2_layout.h"
#include "site2/site2_profile.h"
#include "support/event_wait.h"
#include "support/fake_browser.h"
#include "support/recording_run_view.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

using testing::FakeBrowser;
using testing::RecordingRunView;
using testing::WaitUntil;
using enum RunOutcome;

// Stands in for the site-1 worker: starts the given targets, optionally waits for a stop
// request, then reports its summary.
class ScriptedWorker : public Site1Worker {
  public:
    // The defaults describe a good run: one record, 3 of 3 pages arrived, no error. Tests name
    // just the fields they change, and designated initialisers must keep the order of declaration
    // here.
    struct Script {
        bool waitForStop = false;
        int recordsWritten = 1;
        QString crawlError{};
        int pagesTried = 3;
        int pagesArrived = 3;
        QList<int> targets{};
        // Pages reported, each under the target given with it (started when it changes).
        std::vector<std::pair<int, PageResult>> pages{};
        std::atomic<bool>* ended = nullptr;    // set once the thread has finished its work
        std::atomic<bool>* release = nullptr;  // when given, it ends only once this is set
        QString writeError{};
        int failuresInARow = 0;
    };
    ScriptedWorker(const CrawlJob& job, Script script)
        : Site1Worker(job, nullptr, nullptr), script_(std::move(script)) {}

  protected:
    // Runs on the worker's own thread, so the signals queue for the test's thread and are heard
    // when its event loop turns. The order is fixed: targets, pages, the waits, records, the
    // summary.
    void run() override {
        for (int index : script_.targets) emit TargetStarted(index);
        // -1 is no target index, so the first page starts its target as well. Pages under 0, 0, 1,
        // 1 start target 0 and then target 1, once each.
        int target = -1;
        for (const auto& [index, page] : script_.pages) {
            if (index != target) emit TargetStarted(target = index);
            emit PageDone(page);
        }
        while (script_.waitForStop && !isInterruptionRequested()) msleep(2);
        while (script_.release && !*script_.release) msleep(2);
        // The records are empty and no row is written to the output, so a run of this worker
        // leaves the file at its header; what the tests see is the count.
        for (int i = 0; i < script_.recordsWritten; ++i) emit RecordWritten({});
        CrawlSummary summary;
        summary.recordsWritten = script_.recordsWritten;
        summary.pagesTried = script_.pagesTried;
        summary.pagesArrived = script_.pagesArrived;
        summary.error = script_.crawlError;
        summary.writeError = script_.writeError;
        summary.failuresInARow = script_.failuresInARow;
        for (const auto& entry : script_.pages) summary.gaps += entry.second.IsGap() ? 1 : 0;
        emit CrawlFinished(summary);
        // Set last, so that true means the whole of run() was gone through, the final signal
        // included.
        if (script_.ended) *script_.ended = true;
    }

  private:
    Script script_;
};

// A file that cannot be read gives the same empty bytes as an empty one, so tests that care check
// for existence or for non-empty content separately.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Wires a real RunController to the real reference database, a recording view and two fake crawl
// ends. Starting site 1 makes a ScriptedWorker from script_ and notes its job in jobs_; site 2
// goes through browser_, which the test answers by hand. A run reports through view_, so a test
// replaces view_ before it looks at another run afresh.
class RunControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const Result<void> opened = db_.Open(QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db"));
        ASSERT_TRUE(opened) << opened.ErrorText().toStdString();
        settings_.sites[QStringLiteral("Site1Origin")] = QStringLiteral("https://127.0.0.1:1");
        settings_.sites[QStringLiteral("Site2Origin")] = QStringLiteral("http://127.0.0.1:1");
        settings_.targetPauseMs = 0;
        controller_.SetSiteSettings(settings_);
        controller_.SetWorkDir(dir_.path());
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Site 1 runs the scripted worker; site 2 the real crawl on the fake browser.
    void UseWorker(ScriptedWorker::Script script) { script_ = std::move(script); }

    Result<void> Start(Site site, const AreaSelection& selection, const QString& file,
                       OutputEncoding encoding = OutputEncoding::Cp932) {
        // True means that the run was taken on, not that it went well: an output that cannot be
        // made or a plan without targets ends the run inside this call, and the outcome is in
        // view_.
        return controller_.Start({site, selection, Path(file), encoding});
    }

    static AreaSelection Prefectures(std::initializer_list<int> codes) {
        AreaSelection s;
        for (int code : codes) s.areas.append({QString::number(code), QString()});
        return s;
    }

    // The municipalities' codes from the reference data.
    AreaSelection Cities(int prefecture, const QString& name, const QStringList& names) {
        AreaSelection s;
        s.prefecture = prefecture;
        s.prefectureName = name;
        // Names go in without codes, which CompleteCodes fills in on the selection; its result is
        // dropped on purpose, since some tests want a name that is not found.
        for (const QString& city : names) s.areas.append({QString(), city});
        // A name the reference data lacks keeps no code: an area without units.
        (void)CompleteCodes(db_, &s);
        return s;
    }

    bool Ended() {
        // Counts ends since view_ was last replaced: true at once if a run has ended already, so a
        // second run in the same test needs a fresh view or a wait for ends == 2.
        return WaitUntil([this] { return view_.ends > 0; });
    }

    QTemporaryDir dir_;
    AreaDatabase db_;
    SiteSettings settings_;
    RecordingRunView view_;
    FakeBrowser browser_;
    QList<CrawlJob> jobs_;
    // Copied into the worker when the crawl makes it, so UseWorker has to come before Start;
    // pointers in the script still lead to the test's own flags.
    ScriptedWorker::Script script_;
    // Reads the CA bundle as a site-1 run would.
    const CurlPageFetcherFactory downloads_;
    const Site1Profile site1_{
        [this] {
            return std::make_unique<Site1ThreadCrawl>([this](const CrawlJob& job) {
                jobs_.append(job);
                return new ScriptedWorker(job, script_);
            });
        },
        &downloads_};
    const Site2Profile site2_{&browser_};
    // Last member, so the first to be destroyed: the view, the database, the profiles and the
    // browser are still there while it stops its run.
    RunController controller_{&view_, &db_, {&site1_, &site2_}};
};

TEST(RunControllerNames, ProposedFileNameAndCsvExtension) {
    AreaSelection all;
    AreaSelection tokyo;
    tokyo.prefecture = 13;
    tokyo.prefectureName = QStringLiteral("東京都");
    EXPECT_EQ(ProposedFileName(Site::One, tokyo), QStringLiteral("東京都_オルベル事業所一覧.csv"));
    EXPECT_EQ(ProposedFileName(Site::Two, all), QStringLiteral("ウサギマーク事業所一覧.csv"));

    // An ending .csv is kept as typed, capitals included. Another ending stays and gets .csv after
    // it, so a.txt becomes a.txt.csv and the chosen name is not lost.
    const struct {
        const char* chosen;
        const char* final;
    } cases[] = {
        {"/tmp/a", "/tmp/a.csv"},         {"/tmp/a.CSV", "/tmp/a.CSV"},
        {"/tmp/a.Csv", "/tmp/a.Csv"},     {"/tmp/a.txt", "/tmp/a.txt.csv"},
        {"/tmp/x.d/a", "/tmp/x.d/a.csv"},  // a dot in a folder name is no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithCsvExtension(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.final))
            << c.chosen;
}

TEST_F(RunControllerTest, RefusesToStartWithoutAreaOrOrigin) {
    Result<void> started = Start(Site::One, Prefectures({}), "out.csv");
    ASSERT_FALSE(started);
    EXPECT_EQ(started.ErrorText(), texts::kNoAreaChosen);

    // Site 2 loses its origin while site 1 keeps its own, which lets the checks below tell that a
    // missing key stops just the site that needs it.
    settings_.sites.remove(QStringLiteral("Site2Origin"));
    settings_.file = QStringLiteral("/home/u/.config/orvel/sites.ini");
    controller_.SetSiteSettings(settings_);
    started = Start(Site::Two, Prefectures({1}), "out.csv");
    ASSERT_FALSE(started);
    // The key and the file to put it in.
    EXPECT_TRUE(started.ErrorText().contains(QStringLiteral("Site2Origin")));
    EXPECT_TRUE(started.ErrorText().contains(settings_.file));
    EXPECT_EQ(controller_.CheckSettings(Site::Two).ErrorText(), started.ErrorText());
    EXPECT_TRUE(controller_.CheckSettings(Site::One));
    EXPECT_FALSE(controller_.IsRunning());
    EXPECT_EQ(view_.starts, 0);
}

TEST_F(RunControllerTest, Site1OutcomesReachTheView) {
    // How the outcome follows from the numbers: a crawl error wins even with a record written;
    // otherwise a record makes the run Done; without records, 3 pages tried and 0 arrived is an
    // unreachable site, while 3 of 3 arrived, or none tried, found nothing.
    const struct {
        int records;
        int tried;
        int arrived;
        const char* crawlError;
        RunOutcome outcome;
    } cases[] = {
        {1, 3, 3, "", Done},
        {0, 3, 3, "", NothingFound},
        {0, 3, 0, "", SiteUnreachable},
        {0, 0, 0, "", NothingFound},  // nothing asked is no unreachable site
        {1, 3, 3, "database is locked", Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.outcome));
        // Assigned in place: the controller holds this object's address, so it goes on reporting
        // to it and the counters start from zero.
        view_ = RecordingRunView();
        UseWorker({.recordsWritten = c.records,
                   .crawlError = QString::fromUtf8(c.crawlError),
                   .pagesTried = c.tried,
                   .pagesArrived = c.arrived});
        ASSERT_TRUE(Start(Site::One, Prefectures({13}), "out.csv"));
        EXPECT_TRUE(view_.running);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(view_.ended, c.outcome);
        EXPECT_EQ(view_.summary.site, Site::One);
        EXPECT_EQ(view_.summary.recordsWritten, c.records);
        EXPECT_EQ(view_.summary.outputPath, Path("out.csv"));
        EXPECT_TRUE(view_.summary.reason.contains(QString::fromUtf8(c.crawlError)));
        EXPECT_FALSE(view_.running);
    }
}

// Both sites' output is created (or continued) in one place, with the site's header.
TEST_F(RunControllerTest, AnOutputThatCannotBeCreatedEndsEitherSitesRun) {
    UseWorker({});
    for (Site site : {Site::One, Site::Two}) {
        SCOPED_TRACE(SiteNumber(site));
        view_ = RecordingRunView();
        // The start itself succeeds; creating the output fails within the call, so the outcome is
        // there without waiting.
        ASSERT_TRUE(Start(site, Prefectures({1}), "missing/out.csv"));
        EXPECT_EQ(view_.ended, OutputFailed);
        // The folder is what failed: it is named, not a file that would be in it.
        EXPECT_TRUE(view_.summary.reason.contains(Path("missing") + " "))
            << view_.summary.reason.toStdString();
        EXPECT_FALSE(view_.summary.reason.contains("out.csv"))
            << view_.summary.reason.toStdString();
        EXPECT_FALSE(view_.running);
    }
    EXPECT_TRUE(jobs_.isEmpty());
    EXPECT_TRUE(browser_.navigations.isEmpty());
}

TEST_F(RunControllerTest, Site1WorkerGetsThePlanAndDrivesTheProgress) {
    // 北海道 and 沖縄県: the worker starts the first unit of each.
    AreaSelection selection = Prefectures({1, 47});
    selection.areas[0].name = QStringLiteral("北海道");
    // 北海道 has 188 units, indexes 0 to 187, so 188 is the first of 沖縄県.
    UseWorker({.targets = {0, 188}});
    ASSERT_TRUE(Start(Site::One, selection, "out.csv"));
    ASSERT_TRUE(Ended());
    ASSERT_EQ(jobs_.size(), 1);
    EXPECT_EQ(jobs_[0].targets.size(), 188 + 41);
    EXPECT_EQ(jobs_[0].targets[0].label, QStringLiteral("北海道 - 札幌市中央区"));
    EXPECT_EQ(jobs_[0].firstTarget, 0);
    // The crawl learns the work folder (for the leftovers of killed runs of earlier versions).
    EXPECT_EQ(jobs_[0].workDir, dir_.path());
    // A started target with index i moves the bar to i + 1 after the opening 0: index 0 gives 1
    // and index 188 gives 189, of 188 + 41 = 229.
    EXPECT_EQ(view_.progressSteps, (QList<int>{0, 1, 189}));
    EXPECT_EQ(view_.progressMaximum, 229);
    EXPECT_EQ(view_.statusLines.first(), texts::kFetching);
    EXPECT_EQ(ReadBytes(Path("out.csv")), ToCp932(kSite1Header) + "\r\n");
}

TEST_F(RunControllerTest, ADatabaseThatFailsStopsTheRunBeforeItStarts) {
    // With the database closed the plan cannot be built, and that comes before the view is told
    // and before a file is made.
    db_.Close();
    for (Site site : {Site::One, Site::Two}) {
        const Result<void> started = Start(site, Prefectures({1}), "out.csv");
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.ErrorText().startsWith(QStringLiteral("取得処理を中断しました。")))
            << started.ErrorText().toStdString();
    }
    EXPECT_EQ(view_.starts, 0);
    EXPECT_FALSE(controller_.IsRunning());
    EXPECT_FALSE(QFile::exists(Path("out.csv")));
}

TEST_F(RunControllerTest, Site1CancelEndsOnceTheWorkerHasStopped) {
    UseWorker({.waitForStop = true});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    EXPECT_TRUE(controller_.StopWouldAct());
    controller_.Stop(StopReason::Cancel);
    // A second cancel while the worker stops changes nothing, so the window asks nothing.
    EXPECT_FALSE(controller_.StopWouldAct());
    controller_.Stop(StopReason::Cancel);
    // The worker may have stopped already, but its end is a signal waiting for the event loop, so
    // the run counts as going on until Ended() lets it through.
    EXPECT_TRUE(controller_.IsRunning());
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.ended, Cancelled);
    EXPECT_EQ(view_.ends, 1);
}

TEST_F(RunControllerTest, Site1CloseStopsTheWorkerAndEndsCancelled) {
    UseWorker({.waitForStop = true});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    controller_.Stop(StopReason::Close);
    EXPECT_FALSE(controller_.StopWouldAct());  // site 1 asks only the window's close question
    controller_.Stop(StopReason::Close);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.ended, Cancelled);
    EXPECT_EQ(view_.ends, 1);
}

// An output a run is writing is refused to a second run at once, before it touches any file of
// the first; once the first has ended the output is free again.
TEST_F(RunControllerTest, ASecondRunOnABusyOutputIsRefused) {
    UseWorker({.waitForStop = true});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    const QByteArray header = ReadBytes(Path("out.csv"));
    ASSERT_FALSE(header.isEmpty());

    // A second controller, like another window, with a view of its own; the refusal must come from
    // the busy output and not from a state inside the first controller.
    RecordingRunView otherView;
    RunController other(&otherView, &db_, {&site1_, &site2_});
    other.SetSiteSettings(settings_);
    const Result<OutputProbe> probe = other.Probe(Path("out.csv"));
    ASSERT_FALSE(probe);
    EXPECT_TRUE(probe.ErrorText().contains(Path("out.csv"))) << probe.ErrorText().toStdString();
    const auto empty = Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")});
    for (bool resume : {false, true}) {
        const Result<void> started = resume ? other.Resume(Path("out.csv"))
                                            : other.Start({Site::Two, empty, Path("out.csv")});
        ASSERT_FALSE(started) << resume;
        EXPECT_TRUE(started.ErrorText().contains(texts::kFileInUse))
            << started.ErrorText().toStdString();
    }
    EXPECT_EQ(otherView.starts, 0);
    EXPECT_EQ(ReadBytes(Path("out.csv")), header);
    EXPECT_TRUE(QFile::exists(Path("out.csv.resume")));

    controller_.Stop(StopReason::Cancel);
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(other.Probe(Path("out.csv")));
    ASSERT_TRUE(other.Start({Site::Two, empty, Path("out.csv")}));
    EXPECT_EQ(otherView.ended, NothingFound);
}

TEST_F(RunControllerTest, DestroyedMidRunItStopsTheWorkerAndWaitsForIt) {
    std::atomic<bool> workerEnded{false};
    {
        RunController controller(&view_, &db_, {&site1_});
        controller.SetSiteSettings(settings_);
        controller.SetWorkDir(dir_.path());
        UseWorker({.waitForStop = true, .ended = &workerEnded});
        ASSERT_TRUE(controller.Start({Site::One, Prefectures({1}), Path("out.csv")}));
        // The destructor is to meet a worker that exists: jobs_ is filled when the worker is made.
        ASSERT_TRUE(WaitUntil([this] { return !jobs_.isEmpty(); }));
    }
    // Read without waiting: it is true only if the destructor stayed until the thread had finished
    // its work.
    EXPECT_TRUE(workerEnded);
    // What the worker sent last is not delivered to the controller that is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(view_.ends, 0);
}

// An earlier run's files of the output go only once the start can no longer fail: a start
// refused for its settings keeps them all; a fresh run leaves none of them beside its output.
TEST_F(RunControllerTest, AFreshRunRemovesTheOldFilesOnlyOnceItStarts) {
    // The output and four files named after it: the report of pages not fetched, the report of
    // changes, the journal and a workbook.
    const QStringList old = {Path("out.csv"), Path("out_未取得.csv"), Path("out_変更.csv"),
                             Path("out.csv.resume"), Path("out.xlsx")};
    for (const QString& path : old) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier run\n");
    }
    const auto empty = Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")});
    settings_.sites.remove(QStringLiteral("Site2Origin"));
    controller_.SetSiteSettings(settings_);
    ASSERT_FALSE(Start(Site::Two, empty, "out.csv"));
    for (const QString& path : old)
        EXPECT_EQ(ReadBytes(path), "earlier run\n") << path.toStdString();

    settings_.sites[QStringLiteral("Site2Origin")] = QStringLiteral("http://127.0.0.1:1");
    controller_.SetSiteSettings(settings_);
    ASSERT_TRUE(Start(Site::Two, empty, "out.csv"));
    ASSERT_EQ(view_.ends, 1);
    EXPECT_EQ(ReadBytes(Path("out.csv")), ToCp932(kSite2Header) + "\r\n");
    for (const QString& path : old.mid(1)) EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
}

TEST_F(RunControllerTest, Site2WithNoTargetsEndsAtOnceWithTheHeaderAlone) {
    ASSERT_TRUE(Start(Site::Two,
                      Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")}),
                      "out.csv"));
    // No wait for the event loop: with nothing to crawl the run begins and ends inside Start,
    // before the browser is asked for anything.
    ASSERT_EQ(view_.ends, 1);
    EXPECT_EQ(view_.ended, NothingFound);
    EXPECT_EQ(view_.summary.site, Site::Two);
    EXPECT_EQ(view_.summary.recordsWritten, 0);
    EXPECT_TRUE(browser_.navigations.isEmpty());
    EXPECT_EQ(ReadBytes(Path("out.csv")), ToCp932(kSite2Header) + "\r\n");
}

// The encoding chosen before the start reaches either site's output.
TEST_F(RunControllerTest, TheChosenEncodingReachesEitherSitesOutput) {
    ASSERT_TRUE(Start(Site::Two,
                      Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")}),
                      "out.csv", OutputEncoding::Utf8));
    ASSERT_EQ(view_.ends, 1);
    // UTF-8 output begins with the byte order mark EF BB BF, ahead of the header; the CP932
    // outputs elsewhere begin with the header itself.
    EXPECT_EQ(ReadBytes(Path("out.csv")), "\xEF\xBB\xBF" + kSite2Header.toUtf8() + "\r\n");

    UseWorker({});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out1.csv", OutputEncoding::Utf8));
    // view_ still holds the end of the site-2 run, so Ended() would be true at once; the second
    // end is the one to wait for.
    ASSERT_TRUE(WaitUntil([this] { return view_.ends == 2; }));
    EXPECT_EQ(ReadBytes(Path("out1.csv")), "\xEF\xBB\xBF" + kSite1Header.toUtf8() + "\r\n");
}

TEST_F(RunControllerTest, Site2CloseFollowedByACancel) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    // A close, then a cancel: the run ends at the next navigation, cancelled, not abandoned.
    ASSERT_TRUE(Start(Site::Two, selection, "out.csv"));
    // The first navigation is asked for inside Start, and the run then stands still until the test
    // completes it.
    ASSERT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(browser_.navigations[0],
              QStringLiteral("http://127.0.0.1:1/agency/tokyo/area/13101"));
    controller_.Stop(StopReason::Close);
    EXPECT_TRUE(controller_.StopWouldAct());  // site 2 offers the cancel question too
    controller_.Stop(StopReason::Cancel);
    EXPECT_TRUE(controller_.IsRunning());
    // The close does not count as a first cancel: this cancel is the first, which lets the open
    // page finish, and the browser is not stopped. The next test shows what a second cancel does.
    EXPECT_EQ(browser_.stops, 0);
    browser_.CompleteNavigation();
    EXPECT_EQ(view_.ended, Cancelled);
    // The stop is looked at before the page is read, so no script is sent for a page that arrived
    // after it.
    EXPECT_TRUE(browser_.scripts.isEmpty());

    // A close alone: the run ends at the next navigation too.
    view_ = RecordingRunView();
    browser_.navigations.clear();
    ASSERT_TRUE(Start(Site::Two, selection, "out2.csv"));
    controller_.Stop(StopReason::Close);
    browser_.CompleteNavigation();
    EXPECT_EQ(view_.ended, Cancelled);
}

TEST_F(RunControllerTest, Site2SecondConfirmedCancelStopsTheBrowserAndEndsOnce) {
    ASSERT_TRUE(Start(Site::Two, Cities(13, QStringLiteral("東京都"), {QStringLiteral("千代田区")}),
                      "out.csv"));
    controller_.Stop(StopReason::Cancel);
    EXPECT_EQ(view_.ends, 0);
    EXPECT_TRUE(controller_.StopWouldAct());
    controller_.Stop(StopReason::Cancel);
    // The second cancel ends the run inside Stop, without waiting for the page that is still open.
    EXPECT_EQ(browser_.stops, 1);
    EXPECT_EQ(view_.ended, Cancelled);
    EXPECT_FALSE(controller_.StopWouldAct());
    // The stopped navigation still reports; it must neither run a script nor end the run again.
    browser_.CompleteNavigation(true);
    emit browser_.ScriptCompleted(QStringLiteral("null"));
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(view_.ends, 1);
}

// arrived tells whether an answer came at all, apart from its status: a dropped connection is
// false with status 0, an HTTP 503 is true with 503. Both are gaps; an arrived 200 is none.
PageResult Page(PageKind kind, const QString& url, bool arrived, long status,
                const QString& reason) {
    PageResult page;
    page.kind = kind;
    page.url = url;
    page.arrived = arrived;
    page.httpStatus = status;
    page.reason = reason;
    return page;
}

TEST(GapReportTest, LiesBesideTheOutput) {
    // The ending .csv is cut off in either case before the suffix goes on; another ending stays,
    // and the dot in the folder /d.csv is not taken for one.
    const struct {
        const char* output;
        const char* report;
    } cases[] = {
        {"/d/out.csv", "/d/out_未取得.csv"},
        {"/d/out.CSV", "/d/out_未取得.csv"},
        {"/d/out.txt", "/d/out.txt_未取得.csv"},
        {"/d.csv/out", "/d.csv/out_未取得.csv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GapReport::PathFor(QString::fromUtf8(c.output)), QString::fromUtf8(c.report));
}

TEST_F(RunControllerTest, GapsGoToTheReportAsTheyHappenAndToTheView) {
    AreaSelection tokyo = Cities(13, QStringLiteral("東京都"),
                                 {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    // Three of these four pages are gaps; the 200 is not, though it lies between two that are, so
    // the report must skip it and keep the order of the rest.
    UseWorker({.pages = {
                   {0, Page(PageKind::List, "https://s/list1", false, 0,
                            QStringLiteral("接続がリセットされました (Connection reset by peer)"))},
                   {0, Page(PageKind::Detail, "https://s/a1", true, 200, {})},
                   {1, Page(PageKind::Detail, "https://s/a2", true, 503, "HTTP 503")},
                   {1, Page(PageKind::Detail, "https://s/a\"3", true, 404, "a \"quoted\" reason")},
               }});
    ASSERT_TRUE(Start(Site::One, tokyo, "out.csv"));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.ended, Done);
    EXPECT_EQ(view_.summary.gaps, 3);
    EXPECT_EQ(view_.summary.reportPath, Path("out_未取得.csv"));
    EXPECT_EQ(view_.summary.lastFailure, QStringLiteral("a \"quoted\" reason"));
    ASSERT_EQ(view_.gaps.size(), 3u);
    // Gap 1 is the third page, which came under target 1; its area is the label of the target last
    // started, as the script sets none in the page.
    EXPECT_EQ(view_.gaps[1].area, QStringLiteral("東京都 - 中央区"));
    EXPECT_EQ(view_.gaps[1].kind, PageKind::Detail);
    // Fields stand in quotes with a quote inside doubled, lines end in CRLF, and the text is CP932
    // like the output: a"3 is written a""3.
    EXPECT_EQ(
        ReadBytes(Path("out_未取得.csv")),
        ToCp932(QStringLiteral("\"エリア\",\"種類\",\"URL\",\"理由\"\r\n"
                               "\"東京都 - 千代田区\",\"一覧\",\"https://s/list1\","
                               "\"接続がリセットされました (Connection reset by peer)\"\r\n"
                               "\"東京都 - 中央区\",\"詳細\",\"https://s/a2\",\"HTTP 503\"\r\n"
                               "\"東京都 - 中央区\",\"詳細\",\"https://s/a\"\"3\","
                               "\"a \"\"quoted\"\" reason\"\r\n")));
}

// A page's wait before its next try reaches the view with the area it belongs to, and the time
// left counts the wait.
TEST_F(RunControllerTest, ARetryWaitReachesTheViewWithItsAreaAndTheTimeLeft) {
    settings_.retries = 3;
    // Long enough that the next try should not come during the test, so the view holds exactly one
    // wait.
    settings_.retryPauseMs = 60000;
    controller_.SetSiteSettings(settings_);
    UseWorker({});
    ASSERT_TRUE(Start(Site::Two,
                      Cities(13, QStringLiteral("東京都"),
                             {QStringLiteral("千代田区"), QStringLiteral("中央区")}),
                      "out.csv"));
    browser_.CompleteNavigation(FakeBrowser::Status(503));
    ASSERT_EQ(view_.retries.size(), 1u);
    const RetryWait& wait = view_.retries[0];
    EXPECT_EQ(wait.area, QStringLiteral("東京都千代田区"));  // as site 2 names it
    EXPECT_EQ(wait.page.retry, 1);
    EXPECT_EQ(wait.page.retries, 3);
    EXPECT_EQ(wait.page.waitMs, 60000);
    EXPECT_EQ(wait.page.reason, QStringLiteral("HTTP 503"));
    EXPECT_EQ(view_.statusLines.last(),
              QStringLiteral("東京都千代田区 : 応答待ち（再試行 1/3、60 秒後）"));
    // One cancel ends the run with no navigation completed after it, since no page is loading
    // during the wait.
    controller_.Stop(StopReason::Cancel);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.ended, Cancelled);
    EXPECT_TRUE(view_.gaps.empty());
}

TEST_F(RunControllerTest, AFreshRunRemovesTheReportOfAnEarlierOneAndMakesNoneWithoutGaps) {
    QFile old(Path("out_未取得.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    UseWorker({});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    ASSERT_TRUE(Ended());
    EXPECT_FALSE(QFile::exists(Path("out_未取得.csv")));
    EXPECT_TRUE(view_.summary.reportPath.isEmpty());
}

TEST_F(RunControllerTest, AReportThatCannotBeWrittenEndsTheRun) {
    // The page's signal stays in the queue until Ended() turns the event loop, which leaves time
    // to put the folder there. The worker then idles until the controller stops it, so a failure
    // that did not stop the crawl would show as a run without an end.
    UseWorker({.waitForStop = true,
               .pages = {{0, Page(PageKind::List, "https://s/l", false, 0, "応答がありません")}}});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    // A folder in the report's place once the run is under way (the gap is heard after this):
    // the report cannot be made.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out_未取得.csv/inner")));
    ASSERT_TRUE(Ended());  // the worker was told to stop
    EXPECT_EQ(view_.ended, WriteFailed);
    EXPECT_TRUE(view_.summary.reason.contains(QStringLiteral("out_未取得.csv")));
}

// The first failure stands: a cancel after a write failure does not hide it.
TEST_F(RunControllerTest, ACancelAfterAWriteFailureKeepsTheFailure) {
    std::atomic<bool> release{false};
    // Two gates: the failed report makes the controller interrupt the worker, which passes the
    // first; release holds it at the second, so that the cancel surely comes while the run is
    // still ending.
    UseWorker({.waitForStop = true,
               .pages = {{0, Page(PageKind::List, "https://s/l", false, 0, "応答がありません")}},
               .release = &release});
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out_未取得.csv/inner")));
    ASSERT_TRUE(WaitUntil([this] { return !view_.gaps.empty(); }));
    controller_.Stop(StopReason::Cancel);
    release = true;
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.ended, WriteFailed);
    EXPECT_TRUE(view_.summary.reason.contains(QStringLiteral("out_未取得.csv")));
}

// Where a file of the run would go, something that is no file of a run: a folder (or a link, a
// FIFO) ends the run as an output that cannot be written, before anything is written; the
// program's own file is refused as a request that cannot be.
TEST_F(RunControllerTest, FilesThatAreNoRunsFilesAreRefusedBeforeAnythingIsWritten) {
    UseWorker({});
    // This time the folder is there before the start, so the check made up front finds it; the
    // start is still taken on and ends as OutputFailed.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out_未取得.csv/inner")));
    ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
    EXPECT_EQ(view_.ended, OutputFailed);
    EXPECT_TRUE(view_.summary.reason.contains(Path("out_未取得.csv")));
    EXPECT_TRUE(view_.summary.reason.contains(QStringLiteral("フォルダ")));
    EXPECT_TRUE(jobs_.isEmpty());
    // The check covers the run's other files before the output is made, so neither the output nor
    // the journal is left behind.
    EXPECT_FALSE(QFileInfo::exists(Path("out.csv")));
    EXPECT_FALSE(QFileInfo::exists(Path("out.csv.resume")));

    view_ = RecordingRunView();
    SiteSettings settings = settings_;
    settings.file = Path("sites.ini");
    controller_.SetSiteSettings(settings);
    QFile sites(settings.file);
    ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
    sites.write("[Sites]\n");
    sites.close();
    // The name is passed on as it is, with no .csv added, so it meets the settings file itself.
    // Unlike the folder this is refused by Start, and no run is reported.
    const Result<void> started = Start(Site::One, Prefectures({1}), "sites.ini");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.ErrorText().contains(settings.file)) << started.ErrorText().toStdString();
    EXPECT_FALSE(view_.running);
    EXPECT_EQ(ReadBytes(settings.file), "[Sites]\n");
}

TEST_F(RunControllerTest, CrawlsThatEndShortOfTheirTargetsAreToldApart) {
    // The default script has a record and arrived pages, so the rows change what decides: a write
    // error outranks both; failures in a row are SiteStoppedAnswering when pages did arrive and
    // SiteUnreachable when none did.
    const struct {
        ScriptedWorker::Script script;
        RunOutcome outcome;
    } cases[] = {
        {{.writeError = QStringLiteral("/x/out.csv (No space left on device)")}, WriteFailed},
        {{.failuresInARow = 10}, SiteStoppedAnswering},
        {{.recordsWritten = 0, .pagesArrived = 0, .failuresInARow = 10}, SiteUnreachable},
    };
    for (const auto& c : cases) {
        view_ = RecordingRunView();
        UseWorker(c.script);
        ASSERT_TRUE(Start(Site::One, Prefectures({1}), "out.csv"));
        ASSERT_TRUE(Ended());
        EXPECT_EQ(view_.ended, c.outcome);
    }
}

TEST_F(RunControllerTest, AnUnreadableCaFileStopsASite1RunBeforeItStarts) {
    // The file is read before the run begins, not at the first download, which turns a wrong path
    // into a refused start and not a failed run.
    settings_.sites[QStringLiteral("CaFile")] = Path("missing-ca.pem");
    controller_.SetSiteSettings(settings_);
    const Result<void> started = Start(Site::One, Prefectures({1}), "out.csv");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.ErrorText().contains(QStringLiteral("CaFile")))
        << started.ErrorText().toStdString();
    EXPECT_TRUE(started.ErrorText().contains(Path("missing-ca.pem")));
    EXPECT_EQ(controller_.CheckSettings(Site::One).ErrorText(), started.ErrorText());
    EXPECT_EQ(view_.starts, 0);
}

// The script's value for a page of these agencies.
QString AgencyPage(const QStringList& codes) {
    QList<testing::Site2Agency> agencies;
    for (const QString& code : codes) {
        testing::Site2Agency a;
        a.kai_no = code;
        a.kai_nm = QStringLiteral("不動産") + code;
        agencies << a;
    }
    QString json = testing::Site2AgencyJson(agencies);
    // Done before the page is put together: quotes inside the agencies' JSON get a backslash, "1"
    // becoming \"1\", while those of the surrounding markup stay plain.
    json.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return testing::Site2ScriptResult(QStringLiteral("<html><head></head><body><div id=\"app\">") +
                                      json + QStringLiteral("</div></body></html>"));
}

// Site 2, stopped after its first target and resumed: the file the run would have written.
TEST_F(RunControllerTest, Site2ResumeGoesOnAtTheFirstUnfinishedTargetWithTheSameBytes) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    // Two agencies for the first target and one for the second: 2 records stand in the journal at
    // the cancel and 3 at the end.
    const QString pages[] = {AgencyPage({"1", "2"}), AgencyPage({"3"})};
    // navigation counts from the last clear() of the browser's list. The wait comes first because
    // the next page is asked for only after the last answer was dealt with; the script's value
    // goes in after the navigation, as a page is read once it has loaded.
    const auto answer = [this](const QString& page, int navigation) {
        ASSERT_TRUE(WaitUntil([&] { return browser_.navigations.size() >= navigation; }));
        browser_.CompleteNavigation();
        browser_.Answer(page);
    };
    // The whole run, for the bytes.
    ASSERT_TRUE(Start(Site::Two, selection, "whole.csv"));
    answer(pages[0], 1);
    answer(pages[1], 2);
    ASSERT_TRUE(Ended());
    EXPECT_FALSE(QFile::exists(Path("whole.csv.resume")));  // gone through: nothing to resume

    // Cancelled once the first target is done, and resumed from the journal as written and
    // from one of the previous format, which kept the window's ticked rows instead of codes.
    for (const bool previousFormat : {false, true}) {
        SCOPED_TRACE(previousFormat ? "previous format" : "as written");
        QFile::remove(Path("out.csv"));
        view_ = RecordingRunView();
        browser_.navigations.clear();
        ASSERT_TRUE(Start(Site::Two, selection, "out.csv"));
        answer(pages[0], 1);
        // The second cancel ends the run without the second target's page, so the journal stands
        // at one target done.
        controller_.Stop(StopReason::Cancel);
        controller_.Stop(StopReason::Cancel);
        ASSERT_EQ(view_.ended, Cancelled);
        const Result<RunJournal> journal = RunJournal::Load(Path("out.csv.resume"));
        ASSERT_TRUE(journal) << journal.ErrorText().toStdString();
        EXPECT_EQ(journal->targetsDone, 1);
        EXPECT_EQ(journal->recordsWritten, 2);
        if (previousFormat) {
            QByteArray bytes = ReadBytes(Path("out.csv.resume"));
            // Built as the journal writes it, compact and with the keys in QJsonObject's sorted
            // order, because the replacement works on bytes; the assertion catches a changed
            // layout, which would leave the selection in the new form unnoticed.
            const QByteArray selectionNow =
                QJsonDocument(
                    QJsonObject{
                        {"prefecture", 13},
                        {"prefectureName", QStringLiteral("東京都")},
                        {"areas", QJsonArray{QJsonObject{{"code", "13101"}, {"name", "千代田区"}},
                                             QJsonObject{{"code", "13102"}, {"name", "中央区"}}}}})
                    .toJson(QJsonDocument::Compact);
            ASSERT_TRUE(bytes.contains(selectionNow));
            // The old form has rows and names but no codes; the same areas must still be
            // recognised from it below.
            bytes.replace(selectionNow,
                          R"({"areaIndex":13,"areaText":"東京都","checked":[)"
                          R"({"index":0,"text":"千代田区"},{"index":1,"text":"中央区"}]})");
            bytes.replace("\"format\":3", "\"format\":2");
            QFile file(Path("out.csv.resume"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        // The window asks to go on only for the same areas.
        const Result<OutputProbe> probe = controller_.Probe(Path("out.csv"));
        ASSERT_TRUE(probe && probe->journal);
        EXPECT_TRUE(probe->journal->SameRun(Site::Two, selection));

        // Resumed: only the second target is asked for, and the counts go on.
        view_ = RecordingRunView();
        browser_.navigations.clear();
        const Result<void> resumed = controller_.Resume(Path("out.csv"));
        ASSERT_TRUE(resumed) << resumed.ErrorText().toStdString();
        EXPECT_EQ(view_.progressSteps.first(), 1);  // where the run stood
        // 1 and not 2: the list was cleared, so the second target's page is the first navigation
        // of the resumed run.
        answer(pages[1], 1);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(browser_.navigations,
                  QStringList{QStringLiteral("http://127.0.0.1:1/agency/tokyo/area/13102")});
        EXPECT_EQ(view_.ended, Done);
        EXPECT_EQ(view_.summary.recordsWritten, 3);
        // Equal to the run that was never stopped, so no header or record is written twice or left
        // out at the seam.
        EXPECT_EQ(ReadBytes(Path("out.csv")), ReadBytes(Path("whole.csv")));
        EXPECT_FALSE(QFile::exists(Path("out.csv.resume")));
    }
}

TEST_F(RunControllerTest, ResumeIsRefusedWhenTheFilesNoLongerFitTheJournal) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    // A journal that would fit: the plan comes from the same profile and database that the
    // controller uses, so a case fails for the one thing it alters.
    RunJournal journal;
    journal.site = Site::Two;
    journal.selection = selection;
    journal.plan = *site2_.BuildPlan(db_, selection);
    journal.targetsDone = 1;
    journal.outputBytes = 400;
    // A null edit leaves no journal at all. 399 bytes against the recorded 400 means that part of
    // the output is lost; the altered code makes the stored plan differ from the one the reference
    // data gives.
    const struct {
        const char* name;
        std::function<void(RunJournal&)> edit;
        int fileBytes;
        const char* says;
    } cases[] = {
        {"no journal", nullptr, 400, "ありません"},
        {"output shorter than recorded", [](RunJournal&) {}, 399, "短い"},
        {"reference data changed",
         [](RunJournal& j) { j.plan.targets[1].municipalityCode = QStringLiteral("13199"); }, 400,
         "参照データ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path("out.csv.resume"));
        if (c.edit) {
            RunJournal edited = journal;
            c.edit(edited);
            ASSERT_TRUE(edited.Save(Path("out.csv.resume")));
        }
        QFile out(Path("out.csv"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(c.fileBytes, 'x'));
        out.close();
        const Result<void> resumed = controller_.Resume(Path("out.csv"));
        ASSERT_FALSE(resumed);
        EXPECT_TRUE(resumed.ErrorText().contains(QString::fromUtf8(c.says)))
            << resumed.ErrorText().toStdString();
        EXPECT_EQ(view_.starts, 0);
        EXPECT_EQ(QFileInfo(Path("out.csv")).size(), c.fileBytes);  // nothing touched
    }
}

}  // namespace
}  // namespace orvel
