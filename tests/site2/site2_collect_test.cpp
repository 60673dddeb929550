// `orvel collect --site 2` as a child process against the local site-2 server.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "common/cp932.h"
#include "common/csv_output.h"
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
        file.write(QStringLiteral("[Sites]\nSite2Origin=%1\n[Pacing]\nTargetPauseMs=100\n")
                       .arg(origin)
                       .toUtf8());
    }

    // Runs the program; returns its exit code, or -1 when it did not end normally.
    int Collect(const QString& cities) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", dir_.filePath("data"));  // the window's profile goes here
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                      {"collect", "--site", "2", "--out", dir_.filePath("out.csv"), "--prefecture",
                       "東京都", "--cities", cities, "--sites", dir_.filePath("sites.ini")});
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QByteArray Output() {
        QFile file(dir_.filePath("out.csv"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir_;
    testing::Site2Server server_;
};

TEST_F(CollectSite2Test, TwoMunicipalitiesByteForByte) {
    WriteSites(server_.origin());
    EXPECT_EQ(Collect("千代田区,中央区"), 0);
    EXPECT_EQ(Output(), testing::TwoCitiesCsv(server_.origin()));
    // Its browser profile is its own and kept nowhere: a window beside it keeps its own.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath("data/orvel")));
}

TEST_F(CollectSite2Test, PagesWithoutAgenciesFindNothing) {
    WriteSites(server_.origin());
    // Served, but with no agency list (404): reached, so not an unreachable site.
    EXPECT_EQ(Collect("港区"), 1);
    EXPECT_EQ(Output(), ToCp932(kSite2Header + "\r\n"));
}

TEST_F(CollectSite2Test, ClosedSiteIsUnreachable) {
    WriteSites(testing::ClosedLocalOrigin());
    EXPECT_EQ(Collect("千代田区,中央区"), 5);
    EXPECT_EQ(Output(), ToCp932(kSite2Header + "\r\n"));
}

}  // namespace
}  // namespace orvel
