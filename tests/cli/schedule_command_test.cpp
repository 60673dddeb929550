// `orvel schedule` as a child process: its files in a config folder of the test's own, and its
// runs against site 1 on a local HTTPS server. No user manager is reachable (the test's own
// runtime folder), as in a container.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "run/run_journal.h"
#include "run/run_texts.h"
#include "site2/two_cities_fixture.h"
#include "support/file_bytes.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/page_gate.h"
#include "support/private_session_bus.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

using testing::CsvLines;
using testing::HttpsRequest;
using testing::ReadFile;

// The -1 also stands for a child that crashed, so an expected exit code, 0 or above, can't match
// it by accident.
struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test gets its own temporary folder and servers. The program is always run as a child
// through Start and Finish, or Schedule for both at once, and a test judges it by its exit code,
// its output and the files it leaves under dir_.
class ScheduleCommandTest : public ::testing::Test {
  protected:
    // The server starts before the settings are written because its origin goes into them. The run
    // folder must exist since Environment names it as the runtime folder. The QFile flushes and
    // closes as SetUp returns, before a test can start a child that reads it.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("run")));
        ASSERT_TRUE(server_.Start());
        QFile sites(sites_);
        ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
        sites.write(("[Sites]\nSite1Origin=" + server_.Origin() +
                     "\nCaFile=" + testing::TestCertificate("ca.pem") +
                     "\n[Pacing]\nLandingPauseMs=0\nListPauseMs=0\nDetailPauseMs=0\n"
                     "RetryPauseMs=0\n")
                        .c_str());
    }
    // A failed ASSERT can leave a test while the gate still holds a request. Releasing here,
    // before the members are destroyed, keeps the server from being torn down around a held
    // answer.
    void TearDown() override { gate_.Release(); }

    // Built afresh for each child, so a change to busAddress_ takes effect at the next Start.
    // While it is empty, the address names a socket in the test's own folder that nothing here
    // creates, which also keeps children off the real desktop's bus.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_.isEmpty()
                                                   ? "unix:path=" + dir_.filePath("run/no-bus")
                                                   : busAddress_);
        return env;
    }

    // Returns without waiting, so a test can act while the child runs. The environment has to be
    // set first, as QProcess takes it at the start.
    void Start(QProcess& process, const QStringList& args) const {
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), QStringList{"schedule"} + args);
    }

    // A timeout is recorded as a failure without ending the test. The output is only what has not
    // been read yet: text a test took from the process earlier is missing from the result.
    Ran Finish(QProcess& process) const {
        EXPECT_TRUE(process.waitForFinished(120000));
        Ran ran;
        ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = QString::fromUtf8(process.readAllStandardOutput());
        ran.err = QString::fromUtf8(process.readAllStandardError());
        return ran;
    }

    // The process is local, so it must be finished before this returns: destroying a running
    // QProcess kills its child.
    Ran Schedule(const QStringList& args) const {
        QProcess process;
        Start(process, args);
        return Finish(process);
    }

    // A weekly schedule "tokyo" of `cities` into out/.
    void AddTokyo(const QString& cities) {
        // The register is given explicitly so that it, too, lies in the test's folder. The ASSERT
        // below returns from this helper only; the calling test goes on.
        const Ran added =
            Schedule({"add", "tokyo", "--site", "1", "--every", "week", "--prefecture", "東京都",
                      "--cities", cities, "--out-dir", outDir_, "--sites", sites_, "--register",
                      dir_.filePath("agencies.db")});
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }

    // The n-th file of today: n = 1 gives tokyo_YYYY-MM-DD.csv, n = 2 gives
    // tokyo_YYYY-MM-DD_2.csv. The first one carries no number.
    QString Dated(int n = 1) const {
        const QString stem = outDir_ + "/tokyo_" + QDate::currentDate().toString(Qt::ISODate);
        return n == 1 ? stem + ".csv" : stem + QStringLiteral("_%1.csv").arg(n);
    }

    // Puts all agencies on one list page, with their number as the total, and adds a detail page
    // for each. Calling it again changes what is listed, but withdraws no detail page: an agency
    // is gone because the list no longer names it.
    void ServeMinato(const std::vector<testing::Site1TestAgency>& agencies) {
        site_.AddListPage("13103", 1, testing::Site1ListPage(int(agencies.size()), agencies));
        for (const auto& agency : agencies)
            site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    }

    // Declared first because the paths below are built from it, and so destroyed last, after the
    // servers and the gate.
    QTemporaryDir dir_;
    QString sites_ = dir_.filePath("sites.ini");
    // Not created by the fixture: a run has to make it.
    QString outDir_ = dir_.filePath("out");
    // The same folder Environment gives as the config home. It is not created here, so its
    // existence shows that a child wrote something.
    QString config_ = dir_.filePath("config");
    QString busAddress_;
    testing::HttpsTestServer server_;
    // Holds a reference to server_, which therefore has to be declared before it.
    testing::Site1FakeSite site_{server_};
    testing::PageGate gate_;
};

TEST_F(ScheduleCommandTest, BadNamesAndOptionsAreRefusedInJapanese) {
    // Valid options to which a case adds its one mistake. The site pair must stay first:
    // add.mid(2) drops it, so the case with site 3 passes the option once.
    const QStringList add = {"--site",        "1",      "--every",   "week",
                             "--prefectures", "東京都", "--out-dir", "/tmp/x"};
    // The case that runs "t" with --site shows an order: no schedule "t" exists, yet the option is
    // what gets reported, so options are judged before the name is looked up.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{}, "add|list|remove|run が必要です"},
        {{"fly"}, "不明な操作 'fly'"},
        {QStringList{"add", "東京"} + add, "名前「東京」は使えません。英字・数字・-・_"},
        {QStringList{"add", "a.b"} + add, "名前「a.b」は使えません"},
        {{"add", "t", "--every", "week", "--prefectures", "東京都", "--out-dir", "/x"},
         "--site が必要です"},
        {QStringList{"add", "t", "--site", "3"} + add.mid(2), "--site は 1 か 2 です"},
        {{"add", "t", "--site", "1", "--prefectures", "東京都", "--out-dir", "/x"},
         "--every が必要です"},
        {{"add", "t", "--site", "1", "--every", "daily", "--prefectures", "東京都", "--out-dir",
          "/x"},
         "--every は week か month です"},
        {QStringList{"add", "t"} + add + QStringList{"--day", "8"}, "1（月曜）から 7（日曜）"},
        {QStringList{"add", "t", "--site", "1", "--every", "month", "--day", "31", "--prefectures",
                     "東京都", "--out-dir", "/x"},
         "毎月の --day は 1 から 28 です"},
        {QStringList{"add", "t"} + add + QStringList{"--at", "25:00"}, "--at は HH:MM"},
        {{"add", "t", "--site", "1", "--every", "week", "--prefectures", "東京都"},
         "--out-dir が必要です"},
        {QStringList{"add", "t"} + add + QStringList{"--cities", "中央区"},
         "--cities は --prefecture と指定し"},
        {QStringList{"add", "t"} + add + QStringList{"--encoding", "latin1"},
         "--encoding は cp932 か utf-8 です"},
        {{"add", "t", "--site", "1", "--every", "week", "--prefectures", "火星", "--out-dir", "/x"},
         "都道府県「火星」はありません"},
        {{"list", "extra"}, "余分な引数 'extra'"},
        {{"remove"}, "NAME が必要です"},
        {{"remove", "nothing"}, "定期取得「nothing」はありません"},
        {{"run", "nothing"}, "定期取得「nothing」はありません"},
        {{"run", "t", "--site", "1"}, "--site は add にだけ指定します"},
        {{"list", "--bogus"}, "不明なオプション 'bogus'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Ran ran = Schedule(c.args);
        // An unknown schedule name counts as a usage error like a bad option: the same code 2,
        // with the usage line first.
        EXPECT_EQ(ran.exitCode, 2);
        EXPECT_TRUE(ran.err.contains(QString::fromUtf8(c.says))) << ran.err.toStdString();
        EXPECT_TRUE(ran.err.startsWith(QStringLiteral("使い方: orvel schedule")))
            << ran.err.toStdString();
    }
    // Nothing refused left a file behind.
    EXPECT_FALSE(QFileInfo::exists(config_));
}

TEST_F(ScheduleCommandTest, AddListAndRemoveWithoutAUserManager) {
    // The time is given as 6:30 on purpose: the message, the timer and the list below must all
    // show it padded, as 06:30.
    const Ran added =
        Schedule({"add", "kanto-2", "--site", "2", "--every", "month", "--day", "15", "--at",
                  "6:30", "--prefectures", "東京都,神奈川県", "--out-dir", outDir_, "--xlsx"});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(
        added.out.contains(QStringLiteral("定期取得「kanto-2」を追加しました: 毎月15日 06:30")))
        << added.out.toStdString();
    // Said plainly: it takes effect when the user's systemd runs.
    EXPECT_TRUE(added.out.contains(QStringLiteral("次のログイン時"))) << added.out.toStdString();

    const QString units = config_ + "/systemd/user/";
    const QString service = QString::fromUtf8(ReadFile(units + "orvel-schedule-kanto-2.service"));
    // The line breaks at both ends pin the whole line, so no further argument can slip in. The
    // path must be absolute, since systemd does not start the program from the test's working
    // directory.
    EXPECT_TRUE(service.contains(
        QStringLiteral("\nExecStart=\"%1\" schedule run kanto-2\n")
            .arg(QFileInfo(QStringLiteral(ORVEL_BIN_DIR "/orvel")).absoluteFilePath())))
        << service.toStdString();
    // Day 15 of every month and year. Persistent=true has systemd make up for a time missed while
    // the timer was inactive. The pattern also fixes the two lines as neighbours.
    EXPECT_TRUE(QString::fromUtf8(ReadFile(units + "orvel-schedule-kanto-2.timer"))
                    .contains(QStringLiteral("\nOnCalendar=*-*-15 06:30:00\nPersistent=true\n")));
    // A link in this folder is how systemd knows an enabled timer. With no manager to ask, the
    // program has to have made it itself.
    EXPECT_TRUE(QFileInfo(units + "timers.target.wants/orvel-schedule-kanto-2.timer").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(config_ + "/orvel/schedules/kanto-2.ini"));
    // What systemd will make of them, as far as it can tell without a manager.
    if (!QStandardPaths::findExecutable("systemd-analyze").isEmpty()) {
        QProcess verify;
        // Complaints go to standard error; merging the channels lets one read catch both.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start("systemd-analyze",
                     {"verify", "--man=no", units + "orvel-schedule-kanto-2.timer",
                      units + "orvel-schedule-kanto-2.service"});
        ASSERT_TRUE(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        EXPECT_EQ(verify.exitCode(), 0) << said.toStdString();
        // A zero exit code can still come with warnings, so the output must not name the
        // schedule's units either. Remarks about other units of the machine are let through.
        EXPECT_FALSE(said.contains("orvel-schedule-")) << said.toStdString();
    }

    // Site, interval and prefectures all differ from the first schedule: the name alone makes it a
    // duplicate.
    const Ran again = Schedule({"add", "kanto-2", "--site", "1", "--every", "week", "--prefectures",
                                "東京都", "--out-dir", outDir_});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("既にあります"))) << again.err.toStdString();

    const Ran listed = Schedule({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    ASSERT_TRUE(listed.out.endsWith('\n'));
    // One schedule is one line of tab-separated fields. Only the line break is cut, and split
    // keeps empty parts, so the empty result at the end still counts as the seventh field.
    const QStringList fields = listed.out.chopped(1).split('\t');
    ASSERT_EQ(fields.size(), 7) << listed.out.toStdString();
    EXPECT_EQ(fields.mid(0, 4),
              (QStringList{"kanto-2", "サイト 2", "東京都・神奈川県", "毎月15日 06:30"}));
    // The month depends on today, so only the two ends of the next date are checked.
    EXPECT_TRUE(fields[4].startsWith(QStringLiteral("次回 "))) << fields[4].toStdString();
    EXPECT_TRUE(fields[4].endsWith(QStringLiteral("-15 06:30"))) << fields[4].toStdString();
    EXPECT_EQ(fields[5], QStringLiteral("前回 —"));
    EXPECT_EQ(fields[6], QString());  // no result yet

    const Ran removed = Schedule({"remove", "kanto-2"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_TRUE(removed.out.contains(QStringLiteral("定期取得「kanto-2」を削除しました")));
    // This lists only files directly in the folder; the link lies one level down and is checked on
    // its own.
    EXPECT_TRUE(QDir(units).entryList(QDir::Files).isEmpty());
    // isSymLink rather than exists, which follows the link and would also be false for one left
    // dangling.
    EXPECT_FALSE(QFileInfo(units + "timers.target.wants/orvel-schedule-kanto-2.timer").isSymLink());
    EXPECT_EQ(Schedule({"list"}).out, QStringLiteral("定期取得はありません。\n"));
}

// Two runs, the site changed in between: each its dated file, the second with the change
// report beside it, and the counts in the notification and on standard output.
TEST_F(ScheduleCommandTest, RunsTwiceIntoDatedFilesAndReportsTheChanges) {
    auto agencies = testing::MakeSite1Agencies("13103", 3);
    ServeMinato(agencies);
    AddTokyo("港区");

    const Ran first = Schedule({"run", "tokyo"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // A header and three agencies.
    EXPECT_EQ(CsvLines(ReadFile(Dated())).size(), 4);
    EXPECT_TRUE(first.out.contains(
        QStringLiteral("定期取得「tokyo」: 3件を書き出しました（初回のため比較なし）\n")))
        << first.out.toStdString();
    // No bus: the run is not the worse for it, and says so.
    EXPECT_TRUE(first.out.contains(QStringLiteral("デスクトップ通知はできませんでした")));

    // One renamed, one gone, one new.
    agencies[1].name = "改名不動産";
    auto added = testing::MakeSite1Agencies("13103", 4);
    // Against the first run, agencies[0] is unchanged, agencies[1] renamed, agencies[2] missing
    // and added[3] new. That gives the one new, one changed and one ended expected below.
    ServeMinato({agencies[0], agencies[1], added[3]});
    testing::PrivateSessionBus bus;
    if (!bus.Start()) GTEST_SKIP() << "dbus-daemon is not installed or does not start";
    const QString record = dir_.filePath("notifications.txt");
    ASSERT_TRUE(
        bus.StartNotificationService(QStringLiteral(ORVEL_NOTIFICATION_STANDIN), record, false));
    // Set only now, so the first run had no bus and the second finds this one.
    busAddress_ = bus.Address();

    const Ran second = Schedule({"run", "tokyo"});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(CsvLines(ReadFile(Dated())).size(), 4);  // the first day's file stays
    EXPECT_EQ(CsvLines(ReadFile(Dated(2))).size(), 4);
    // chopped(4) takes off ".csv", so the report is named after the second file:
    // tokyo_YYYY-MM-DD_2_変更.csv.
    const QString changes = Dated(2).chopped(4) + QStringLiteral("_変更.csv");
    ASSERT_TRUE(QFileInfo::exists(changes));
    EXPECT_EQ(CsvLines(ReadFile(changes)).size(), 4);  // header and three agencies
    const QString counts = QStringLiteral("新規 1件・変更 1件・掲載終了 1件");
    EXPECT_TRUE(second.out.contains(QStringLiteral("定期取得「tokyo」: ") + counts + "\n" +
                                    QStringLiteral("ファイル: ") + changes + "\n"))
        << second.out.toStdString();
    EXPECT_FALSE(second.out.contains(QStringLiteral("デスクトップ通知")));
    // Compared whole, so exactly one notification was sent: title, text and actions, separated by
    // tabs.
    EXPECT_EQ(QString::fromUtf8(ReadFile(record)),
              QStringLiteral("orvel 定期取得「tokyo」\t") + counts + "\tdefault,開く\n");

    const Ran listed = Schedule({"list"});
    EXPECT_TRUE(
        listed.out.contains(QStringLiteral("\t前回 ") + QDate::currentDate().toString(Qt::ISODate)))
        << listed.out.toStdString();
    EXPECT_TRUE(listed.out.endsWith("\t" + counts + "\n")) << listed.out.toStdString();
}

// A second start while one runs ends at once; a run cut short is resumed by the next start,
// which then makes this time's run.
TEST_F(ScheduleCommandTest, ASecondStartIsRefusedAndACutShortRunIsResumedFirst) {
    ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    AddTokyo("千代田区,中央区");
    // Holds the answer for the second municipality, so the run stops at a known point with the
    // first one already written.
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]") == "13102") gate_.Hold();
    });

    QProcess first;
    Start(first, {"run", "tokyo"});
    // Without this wait the second start could come before the first run is under way.
    ASSERT_TRUE(gate_.WaitHeld());
    const Ran second = Schedule({"run", "tokyo"});
    EXPECT_EQ(second.exitCode, 7);
    EXPECT_TRUE(second.err.contains(QStringLiteral("定期取得「tokyo」は既に実行中です")))
        << second.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Dated(2)));

    // The machine shuts down mid-run.
    ::kill(pid_t(first.processId()), SIGTERM);
    // The gate stays shut until the child says it is stopping; opened sooner, the answer could let
    // the run go on before the signal is dealt with. The state check ends the loop if the child
    // exits without saying so.
    first.waitForReadyRead(100);
    while (!first.readAllStandardError().contains(texts::kStopping.toUtf8()) &&
           first.state() == QProcess::Running)
        first.waitForReadyRead(100);
    gate_.Release();
    const Ran cut = Finish(first);
    ASSERT_EQ(cut.exitCode, 3) << cut.err.toStdString();
    // The journal beside the file is what remains of an unfinished run; it has to be gone once the
    // resumed run completes.
    ASSERT_TRUE(QFileInfo::exists(RunJournal::PathFor(Dated())));
    EXPECT_EQ(CsvLines(ReadFile(Dated())).size(), 4);  // the first municipality's

    site_.SetBeforeAnswer({});
    const Ran next = Schedule({"run", "tokyo"});
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.out.startsWith(QStringLiteral("中断した前回の取得を続けます: ") + Dated()))
        << next.out.toStdString();
    // One summary for the resumed run and one for this time's own.
    EXPECT_EQ(next.out.count(QStringLiteral("定期取得「tokyo」: ")), 2) << next.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(RunJournal::PathFor(Dated())));
    // The server's origin is known only at run time, so the expected file holds a placeholder for
    // it.
    const QByteArray expected = ReadFile(ORVEL_TEST_DATA_DIR "/site1/expected-tokyo.csv")
                                    .replace("{ORIGIN}", server_.Origin().c_str());
    // Byte for byte what an uninterrupted run writes: resuming neither repeats nor loses a row.
    // The new run gives the same, as the site has not changed.
    EXPECT_EQ(ReadFile(Dated()), expected);
    EXPECT_EQ(ReadFile(Dated(2)), expected);
}

// Site 2 runs in full through the browser engine; the notification follows the engine's end.
TEST_F(ScheduleCommandTest, ASiteTwoScheduleRunsInFullAndNotifies) {
    testing::Site2Server site2;
    ASSERT_TRUE(site2.Start());
    testing::AddTwoCities(site2);
    QFile sites(sites_);
    // Opening for writing empties the file, so these settings replace the site-1 ones from SetUp.
    ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
    sites.write(QStringLiteral("[Sites]\nSite2Origin=%1\n[Pacing]\nTargetPauseMs=100\n"
                               "RetryPauseMs=50\n")
                    .arg(site2.origin())
                    .toUtf8());
    // Closed by hand because the children start while the object is still in scope; unflushed
    // bytes would be missing from what they read.
    sites.close();
    const Ran added = Schedule({"add", "tokyo", "--site", "2", "--every", "month", "--prefecture",
                                "東京都", "--cities", "千代田区,中央区", "--out-dir", outDir_,
                                "--sites", sites_, "--register", dir_.filePath("agencies.db")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    testing::PrivateSessionBus bus;
    if (!bus.Start()) GTEST_SKIP() << "dbus-daemon is not installed or does not start";
    const QString record = dir_.filePath("notifications.txt");
    ASSERT_TRUE(
        bus.StartNotificationService(QStringLiteral(ORVEL_NOTIFICATION_STANDIN), record, false));
    busAddress_ = bus.Address();

    const Ran ran = Schedule({"run", "tokyo"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    EXPECT_EQ(ReadFile(Dated()), testing::TwoCitiesCsv(site2.origin()));
    // Less one for the header line.
    const QString line = QStringLiteral("%1件を書き出しました（初回のため比較なし）")
                             .arg(CsvLines(ReadFile(Dated())).size() - 1);
    EXPECT_TRUE(ran.out.contains(QStringLiteral("定期取得「tokyo」: ") + line))
        << ran.out.toStdString();
    // Read after the child has exited, so the notification must have been sent before the program
    // ended.
    EXPECT_EQ(QString::fromUtf8(ReadFile(record)),
              QStringLiteral("orvel 定期取得「tokyo」\t") + line + "\tdefault,開く\n");
}

}  // namespace
}  // namespace orvel
