// `orvel collect --site 2` as a child process against the local site-2 server.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "common/output_file.h"
#include "register/agency_register.h"
#include "site2/two_cities_fixture.h"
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

    void WriteSites(const QString& origin) {
        QFile file(dir_.filePath("sites.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Sites]\nSite2Origin=%1\n[Pacing]\nTargetPauseMs=100\n"
                                  "RetryPauseMs=50\n")
                       .arg(origin)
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

}  // namespace
}  // namespace orvel
