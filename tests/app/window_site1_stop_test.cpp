// Closing and cancelling while a site-1 worker waits for a page that the test holds back.
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/window/area_settings.h"
#include "app/window_fixture.h"
#include "common/app_paths.h"
#include "run/run_controller.h"
#include "run/run_outcome.h"
#include "support/https_test_server.h"

namespace orvel::testing {
namespace {

using enum RunOutcome;

using Kind = ScriptedDialogs::Kind;

const QString kCloseQuestion = QStringLiteral("取得処理の実行中ですが終了しますか？");
const QString kCancelQuestion = QStringLiteral("取得処理を終了します。\nよろしいですか？");
const QString kNothingFound = QStringLiteral("該当する情報は見つかりませんでした。");

// Every page is a list announcing no result (a true zero), held back until the test opens the
// gate.
class GatedSite {
  public:
    explicit GatedSite(HttpsTestServer& server) {
        server.SetFallback([this](const HttpsRequest&) {
            ++arrived_;
            std::unique_lock<std::mutex> lock(mutex_);
            // Bounded, so that a failing test never hangs the server.
            cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
            answered_ = true;
            HttpsReply reply;
            reply.body =
                "<html><body>\n<p class=\"result-count text-red\">\n0件\n</p>\n</body></html>";
            return reply;
        });
    }
    ~GatedSite() { Open(); }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    int Arrived() const { return arrived_; }
    bool Answered() const { return answered_; }

  private:
    std::atomic<int> arrived_{0};
    std::atomic<bool> answered_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

class WindowSite1StopTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(server_.Start());
        WriteSiteSettings(QString::fromStdString(server_.Origin()),
                          QStringLiteral("http://127.0.0.1:9"),
                          QString::fromStdString(TestCertificate("ca.pem")));
        w_ = Open();
        ASSERT_TRUE(dialogs_.shown.empty());
    }
    void TearDown() override {
        gate_.Open();
        if (Ui().Controller()->IsRunning())
            WaitUntil([&] { return !Ui().Controller()->IsRunning(); }, 30000);
        server_.Stop();  // no handler may run once the gate is gone
        WindowFixture::TearDown();
    }

    // 千代田区 on site 1; returns once the worker waits for its first page.
    void StartWaitingRun() {
        Ui().ChoosePrefecture(13);
        Ui().Tick(0);
        dialogs_.AnswerSave(OutPath(QStringLiteral("out.csv")));
        Ui().Start();
        ASSERT_TRUE(Ui().Controller()->IsRunning()) << dialogs_.Texts().join('\n').toStdString();
        ASSERT_TRUE(WaitUntil([&] { return gate_.Arrived() > 0; }, 30000));
    }

    int Questions(const QString& text) const {
        int n = 0;
        for (const auto& s : dialogs_.shown)
            if (s.kind == Kind::Question && s.text == text) ++n;
        return n;
    }

    HttpsTestServer server_;
    GatedSite gate_{server_};
    TFrmMain* w_ = nullptr;
};

TEST_F(WindowSite1StopTest, CloseAnsweredYesEndsTheProgramOnceTheWorkerHasStopped) {
    StartWaitingRun();
    dialogs_.AnswerYes();
    EXPECT_FALSE(w_->close());
    EXPECT_EQ(Questions(kCloseQuestion), 1);
    EXPECT_EQ(Questions(kCancelQuestion), 0);         // site 1 asks only the close question
    EXPECT_FALSE(Ui().Controller()->StopWouldAct());  // the worker was told to stop
    EXPECT_TRUE(w_->isVisible());
    EXPECT_EQ(quitCalls_, 0);

    gate_.Open();
    ASSERT_TRUE(WaitUntil([&] { return quitCalls_ > 0; }, 30000));
    EXPECT_EQ(quitCalls_, 1);
    EXPECT_FALSE(Ui().CanCancel());
    EXPECT_TRUE(QFile::exists(DbPath(QStringLiteral("orv.ini"))));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialogs_.shown.size(), 2u);  // the save dialog and the close question
}

TEST_F(WindowSite1StopTest, CloseAnsweredNoLetsTheRunFinish) {
    StartWaitingRun();
    dialogs_.AnswerNo();
    EXPECT_FALSE(w_->close());
    EXPECT_TRUE(Ui().Controller()->StopWouldAct());  // nothing was asked of the run

    gate_.Open();
    ASSERT_TRUE(WaitUntil([&] { return !Ui().Controller()->IsRunning(); }, 30000));
    EXPECT_EQ(quitCalls_, 0);
    EXPECT_EQ(dialogs_.shown.back().text, kNothingFound);
    EXPECT_EQ(dialogs_.shown.back().title, QStringLiteral("検索終了"));
    EXPECT_EQ(w_->LastOutcome(), NothingFound);
    EXPECT_TRUE(Ui().CanStart());
    // Written as the run began; the run got its end, so the next start offers nothing.
    AreaSettings saved;
    ASSERT_TRUE(AreaSettings::Read(DbPath(QStringLiteral("orv.ini")), &saved));
    EXPECT_TRUE(saved.lastRun.isEmpty());
}

TEST_F(WindowSite1StopTest, SecondCloseAsksAgainAndEndsTheProgramOnce) {
    StartWaitingRun();
    for (int i = 0; i < 2; ++i) {
        dialogs_.AnswerYes();
        EXPECT_FALSE(w_->close());
        EXPECT_TRUE(Ui().Controller()->IsRunning());
    }
    EXPECT_EQ(Questions(kCloseQuestion), 2);
    gate_.Open();
    ASSERT_TRUE(WaitUntil([&] { return quitCalls_ > 0; }, 30000));
    EXPECT_EQ(quitCalls_, 1);
}

TEST_F(WindowSite1StopTest, ConfirmedCancelKeepsStartDisabledUntilTheWorkerHasEnded) {
    StartWaitingRun();
    dialogs_.AnswerYes();
    Ui().Cancel();
    EXPECT_FALSE(Ui().Controller()->StopWouldAct());
    // Pressing again while the worker stops neither asks nor unlocks the window.
    Ui().Cancel();
    EXPECT_EQ(Questions(kCancelQuestion), 1);
    EXPECT_FALSE(Ui().CanStart());
    EXPECT_TRUE(Ui().Controller()->IsRunning());

    gate_.Open();
    ASSERT_TRUE(WaitUntil([&] { return !Ui().Controller()->IsRunning(); }, 30000));
    EXPECT_TRUE(Ui().CanStart());
    EXPECT_EQ(w_->LastOutcome(), Cancelled);
    EXPECT_EQ(dialogs_.shown.size(), 2u);  // no report after a cancel
    EXPECT_EQ(quitCalls_, 0);
}

// The register is locked by another program when the target's agencies are to be recorded: the
// run waits for it, in short steps, and a キャンセル confirmed during that wait ends it and the
// run, while the lock is still held (before, the click was not even seen until the 30 s wait
// for the lock had run out).
TEST_F(WindowSite1StopTest, CancelReachesARunWaitingForALockedRegister) {
    StartWaitingRun();
    const QString registerPath = AppPaths::Portable(dbDir_).agencyRegister;
    ASSERT_TRUE(QFile::exists(registerPath));
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other program"));
        other.setDatabaseName(registerPath);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        // Clicked once the page is answered and its target is being recorded.
        dialogs_.AnswerYes();
        bool runningAtTheClick = false;
        QTimer click;
        click.setInterval(50);
        QElapsedTimer sinceAnswer;
        QObject::connect(&click, &QTimer::timeout, [&] {
            if (!gate_.Answered()) return;
            if (!sinceAnswer.isValid()) sinceAnswer.start();
            if (sinceAnswer.elapsed() < 500) return;
            click.stop();
            runningAtTheClick = Ui().Controller()->IsRunning();
            Ui().Cancel();
        });
        click.start();
        gate_.Open();
        ASSERT_TRUE(WaitUntil([&] { return !Ui().Controller()->IsRunning(); }, 60000));
        EXPECT_TRUE(runningAtTheClick);
        EXPECT_EQ(Questions(kCancelQuestion), 1);
        EXPECT_EQ(w_->LastOutcome(), Cancelled);
        EXPECT_TRUE(Ui().CanStart());
        // Still held: the run's end did not wait for it.
        EXPECT_TRUE(other.isOpen());
        EXPECT_TRUE(lock.exec(QStringLiteral("COMMIT")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other program"));
}

}  // namespace
}  // namespace orvel::testing
