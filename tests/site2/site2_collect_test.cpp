// `orvel collect --site 2` as a child process against the local site-2 server.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "outputs/output_file.h"
#include "register/agency_register.h"
#include "site2/site2_layout.h"
#include "site2/two_cities_fixture.h"
#include "support/event_wait.h"
#include "support/site2_hostile_pages.h"
#include "support/site2_server.h"

namespace orvel {
namespace {

class CollectSite2Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Start());
        testing::AddTwoCities(server_);
    }

    void WriteSites(const QString& origin, const QString& extra = QString()) {
        QFile file(dir_.filePath("sites.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Sites]\nSite2Origin=%1\n[Pacing]\nTargetPauseMs=100\n"
                                  "RetryPauseMs=50\n%2")
                       .arg(origin, extra)
                       .toUtf8());
    }

    // Runs the program; returns its exit code, or -1 when it did not end normally. Its
    // standard error goes to `errors_`.
    int Collect(const QString& cities, const QProcessEnvironment& extraEnv = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir_.filePath("data"));  // the window's profile goes here
        env.insert(extraEnv);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                      {"collect", "--site", "2", "--out", dir_.filePath("out.csv"), "--prefecture",
                       "東京都", "--cities", cities, "--sites", dir_.filePath("sites.ini"),
                       "--register", dir_.filePath("agencies.db")});
        const bool finished = process.waitForFinished(120000);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        errors_ = QString::fromUtf8(process.readAllStandardError());
        if (!finished) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray Output() {
        QFile file(dir_.filePath("out.csv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    testing::Site2Server server_;
    QString errors_;
};

TEST_F(CollectSite2Test, TwoMunicipalitiesByteForByte) {
    WriteSites(server_.origin());
    EXPECT_EQ(Collect("千代田区,中央区"), 0) << errors_.toStdString();
    EXPECT_EQ(Output(), testing::TwoCitiesCsv(server_.origin()));
    // Its browser profile is its own and kept nowhere: a window beside it keeps its own.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("data/orvel")));

    // The register holds each municipality's records as written; the same site again changes
    // nothing.
    const Result<OutputFile> written = ParseOutputFile(Output());
    ASSERT_TRUE(written);
    QList<QStringList> recorded;
    {
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(dir_.filePath("agencies.db")));
        for (const char* municipality : {"13101", "13102"})
            recorded += *reg.BaseRecords(Site::Two, municipality);
    }
    EXPECT_EQ(recorded, written->records);
    EXPECT_EQ(Collect("千代田区,中央区"), 0) << errors_.toStdString();
    EXPECT_TRUE(errors_.contains(QStringLiteral("前回との比較: 新規 0件・変更 0件・掲載終了 0件")))
        << errors_.toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath("out_変更.csv")));
}

// The engine's start-up report (its set-up, no GPU, no sandbox) and Qt's own warnings (here: a
// session without a runtime folder) stay off standard error, where the status lines go, unless
// the user's logging rules ask for them.
TEST_F(CollectSite2Test, EngineStartReportAndQtWarningsOnlyWhenAskedFor) {
    WriteSites(server_.origin());
    const char* report[] = {"qt.webenginecontext", "No suitable graphics backend found",
                            "WebEngineContext used before", "Sandboxing disabled"};
    const char* runtimeWarning = "QStandardPaths: XDG_RUNTIME_DIR not set";
    const auto reported = [&] {
        QStringList found;
        for (const char* text : report)
            if (errors_.contains(QLatin1String(text))) found << QLatin1String(text);
        return found;
    };
    QProcessEnvironment env;
    env.insert("XDG_RUNTIME_DIR", "");  // Qt takes empty for not set
    env.insert("TMPDIR", dir_.path());  // where Qt then makes one
    QProcessEnvironment asked = env;
    asked.insert("QT_LOGGING_RULES", "qt.webenginecontext.info=true");
    ASSERT_EQ(Collect("千代田区", asked), 0) << errors_.toStdString();
    EXPECT_NE(reported(), QStringList()) << errors_.toStdString();
    EXPECT_TRUE(errors_.contains(QLatin1String(runtimeWarning))) << errors_.toStdString();

    ASSERT_EQ(Collect("千代田区", env), 0) << errors_.toStdString();
    EXPECT_EQ(reported(), QStringList()) << errors_.toStdString();
#ifdef NDEBUG  // as the program: a debug build keeps Qt's warnings
    EXPECT_FALSE(errors_.contains(QLatin1String(runtimeWarning))) << errors_.toStdString();
#endif
}

TEST_F(CollectSite2Test, MissingBrowserHelperIsASettingsError) {
    WriteSites(server_.origin());
    const QString helper = dir_.filePath("nowhere/QtWebEngineProcess");
    QProcessEnvironment env;
    env.insert("QTWEBENGINEPROCESS_PATH", helper);
    // Reported and ended before the engine starts, which would end the process at once.
    EXPECT_EQ(Collect("千代田区", env), 2) << errors_.toStdString();
    EXPECT_TRUE(errors_.contains("'QtWebEngineProcess'")) << errors_.toStdString();
    EXPECT_TRUE(errors_.contains(helper)) << errors_.toStdString();
    EXPECT_FALSE(QFile::exists(dir_.filePath("out.csv")));
}

TEST_F(CollectSite2Test, AMissingPageIsAGapNotAnUnreachableSite) {
    WriteSites(server_.origin());
    // Served, but with no agency list (404): reached, so not an unreachable site; the page is
    // listed in the report beside the output and the exit code says so.
    EXPECT_EQ(Collect("港区"), 6);
    EXPECT_EQ(Output(), ToCp932(kSite2Header + "\r\n"));
    QFile report(dir_.filePath("out_未取得.csv"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString text = FromCp932(report.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\"東京都港区\",\"エリア\","))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("HTTP 404"))) << text.toStdString();
    EXPECT_TRUE(errors_.contains(QStringLiteral("未取得: 東京都港区"))) << errors_.toStdString();
}

TEST_F(CollectSite2Test, ClosedSiteIsUnreachable) {
    WriteSites(testing::ClosedLocalOrigin());
    EXPECT_EQ(Collect("千代田区,中央区"), 5);
    EXPECT_EQ(Output(), ToCp932(kSite2Header + "\r\n"));
}

// Every municipality of Tokyo's first 22 wards in turn: a hostile one, then a healthy one.
TEST_F(CollectSite2Test, HostileMunicipalitiesAreGapsAndTheOthersComeOutWhole) {
    const QStringList wards = {"千代田区", "中央区", "港区",   "新宿区", "文京区", "台東区",
                               "墨田区",   "江東区", "品川区", "目黒区", "大田区", "世田谷区",
                               "渋谷区",   "中野区", "杉並区", "豊島区", "北区",   "荒川区",
                               "板橋区",   "練馬区", "足立区", "葛飾区"};
    testing::Site2Server foreign;
    ASSERT_TRUE(foreign.Start());
    foreign.SetDefaultAgencies(testing::ChiyodaAgencies());
    const QString away = foreign.origin() + testing::AreaPath("tokyo", "13101");
    const QList<testing::HostileAnswer> hostile =
        testing::HostileAnswers(away, 1200000, testing::ChuoAgencies());
    ASSERT_EQ(hostile.size() * 2, wards.size());
    // Why each hostile municipality is a gap (none: it is read all the same).
    const QString timeout = QRegularExpression::escape(QStringLiteral("応答がありません (4 秒)"));
    const QString left = QRegularExpression::escape("サイトの外へ転送されました: " + away);
    const QString noList =
        QRegularExpression::escape(QStringLiteral("一覧を読み取れませんでした (件数がありません)"));
    const QMap<QString, QString> reasons = {
        // (read before its loop starts, when the page script comes first: on a loaded
        // machine that happens to the loop in the head too)
        {"loop in the head", timeout + "|" + noList},
        {"loop after load", timeout + "|" + noList},
        {"unbounded allocation", "ページの処理が異常終了しました \\(crashed|" + timeout},
        {"huge document", "ページが大きすぎます \\("},
        {"meta refresh away", left + "|" + noList},
        {"navigation away", left + "|" + noList},
        {"redirect away", left},
        {"download", "ページではなくファイルが返されました"},
        {"204", "ページが返されませんでした"},
    };
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        server_.SetAnswer(testing::AreaPath("tokyo", QString::number(13101 + 2 * i)),
                          hostile[i].answer);
        server_.AddAgencies("tokyo", QString::number(13102 + 2 * i), testing::ChuoAgencies());
    }
    WriteSites(server_.origin(), "Retries=1\nNavigationTimeoutMs=4000\nMaxPageBytes=1000000\n");
    QProcessEnvironment env;
    // A smaller script heap than the program's own, so that the allocating page ends sooner.
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--js-flags=--max-old-space-size=128");
    EXPECT_EQ(Collect(wards.join(','), env), 6) << errors_.toStdString();

    // The healthy ones and the hostile ones that can still be read, byte for byte.
    const QString chuoLine =
        FromCp932(testing::TwoCitiesCsv(server_.origin())).split("\r\n").at(3) + "\r\n";
    QString expected = kSite2Header + "\r\n";
    for (const testing::HostileAnswer& h : hostile)
        expected += chuoLine + (h.readable ? chuoLine : "");
    EXPECT_EQ(Output(), ToCp932(expected));

    QFile report(dir_.filePath("out_未取得.csv"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QStringList lines = FromCp932(report.readAll()).split("\r\n", Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < hostile.size(); ++i) {
        const QString area = QStringLiteral("\"東京都%1\"").arg(wards[2 * i]);
        const QStringList found = lines.filter(area + ",");
        if (hostile[i].readable) {
            EXPECT_TRUE(found.isEmpty()) << hostile[i].name;
            continue;
        }
        ASSERT_EQ(found.size(), 1) << hostile[i].name;
        const QString reason = found[0].section(QLatin1Char(','), 3);
        EXPECT_TRUE(reason.contains(QRegularExpression(reasons.value(hostile[i].name))))
            << hostile[i].name << ": " << reason.toStdString();
    }
    EXPECT_EQ(lines.size(), 1 + reasons.size());
    EXPECT_TRUE(foreign.RequestedPaths().filter(QRegularExpression("^/agency/")).isEmpty());
}

TEST_F(CollectSite2Test, InterruptLeavesAStalledPageAtOnce) {
    server_.SetAnswer(testing::AreaPath("tokyo", "13101"),
                      testing::PageAnswer(testing::PageWith("<script>for (;;) {}</script>")));
    WriteSites(server_.origin(), "NavigationTimeoutMs=60000\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                  {"collect", "--site", "2", "--out", dir_.filePath("out.csv"), "--prefecture",
                   "東京都", "--cities", "千代田区,中央区", "--sites", dir_.filePath("sites.ini"),
                   "--register", dir_.filePath("agencies.db")});
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return !server_.RequestedPaths().filter("/agency/").isEmpty(); }, 30000));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGINT);
    // Far sooner than the page's time-out, and the next municipality is never asked for.
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(server_.RequestedPaths().filter("/agency/"),
              QStringList{testing::AreaPath("tokyo", "13101")});
}

}  // namespace
}  // namespace orvel
