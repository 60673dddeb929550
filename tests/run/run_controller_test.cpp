#include "run/run_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "area/area_database.h"
#include "common/cp932.h"
#include "run/gap_report.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "site1/worker_thread.h"
#include "site2/browser.h"
#include "support/event_wait.h"
#include "support/recording_run_view.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

using testing::RecordingRunView;
using testing::WaitUntil;
using enum RunResult;

// Stands in for the site-1 worker: starts the given targets, optionally waits for a stop
// request, then reports its summary.
class ScriptedWorker : public Site1Worker {
  public:
    struct Script {
        bool waitForStop = false;
        int recordsWritten = 1;
        QString outputError{};
        QString crawlError{};
        int pagesTried = 3;
        int pagesArrived = 3;
        QList<int> targets{};
        // Pages reported, each under the target given with it (started when it changes).
        std::vector<std::pair<int, PageResult>> pages{};
        std::atomic<bool>* ended = nullptr;  // set once the thread has finished its work
        QString writeError{};
        int failuresInARow = 0;
    };
    explicit ScriptedWorker(Script script) : script_(std::move(script)) {}

  protected:
    void run() override {
        for (int index : script_.targets) emit TargetStarted(index);
        int target = -1;
        for (const auto& [index, page] : script_.pages) {
            if (index != target) emit TargetStarted(target = index);
            emit PageDone(page);
        }
        while (script_.waitForStop && !StopRequested()) msleep(2);
        for (int i = 0; i < script_.recordsWritten; ++i) emit RecordWritten();
        CrawlSummary summary;
        summary.recordsWritten = script_.recordsWritten;
        summary.pagesTried = script_.pagesTried;
        summary.pagesArrived = script_.pagesArrived;
        summary.stopped = StopRequested();
        summary.outputError = script_.outputError;
        summary.error = script_.crawlError;
        summary.writeError = script_.writeError;
        summary.failuresInARow = script_.failuresInARow;
        for (const auto& entry : script_.pages) summary.gaps += entry.second.IsGap() ? 1 : 0;
        emit CrawlFinished(summary);
        if (script_.ended) *script_.ended = true;
    }

  private:
    Script script_;
};

class FakeBrowser : public Browser {
  public:
    void Navigate(const QString& url) override { navigations << url; }
    void RunScript(const QString& script) override { scripts << script; }
    void Stop() override { ++stops; }
    QStringList navigations;
    QStringList scripts;
    int stops = 0;
};

class RunControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QString error;
        ASSERT_TRUE(db_.Open(QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db"), &error))
            << error.toStdString();
        settings_.site1Origin = QStringLiteral("https://127.0.0.1:1");
        settings_.site2Origin = QStringLiteral("http://127.0.0.1:1");
        settings_.targetPauseMs = 0;
        controller_.SetSiteSettings(settings_);
        controller_.SetDbDir(dir_.path());
        view_.savePath = Path("out.csv");
    }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    void UseWorker(ScriptedWorker::Script script, RunController* controller = nullptr) {
        (controller ? controller : &controller_)
            ->SetWorkerFactory([script, this](const Site1Job& job) {
                jobs_.append(job);
                return new ScriptedWorker(script);
            });
    }

    static SelectionSnapshot Prefectures(std::initializer_list<int> indexes) {
        SelectionSnapshot s;
        s.areaIndex = 0;
        s.areaText = QStringLiteral("（全都道府県）");
        for (int i : indexes) s.checked.append({i, QString()});
        return s;
    }

    static SelectionSnapshot Cities(int area, const QString& areaText, const QStringList& names) {
        SelectionSnapshot s;
        s.areaIndex = area;
        s.areaText = areaText;
        for (int i = 0; i < names.size(); ++i) s.checked.append({i, names[i]});
        return s;
    }

    bool Ended() {
        return WaitUntil([this] { return view_.ends > 0; });
    }

    QTemporaryDir dir_;
    AreaDatabase db_;
    SiteSettings settings_;
    RecordingRunView view_;
    FakeBrowser browser_;
    QList<Site1Job> jobs_;
    RunController controller_{&view_, &db_, &browser_};
};

TEST(RunControllerNames, ProposedFileNameAndCsvExtension) {
    SelectionSnapshot all;
    SelectionSnapshot tokyo;
    tokyo.areaIndex = 13;
    tokyo.areaText = QStringLiteral("東京都");
    EXPECT_EQ(RunController::ProposedFileName(1, tokyo),
              QStringLiteral("東京都_オルベル事業所一覧.csv"));
    EXPECT_EQ(RunController::ProposedFileName(2, all),
              QStringLiteral("ウサギマーク事業所一覧.csv"));

    const struct {
        const char* chosen;
        const char* final;
    } cases[] = {
        {"/tmp/a", "/tmp/a.csv"},         {"/tmp/a.CSV", "/tmp/a.CSV"},
        {"/tmp/a.Csv", "/tmp/a.Csv"},     {"/tmp/a.txt", "/tmp/a.txt.csv"},
        {"/tmp/x.d/a", "/tmp/x.d/a.csv"},  // a dot in a folder name is no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunController::WithCsvExtension(QString::fromUtf8(c.chosen)),
                  QString::fromUtf8(c.final))
            << c.chosen;
}

TEST_F(RunControllerTest, RefusesToStartWithoutAreaOriginOrFile) {
    controller_.StartRunFromWindow(1, Prefectures({}));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].title, texts::kTitleInputError);

    settings_.site2Origin.clear();
    settings_.file = QStringLiteral("/home/u/.config/orvel/sites.ini");
    controller_.SetSiteSettings(settings_);
    controller_.StartRunFromWindow(2, Prefectures({0}));
    ASSERT_EQ(view_.boxes.size(), 2u);
    EXPECT_EQ(view_.boxes[1].title, texts::kTitleSettingsError);
    // The key and the file to put it in.
    EXPECT_TRUE(view_.boxes[1].text.contains(QStringLiteral("Site2Origin")));
    EXPECT_TRUE(view_.boxes[1].text.contains(settings_.file));

    view_.savePath.clear();  // the dialog is cancelled
    controller_.StartRunFromWindow(1, Prefectures({0}));
    EXPECT_EQ(view_.proposedName, QStringLiteral("オルベル事業所一覧.csv"));
    EXPECT_FALSE(controller_.IsRunning());
    EXPECT_FALSE(view_.running);
}

TEST_F(RunControllerTest, AFileThatCannotBeDeletedStopsTheStart) {
    // A folder with that name cannot be removed like a file.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("busy.csv/inner")));
    view_.savePath = Path("busy.csv");
    controller_.StartRunFromWindow(1, Prefectures({0}));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, texts::kFileInUse);
    EXPECT_FALSE(controller_.IsRunning());
}

TEST_F(RunControllerTest, Site1OutcomesReachTheView) {
    const struct {
        int records;
        int tried;
        int arrived;
        const char* outputError;
        const char* crawlError;
        RunResult code;
    } cases[] = {
        {1, 3, 3, "", "", rrNone},
        {0, 3, 3, "", "", rrNoData},
        {0, 3, 0, "", "", rrSiteUnreachable},
        {0, 0, 0, "", "", rrNoData},  // nothing asked is no unreachable site
        {1, 3, 3, "", "database is locked", rrFailed},
        {0, 0, 0, "/x/out.csv: Permission denied", "", rrOutputFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        view_ = RecordingRunView();
        UseWorker({.recordsWritten = c.records,
                   .outputError = QString::fromUtf8(c.outputError),
                   .crawlError = QString::fromUtf8(c.crawlError),
                   .pagesTried = c.tried,
                   .pagesArrived = c.arrived});
        ASSERT_TRUE(controller_.StartRun(1, Prefectures({12}), Path("out.csv"), nullptr));
        EXPECT_TRUE(view_.running);
        ASSERT_TRUE(Ended());
        EXPECT_EQ(view_.endedCode, c.code);
        EXPECT_EQ(controller_.Result(), c.code);
        EXPECT_EQ(view_.summary.recordsWritten, c.records);
        EXPECT_EQ(view_.summary.outputPath, Path("out.csv"));
        EXPECT_TRUE(view_.summary.reason.contains(QString::fromUtf8(c.outputError)));
        EXPECT_TRUE(view_.summary.reason.contains(QString::fromUtf8(c.crawlError)));
        EXPECT_TRUE(view_.boxes.empty());  // the view decides what to show
        EXPECT_FALSE(view_.running);
    }
}

TEST_F(RunControllerTest, Site1WorkerGetsThePlanAndDrivesTheProgress) {
    // 北海道 and 沖縄県: the worker starts the first unit of each.
    SelectionSnapshot selection = Prefectures({0, 46});
    selection.checked[0].text = QStringLiteral("北海道");
    UseWorker({.targets = {0, 188}});
    ASSERT_TRUE(controller_.StartRun(1, selection, Path("out.csv"), nullptr));
    ASSERT_TRUE(Ended());
    ASSERT_EQ(jobs_.size(), 1);
    EXPECT_EQ(jobs_[0].targets.size(), 188 + 41);
    EXPECT_EQ(jobs_[0].targets[0].label, QStringLiteral("北海道 - 札幌市中央区"));
    EXPECT_EQ(jobs_[0].outputPath, Path("out.csv"));
    // A scratch file of its own, in the db folder.
    EXPECT_EQ(QFileInfo(jobs_[0].scratchPath).absolutePath(),
              QFileInfo(dir_.path()).absoluteFilePath());
    EXPECT_EQ(view_.progressSteps, (QList<int>{0, 1, 189}));
    EXPECT_EQ(view_.progressMaximum, 229);
    EXPECT_EQ(view_.statusLines.first(), texts::kFetching);
}

TEST_F(RunControllerTest, ADatabaseThatFailsStopsTheRunBeforeItStarts) {
    db_.Close();
    QString error;
    EXPECT_FALSE(controller_.StartRun(1, Prefectures({0}), Path("out.csv"), &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("取得処理を中断しました。")))
        << error.toStdString();
    EXPECT_EQ(view_.starts, 0);

    controller_.StartRunFromWindow(2, Prefectures({0}));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_TRUE(view_.boxes[0].text.startsWith(QStringLiteral("取得処理を中断しました。")));
    EXPECT_FALSE(controller_.IsRunning());
    EXPECT_FALSE(QFile::exists(Path("out.csv")));
}

TEST_F(RunControllerTest, Site1CancelEndsOnceTheWorkerHasStopped) {
    UseWorker({.waitForStop = true});
    controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr);
    view_.answers = {false};
    controller_.CancelClick();  // No: nothing changes
    EXPECT_EQ(controller_.Result(), rrNone);
    EXPECT_TRUE(controller_.IsRunning());

    view_.answers = {true};
    controller_.CancelClick();
    EXPECT_EQ(controller_.Result(), rrCancelled);
    // A second press while the worker stops asks nothing and never ends the run early.
    controller_.CancelClick();
    EXPECT_EQ(view_.boxes.size(), 2u);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.endedCode, rrCancelled);
    EXPECT_EQ(view_.boxes.size(), 2u);
    EXPECT_EQ(view_.ends, 1);
}

TEST_F(RunControllerTest, Site1CloseRequestStopsTheWorkerAndEndsWithTheCloseCode) {
    UseWorker({.waitForStop = true});
    controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr);
    controller_.CloseRequested();
    EXPECT_EQ(controller_.Result(), rrCloseStopping);
    controller_.CloseRequested();  // a second close toggles the code
    EXPECT_EQ(controller_.Result(), rrCloseStopping);
    EXPECT_TRUE(view_.boxes.empty());  // site 1 asks only the window's close question
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.endedCode, rrCloseStopping);
}

TEST_F(RunControllerTest, DestroyedMidRunItStopsTheWorkerAndWaitsForIt) {
    std::atomic<bool> workerEnded{false};
    {
        RunController controller(&view_, &db_, nullptr);
        controller.SetSiteSettings(settings_);
        controller.SetDbDir(dir_.path());
        UseWorker({.waitForStop = true, .ended = &workerEnded}, &controller);
        ASSERT_TRUE(controller.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr));
        ASSERT_TRUE(WaitUntil([this] { return !jobs_.isEmpty(); }));
    }
    EXPECT_TRUE(workerEnded);
    // What the worker sent last is not delivered to the controller that is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(view_.ends, 0);
}

TEST_F(RunControllerTest, Site2WithNoTargetsEndsAtOnceWithTheHeaderAlone) {
    controller_.StartRun(2, Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")}),
                         Path("out.csv"), nullptr);
    ASSERT_EQ(view_.ends, 1);
    EXPECT_EQ(view_.endedCode, rrNone);
    EXPECT_EQ(view_.summary.recordsWritten, 0);
    EXPECT_TRUE(browser_.navigations.isEmpty());
    QFile file(Path("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ToCp932(kSite2Header) + "\r\n");
}

// The encoding chosen before the start: site 2's file is the controller's own, site 1's the
// worker's.
TEST_F(RunControllerTest, TheChosenEncodingReachesEitherSitesOutput) {
    controller_.SetOutputEncoding(OutputEncoding::Utf8);
    controller_.StartRun(2, Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")}),
                         Path("out.csv"), nullptr);
    ASSERT_EQ(view_.ends, 1);
    QFile file(Path("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "\xEF\xBB\xBF" + kSite2Header.toUtf8() + "\r\n");

    UseWorker({});
    ASSERT_TRUE(controller_.StartRun(1, Prefectures({0}), Path("out1.csv"), nullptr));
    ASSERT_TRUE(WaitUntil([this] { return view_.ends == 2; }));
    ASSERT_EQ(jobs_.size(), 1);
    EXPECT_EQ(jobs_[0].encoding, OutputEncoding::Utf8);
}

TEST_F(RunControllerTest, Site2OutputThatCannotBeCreatedIsReported) {
    QString error;
    ASSERT_TRUE(controller_.StartRun(2, Prefectures({0}), Path("missing/out.csv"), &error));
    EXPECT_EQ(view_.endedCode, rrOutputFailed);
    // The folder is what failed, not the journal beside the output.
    EXPECT_TRUE(view_.summary.reason.contains(Path("missing") + " "))
        << view_.summary.reason.toStdString();
    EXPECT_FALSE(view_.summary.reason.contains("resume")) << view_.summary.reason.toStdString();
    EXPECT_TRUE(browser_.navigations.isEmpty());
    EXPECT_FALSE(view_.running);
}

TEST_F(RunControllerTest, Site2CloseRequestFollowedByTheCancelQuestion) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    // Yes to the cancel question: the run ends at the next navigation, the program stays.
    controller_.StartRun(2, selection, Path("out.csv"), nullptr);
    ASSERT_EQ(browser_.navigations.size(), 1);
    EXPECT_EQ(browser_.navigations[0],
              QStringLiteral("http://127.0.0.1:1/agency/tokyo/area/13101"));
    view_.answers = {true};
    controller_.CloseRequested();
    EXPECT_EQ(controller_.Result(), rrCancelled);
    emit browser_.NavigationCompleted(NavigationOutcome{});
    EXPECT_EQ(view_.endedCode, rrCancelled);
    EXPECT_TRUE(browser_.scripts.isEmpty());

    // No to the cancel question: the program ends at the next navigation.
    view_ = RecordingRunView();
    browser_.navigations.clear();
    controller_.StartRun(2, selection, Path("out2.csv"), nullptr);
    view_.answers = {false};
    controller_.CloseRequested();
    EXPECT_EQ(controller_.Result(), rrCloseRequested);
    emit browser_.NavigationCompleted(NavigationOutcome{});
    EXPECT_EQ(view_.endedCode, rrCloseRequested);
}

TEST_F(RunControllerTest, Site2SecondConfirmedCancelStopsTheBrowserAndEndsOnce) {
    controller_.StartRun(2, Cities(13, QStringLiteral("東京都"), {QStringLiteral("千代田区")}),
                         Path("out.csv"), nullptr);
    controller_.CancelClick();
    EXPECT_EQ(view_.ends, 0);
    controller_.CancelClick();
    EXPECT_EQ(browser_.stops, 1);
    EXPECT_EQ(view_.endedCode, rrCancelled);
    // The stopped navigation still reports; it must neither run a script nor end the run again.
    NavigationOutcome refused;
    refused.failure = NavigationOutcome::Failure::Connection;
    emit browser_.NavigationCompleted(refused);
    emit browser_.ScriptCompleted(QStringLiteral("null"));
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(view_.ends, 1);
}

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

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(GapReportTest, LiesBesideTheOutput) {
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
    SelectionSnapshot tokyo = Cities(13, QStringLiteral("東京都"),
                                     {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    UseWorker({.pages = {
                   {0, Page(PageKind::List, "https://s/list1", false, 0,
                            QStringLiteral("接続がリセットされました (Connection reset by peer)"))},
                   {0, Page(PageKind::Detail, "https://s/a1", true, 200, {})},
                   {1, Page(PageKind::Detail, "https://s/a2", true, 503, "HTTP 503")},
                   {1, Page(PageKind::Detail, "https://s/a\"3", true, 404, "a \"quoted\" reason")},
               }});
    ASSERT_TRUE(controller_.StartRun(1, tokyo, Path("out.csv"), nullptr));
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.endedCode, rrNone);
    EXPECT_EQ(view_.summary.gaps, 3);
    EXPECT_EQ(view_.summary.reportPath, Path("out_未取得.csv"));
    EXPECT_EQ(view_.summary.lastFailure, QStringLiteral("a \"quoted\" reason"));
    ASSERT_EQ(view_.gaps.size(), 3u);
    EXPECT_EQ(view_.gaps[1].area, QStringLiteral("東京都 - 中央区"));
    EXPECT_EQ(view_.gaps[1].kind, PageKind::Detail);
    EXPECT_EQ(
        ReadBytes(Path("out_未取得.csv")),
        ToCp932(QStringLiteral("\"エリア\",\"種類\",\"URL\",\"理由\"\r\n"
                               "\"東京都 - 千代田区\",\"一覧\",\"https://s/list1\","
                               "\"接続がリセットされました (Connection reset by peer)\"\r\n"
                               "\"東京都 - 中央区\",\"詳細\",\"https://s/a2\",\"HTTP 503\"\r\n"
                               "\"東京都 - 中央区\",\"詳細\",\"https://s/a\"\"3\","
                               "\"a \"\"quoted\"\" reason\"\r\n")));
}

TEST_F(RunControllerTest, AFreshRunRemovesTheReportOfAnEarlierOneAndMakesNoneWithoutGaps) {
    QFile old(Path("out_未取得.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    UseWorker({});
    ASSERT_TRUE(controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr));
    ASSERT_TRUE(Ended());
    EXPECT_FALSE(QFile::exists(Path("out_未取得.csv")));
    EXPECT_TRUE(view_.summary.reportPath.isEmpty());
}

TEST_F(RunControllerTest, AReportThatCannotBeWrittenEndsTheRun) {
    // A folder in the report's place: the report cannot be made.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("out_未取得.csv/inner")));
    UseWorker({.waitForStop = true,
               .pages = {{0, Page(PageKind::List, "https://s/l", false, 0, "応答がありません")}}});
    ASSERT_TRUE(controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr));
    ASSERT_TRUE(Ended());  // the worker was told to stop
    EXPECT_EQ(view_.endedCode, rrWriteFailed);
    EXPECT_TRUE(view_.summary.reason.contains(QStringLiteral("out_未取得.csv")));
}

TEST_F(RunControllerTest, CrawlsThatEndShortOfTheirTargetsAreToldApart) {
    const struct {
        ScriptedWorker::Script script;
        RunResult code;
    } cases[] = {
        {{.writeError = QStringLiteral("/x/out.csv (No space left on device)")}, rrWriteFailed},
        {{.failuresInARow = 10}, rrSiteStoppedAnswering},
        {{.recordsWritten = 0, .pagesArrived = 0, .failuresInARow = 10}, rrSiteUnreachable},
    };
    for (const auto& c : cases) {
        view_ = RecordingRunView();
        UseWorker(c.script);
        ASSERT_TRUE(controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr));
        ASSERT_TRUE(Ended());
        EXPECT_EQ(view_.endedCode, c.code);
    }
}

TEST_F(RunControllerTest, AnUnreadableCaFileStopsASite1RunBeforeItStarts) {
    settings_.caFile = Path("missing-ca.pem");
    controller_.SetSiteSettings(settings_);
    QString error;
    EXPECT_FALSE(controller_.StartRun(1, Prefectures({0}), Path("out.csv"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("CaFile"))) << error.toStdString();
    EXPECT_TRUE(error.contains(Path("missing-ca.pem")));
    controller_.StartRunFromWindow(1, Prefectures({0}));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].title, texts::kTitleSettingsError);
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
    json.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return testing::Site2ScriptResult(QStringLiteral("<html><head></head><body><div id=\"app\">") +
                                      json + QStringLiteral("</div></body></html>"));
}

// Site 2, stopped after its first target and resumed: the file the run would have written.
TEST_F(RunControllerTest, Site2ResumeGoesOnAtTheFirstUnfinishedTargetWithTheSameBytes) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    const QString pages[] = {AgencyPage({"1", "2"}), AgencyPage({"3"})};
    const auto answer = [this](const QString& page, int navigation) {
        ASSERT_TRUE(WaitUntil([&] { return browser_.navigations.size() >= navigation; }));
        emit browser_.NavigationCompleted(NavigationOutcome{});
        emit browser_.ScriptCompleted(page);
    };
    // The whole run, for the bytes.
    ASSERT_TRUE(controller_.StartRun(2, selection, Path("whole.csv"), nullptr));
    answer(pages[0], 1);
    answer(pages[1], 2);
    ASSERT_TRUE(Ended());
    EXPECT_FALSE(QFile::exists(Path("whole.csv.resume")));  // gone through: nothing to resume

    // Cancelled once the first target is done.
    view_ = RecordingRunView();
    browser_.navigations.clear();
    ASSERT_TRUE(controller_.StartRun(2, selection, Path("out.csv"), nullptr));
    answer(pages[0], 1);
    view_.answers = {true, true};
    controller_.CancelClick();
    controller_.CancelClick();
    ASSERT_EQ(view_.endedCode, rrCancelled);
    QString error;
    const std::optional<RunJournal> journal = RunJournal::Load(Path("out.csv.resume"), &error);
    ASSERT_TRUE(journal) << error.toStdString();
    EXPECT_EQ(journal->targetsDone, 1);
    EXPECT_EQ(journal->recordsWritten, 2);

    // Resumed: only the second target is asked for, and the counts go on.
    view_ = RecordingRunView();
    browser_.navigations.clear();
    ASSERT_TRUE(controller_.ResumeRun(Path("out.csv"), &error)) << error.toStdString();
    EXPECT_EQ(view_.progressSteps.first(), 1);  // where the run stood
    answer(pages[1], 1);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(browser_.navigations,
              QStringList{QStringLiteral("http://127.0.0.1:1/agency/tokyo/area/13102")});
    EXPECT_EQ(view_.endedCode, rrNone);
    EXPECT_EQ(view_.summary.recordsWritten, 3);
    EXPECT_EQ(ReadBytes(Path("out.csv")), ReadBytes(Path("whole.csv")));
    EXPECT_FALSE(QFile::exists(Path("out.csv.resume")));
}

TEST_F(RunControllerTest, ResumeIsRefusedWhenTheFilesNoLongerFitTheJournal) {
    const auto selection = Cities(13, QStringLiteral("東京都"),
                                  {QStringLiteral("千代田区"), QStringLiteral("中央区")});
    RunJournal journal;
    journal.site = 2;
    journal.selection = selection;
    journal.plan = BuildCrawlPlan(db_, selection, 2);
    journal.targetsDone = 1;
    journal.outputBytes = 400;
    const struct {
        const char* name;
        std::function<void(RunJournal&)> edit;
        int fileBytes;
        const char* says;
    } cases[] = {
        {"no journal", nullptr, 400, "ありません"},
        {"output shorter than recorded", [](RunJournal&) {}, 399, "変更された"},
        {"reference data changed",
         [](RunJournal& j) { j.plan.targets[1].municipalityCode = QStringLiteral("13199"); }, 400,
         "参照データ"},
        {"encoding unknown", [](RunJournal& j) { j.encoding = QStringLiteral("latin1"); }, 400,
         "壊れています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Path("out.csv.resume"));
        if (c.edit) {
            RunJournal edited = journal;
            c.edit(edited);
            ASSERT_TRUE(edited.Save(Path("out.csv.resume"), nullptr));
        }
        QFile out(Path("out.csv"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(c.fileBytes, 'x'));
        out.close();
        QString error;
        EXPECT_FALSE(controller_.ResumeRun(Path("out.csv"), &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_EQ(view_.starts, 0);
        EXPECT_EQ(QFileInfo(Path("out.csv")).size(), c.fileBytes);  // nothing touched
    }
}

}  // namespace
}  // namespace orvel
