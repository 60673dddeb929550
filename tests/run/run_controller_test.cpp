#include "run/run_controller.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "area/area_database.h"
#include "common/cp932.h"
#include "run/run_texts.h"
#include "site2/browser.h"
#include "support/event_wait.h"
#include "support/recording_run_view.h"

namespace orvel {
namespace {

using testing::RecordingRunView;
using testing::WaitUntil;

// Stands in for the site-1 worker: optionally waits for a stop request, then reports.
class ScriptedWorker : public QThread {
  public:
    struct Script {
        bool waitForStop = false;
        int recordsWritten = 1;
        QString outputError;
        QString crawlError;
    };
    ScriptedWorker(Script script, Site1Host* host, QObject* context, Site1Shared* shared)
        : script_(std::move(script)), host_(host), context_(context), shared_(shared) {}

  protected:
    void run() override {
        shared_->workerRunning = true;
        while (script_.waitForStop && !isInterruptionRequested()) msleep(2);
        shared_->recordsWritten = script_.recordsWritten;
        shared_->outputError = script_.outputError;
        shared_->crawlError = script_.crawlError;
        shared_->workerRunning = false;
        QMetaObject::invokeMethod(
            context_, [this] { host_->FinalNotification(); }, Qt::BlockingQueuedConnection);
    }

  private:
    Script script_;
    Site1Host* host_;
    QObject* context_;
    Site1Shared* shared_;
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

    void UseWorker(ScriptedWorker::Script script) {
        controller_.SetWorkerLauncher(
            [script](const Site1Job&, Site1Host* host, QObject* context, Site1Shared* shared) {
                auto* worker = new ScriptedWorker(script, host, context, shared);
                QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
                worker->start();
                return worker;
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
    controller_.SetSiteSettings(settings_);
    controller_.StartRunFromWindow(2, Prefectures({0}));
    ASSERT_EQ(view_.boxes.size(), 2u);
    EXPECT_EQ(view_.boxes[1].title, texts::kTitleSettingsError);
    EXPECT_TRUE(view_.boxes[1].text.contains(QStringLiteral("Site2Origin")));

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

TEST_F(RunControllerTest, Site1OutcomesReachTheUser) {
    const struct {
        int records;
        const char* outputError;
        const char* crawlError;
        int code;
        int sounds;
        QString lastTitle;
    } cases[] = {
        {1, "", "", rrNone, 1, texts::kTitleDone},
        {0, "", "", rrNoData, 0, texts::kTitleSearchEnd},
        {rrSiteUnreachable, "", "", rrSiteUnreachable, 0, texts::kTitleError},
        {1, "", "database is locked", rrFailed, 0, texts::kTitleError},
        {0, "/x/out.csv: Permission denied", "", rrOutputFailed, 0, texts::kTitleError},
    };
    for (const auto& c : cases) {
        view_ = RecordingRunView();
        view_.savePath = Path("out.csv");
        view_.answers = {false};  // do not open the file
        UseWorker(
            {false, c.records, QString::fromUtf8(c.outputError), QString::fromUtf8(c.crawlError)});
        controller_.StartRunFromWindow(1, Prefectures({12}));
        EXPECT_TRUE(view_.running);
        ASSERT_TRUE(Ended()) << c.code;
        EXPECT_EQ(view_.endedCode, c.code);
        EXPECT_EQ(controller_.Result(), c.code);
        EXPECT_EQ(view_.sounds, c.sounds);
        ASSERT_FALSE(view_.boxes.empty());
        EXPECT_EQ(view_.boxes.back().title, c.lastTitle) << c.code;
        EXPECT_FALSE(view_.running);
        EXPECT_EQ(view_.cursorRestores, 1);
    }
    // The last case's message names the reason.
    EXPECT_TRUE(view_.boxes.back().text.contains(QStringLiteral("Permission denied")));
}

TEST_F(RunControllerTest, Site1DoneOffersTheFileWithNoAsDefault) {
    QFile(Path("out.csv")).open(QIODevice::WriteOnly);  // what the worker would have written
    UseWorker({false, 1, {}, {}});
    view_.answers = {true};
    controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr);
    ASSERT_TRUE(Ended());
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_TRUE(view_.boxes[0].defaultNo);
    EXPECT_EQ(view_.flashes, 1);
    EXPECT_EQ(view_.openedFile, Path("out.csv"));
}

TEST_F(RunControllerTest, Site1CancelEndsQuietlyOnceTheWorkerHasStopped) {
    UseWorker({true, 1, {}, {}});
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
    EXPECT_EQ(view_.boxes.size(), 2u);  // no report after a cancel
    EXPECT_EQ(view_.sounds, 0);
    EXPECT_EQ(view_.ends, 1);
}

TEST_F(RunControllerTest, Site1CloseRequestEndsTheProgramWithSettingsSaved) {
    UseWorker({true, 1, {}, {}});
    controller_.StartRun(1, Prefectures({0}), Path("out.csv"), nullptr);
    controller_.CloseRequested();
    EXPECT_EQ(controller_.Result(), rrCloseStopping);
    controller_.CloseRequested();  // a second close toggles the code
    EXPECT_EQ(controller_.Result(), rrCloseStopping);
    EXPECT_TRUE(view_.boxes.empty());  // site 1 asks only the window's close question
    ASSERT_TRUE(Ended());
    EXPECT_EQ(view_.settingsSaved, 1);
    EXPECT_EQ(view_.quits, 1);
    EXPECT_FALSE(view_.cancelEnabled);
}

TEST_F(RunControllerTest, Site2WithNoTargetsEndsAtOnceWithTheHeaderAlone) {
    controller_.StartRun(2, Cities(13, QStringLiteral("東京都"), {QStringLiteral("存在しない区")}),
                         Path("out.csv"), nullptr);
    ASSERT_EQ(view_.ends, 1);
    EXPECT_EQ(view_.endedCode, rrNone);
    EXPECT_EQ(view_.sounds, 1);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text, texts::kNothingFound);
    EXPECT_TRUE(browser_.navigations.isEmpty());
    QFile file(Path("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ToCp932(kSite2Header) + "\r\n");
}

TEST_F(RunControllerTest, Site2OutputThatCannotBeCreatedIsReported) {
    QString error;
    ASSERT_TRUE(controller_.StartRun(2, Prefectures({0}), Path("missing/out.csv"), &error));
    EXPECT_EQ(view_.endedCode, rrOutputFailed);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_TRUE(view_.boxes[0].text.contains(Path("missing/out.csv")));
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
    emit browser_.NavigationCompleted(false);
    EXPECT_EQ(view_.endedCode, rrCancelled);
    EXPECT_EQ(view_.quits, 0);
    EXPECT_TRUE(browser_.scripts.isEmpty());

    // No to the cancel question: the program ends at the next navigation.
    view_ = RecordingRunView();
    browser_.navigations.clear();
    controller_.StartRun(2, selection, Path("out2.csv"), nullptr);
    view_.answers = {false};
    controller_.CloseRequested();
    EXPECT_EQ(controller_.Result(), rrCloseRequested);
    emit browser_.NavigationCompleted(false);
    EXPECT_EQ(view_.endedCode, rrCloseRequested);
    EXPECT_EQ(view_.settingsSaved, 1);
    EXPECT_EQ(view_.quits, 1);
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
    emit browser_.NavigationCompleted(true);
    emit browser_.ScriptCompleted(QStringLiteral("null"));
    EXPECT_TRUE(browser_.scripts.isEmpty());
    EXPECT_EQ(view_.ends, 1);
}

}  // namespace
}  // namespace orvel
