// The notification at the end of a scheduled run, on a session bus of the test's own with a
// stand-in notification service; and the result line it carries.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "schedule/dbus_run_notifier.h"
#include "support/file_bytes.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace orvel {
namespace {

using testing::ReadText;
using testing::Touch;

TEST(RunResultTextTest, SaysWhatChangedOrWhatWasMissed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString output = dir.filePath("tokyo_2026-12-18.csv");
    const QString changes = dir.filePath("tokyo_2026-12-18_変更.csv");
    ASSERT_TRUE(Touch(output));
    RunSummary compared;
    compared.outputPath = output;
    compared.recordsWritten = 12;
    compared.targetsCompared = 2;
    compared.added = 3;
    compared.changed = 1;
    compared.removed = 2;
    compared.changeReportPath = changes;
    RunSummary gaps = compared;
    gaps.gaps = 4;
    gaps.reportPath = dir.filePath("tokyo_2026-12-18_未取得.csv");
    RunSummary first = compared;
    first.targetsCompared = 0;
    first.changeReportPath.clear();
    RunSummary failed = compared;
    failed.reason = QStringLiteral("ディスクがいっぱいです");

    const struct {
        const char* name;
        RunOutcome outcome;
        const RunSummary& summary;
        bool reportThere;
        QString line;
        QString open;
    } cases[] = {
        {"changes", RunOutcome::Done, compared, true,
         QStringLiteral("新規 3件・変更 1件・掲載終了 2件"), changes},
        // No change report made (nothing changed): the output is what to open.
        {"no report", RunOutcome::Done, compared, false,
         QStringLiteral("新規 3件・変更 1件・掲載終了 2件"), output},
        {"gaps", RunOutcome::Done, gaps, true,
         QStringLiteral("取得できなかったページが 4 件あります（一覧: %1）").arg(gaps.reportPath),
         changes},
        {"first run", RunOutcome::Done, first, false,
         QStringLiteral("12件を書き出しました（初回のため比較なし）"), output},
        {"cancelled", RunOutcome::Cancelled, compared, false,
         QStringLiteral("中断しました（次回の定期取得で続きから取得します）"), output},
        {"unreachable", RunOutcome::SiteUnreachable, compared, false,
         QStringLiteral("サイトに接続できませんでした"), output},
        {"failed", RunOutcome::WriteFailed, failed, false,
         QStringLiteral("取得に失敗しました: ディスクがいっぱいです"), output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(changes);
        if (c.reportThere) {
            ASSERT_TRUE(Touch(changes));
        }
        const RunResultText text = ResultTextOf(c.outcome, c.summary);
        EXPECT_EQ(text.line.toStdString(), c.line.toStdString());
        EXPECT_EQ(text.openPath.toStdString(), c.open.toStdString());
    }
}

class DBusRunNotifierTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        if (!bus_.Start()) GTEST_SKIP() << "dbus-daemon is not installed or does not start";
        // The connection to the session bus is made once per process, at its first use.
        address_ = std::make_unique<testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS",
                                                        bus_.Address().toUtf8());
        // xdg-open as the desktop would have it, noting what it was asked to open.
        const QString bin = dir_.filePath("bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        QFile opener(bin + "/xdg-open");
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened_ + "'\n").toUtf8());
        opener.close();
        opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ExeOwner);
        path_ = std::make_unique<testing::ScopedEnv>("PATH", bin.toUtf8() + ":" + qgetenv("PATH"));
    }

    QString Opened() {
        // xdg-open is started, not waited for.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(opened_) && waited.elapsed() < 10000) QThread::msleep(20);
        return ReadText(opened_).trimmed();
    }

    QTemporaryDir dir_;
    QString record_ = dir_.filePath("notifications.txt");
    QString opened_ = dir_.filePath("opened.txt");
    testing::PrivateSessionBus bus_;
    std::unique_ptr<testing::ScopedEnv> address_;
    std::unique_ptr<testing::ScopedEnv> path_;
};

// One test for the bus: Qt connects to the session bus once per process.
TEST_F(DBusRunNotifierTest, CountsReachTheServiceAndItsActionOpensTheFile) {
    const RunResultText result{QStringLiteral("新規 3件・変更 1件・掲載終了 2件"),
                               dir_.filePath("tokyo_変更.csv")};
    QString why;
    // Nobody there yet: said, not waited on.
    EXPECT_FALSE(
        DBusRunNotifier().Show(QStringLiteral("orvel 定期取得「tokyo」"), result, 60000, &why));
    EXPECT_FALSE(why.isEmpty());

    ASSERT_TRUE(
        bus_.StartNotificationService(QStringLiteral(ORVEL_NOTIFICATION_STANDIN), record_, true));
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(
        DBusRunNotifier().Show(QStringLiteral("orvel 定期取得「tokyo」"), result, 60000, &why))
        << why.toStdString();
    // The action ended the wait, long before its end.
    EXPECT_LT(took.elapsed(), 50000);
    EXPECT_EQ(ReadText(record_).toStdString(),
              "orvel 定期取得「tokyo」\t新規 3件・変更 1件・掲載終了 2件\tdefault,開く\n");
    EXPECT_EQ(Opened(), result.openPath);
}

}  // namespace
}  // namespace orvel
