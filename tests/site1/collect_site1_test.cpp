// `orvel collect --site 1` run as a child process against site 1 on a local HTTPS server.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "common/cp932.h"
#include "run/run_texts.h"
#include "support/file_bytes.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/small_filesystem.h"

namespace orvel {
namespace {

using testing::CsvLines;
using testing::ReadFile;

using testing::HttpsRequest;

struct Outcome {
    int exitCode = -1;
    QByteArray csv;
    QString errors;
};

class CollectSite1Test : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(server_.Start());
        ASSERT_TRUE(site_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
        out_ = dir_.filePath("out.csv");
    }
    void TearDown() override { release_ = true; }

    QByteArray stderrSeen_;  // what Interrupt read of the program's standard error

    QString WriteSites(const std::string& origin, int listPauseMs = 0) {
        return WriteSites(origin, listPauseMs, extraPacing_);
    }
    QString WriteSites(const std::string& origin, int listPauseMs, const std::string& extra) {
        const QString path = dir_.filePath("sites.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Sites]\nSite1Origin=" + origin +
                    "\nCaFile=" + testing::TestCertificate("ca.pem") +
                    "\n[Pacing]\nLandingPauseMs=0\nListPauseMs=" + std::to_string(listPauseMs) +
                    "\nDetailPauseMs=0\nRetryPauseMs=0\n" + extra)
                       .c_str());
        return path;
    }

    // Starts the program; `whileRunning` gets it once it runs.
    Outcome Collect(const QStringList& selection, const std::string& origin,
                    const std::function<void(QProcess&)>& whileRunning = {}) {
        QProcess process;
        process.setProgram(QStringLiteral(ORVEL_BIN_DIR "/orvel"));
        process.setArguments(
            QStringList{"collect", "--site", "1", "--out", out_, "--sites", WriteSites(origin)} +
            selection);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        stderrSeen_.clear();
        if (whileRunning) whileRunning(process);
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(120000));
        Outcome outcome;
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.csv = ReadFile(out_);
        outcome.errors = QString::fromUtf8(stderrSeen_ + process.readAllStandardError());
        return outcome;
    }

    // Interrupts the program and waits until it says that the run has been told to stop.
    void Interrupt(QProcess& process) {
        ::kill(pid_t(process.processId()), SIGINT);
        const QByteArray stopping = texts::kStopping.toUtf8();
        while (!stderrSeen_.contains(stopping) && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            stderrSeen_ += process.readAllStandardError();
        }
        EXPECT_TRUE(stderrSeen_.contains(stopping)) << stderrSeen_.toStdString();
    }

    QByteArray Expected(const QString& name) const {
        QByteArray bytes = ReadFile(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/") + name);
        return bytes.replace("{ORIGIN}", server_.Origin().c_str());
    }

    QTemporaryDir dir_;
    QString out_;
    testing::HttpsTestServer server_;
    testing::Site1FakeSite site_{server_};
    std::atomic<bool> release_{false};
    std::string extraPacing_;  // more [Pacing] lines
};

TEST_F(CollectSite1Test, WritesTheExpectedFileInBothSelectionModes) {
    const struct {
        const char* name;
        QStringList selection;
    } cases[] = {
        {"prefecture mode", {"--prefectures", "東京都"}},
        {"municipality mode", {"--prefecture", "東京都", "--cities", "千代田区,中央区"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = Collect(c.selection, server_.Origin());
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.csv, Expected("expected-tokyo.csv"));
        EXPECT_TRUE(
            outcome.errors.contains(QStringLiteral("東京都 - 千代田区 : 3/3件 取得中...\n")))
            << outcome.errors.toStdString();
        // Once a target is done, the time left can be told.
        EXPECT_TRUE(
            outcome.errors.contains(QStringLiteral("東京都 - 中央区 : 1/1件 取得中...  (残り約 ")))
            << outcome.errors.toStdString();
    }
}

TEST_F(CollectSite1Test, ReadsAListSpreadOverTwoPages) {
    const auto agencies = testing::MakeSite1Agencies("13103", 130, 9);
    site_.AddListPage("13103", 1,
                      testing::Site1ListPage(130, {agencies.begin(), agencies.begin() + 100}));
    site_.AddListPage("13103", 2,
                      testing::Site1ListPage(130, {agencies.begin() + 100, agencies.end()}));
    for (const auto& agency : agencies)
        if (!agency.code.empty())
            site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));

    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "港区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    const QList<QByteArray> lines = CsvLines(outcome.csv);
    ASSERT_EQ(lines.size(), 131);
    EXPECT_TRUE(lines[100].startsWith("\"131030100\"")) << lines[100].toStdString();
    EXPECT_TRUE(lines[101].startsWith("\"131030101\"")) << lines[101].toStdString();
    EXPECT_TRUE(lines[108].endsWith("m_adr[]=13103&page=2\",")) << lines[108].toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("東京都 - 港区 : 130/130件 取得中...")));
}

// UTF-8 keeps a name that code page 932 lacks and differs from the default file in nothing
// else.
TEST_F(CollectSite1Test, Utf8OutputKeepsEveryCharacter) {
    auto agencies = testing::MakeSite1Agencies("13103", 2);
    agencies[0].name = "𠮷田不動産";
    site_.AddListPage("13103", 1, testing::Site1ListPage(2, agencies));
    for (const auto& agency : agencies)
        site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    const QStringList selection = {"--prefecture", "東京都", "--cities", "港区"};

    const Outcome cp932 = Collect(selection, server_.Origin());
    ASSERT_EQ(cp932.exitCode, 0) << cp932.errors.toStdString();
    const Outcome utf8 = Collect(selection + QStringList{"--encoding", "utf-8"}, server_.Origin());
    ASSERT_EQ(utf8.exitCode, 0) << utf8.errors.toStdString();

    ASSERT_TRUE(utf8.csv.startsWith("\xEF\xBB\xBF")) << utf8.csv.left(8).toHex().toStdString();
    const QString text = QString::fromUtf8(utf8.csv.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("\"𠮷田不動産\""))) << text.toStdString();
    EXPECT_EQ(cp932.csv, ToCp932(text));  // the same lines, 𠮷 there as "?"
    EXPECT_TRUE(cp932.csv.contains("\"?\x93\x63")) << cp932.csv.toStdString();
}

TEST_F(CollectSite1Test, ExitCodeTellsHowTheRunEnded) {
    const struct {
        const char* name;
        QStringList selection;
        bool siteReachable;
        bool outputFolderExists;
        int exitCode;
        int lines;  // -1: no file
    } cases[] = {
        {"nothing found", {"--prefecture", "東京都", "--cities", "新宿区"}, true, true, 1, 1},
        {"site unreachable", {"--prefecture", "東京都", "--cities", "千代田区"}, false, true, 5, 1},
        {"output cannot be created",
         {"--prefecture", "東京都", "--cities", "千代田区"},
         true,
         false,
         4,
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out_ = dir_.filePath(c.outputFolderExists ? "out.csv" : "missing/out.csv");
        QFile::remove(out_);
        const std::string origin =
            c.siteReachable ? server_.Origin()
                            : "https://127.0.0.1:" + std::to_string(testing::UnusedLocalPort());
        const Outcome outcome = Collect(c.selection, origin);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.errors.toStdString();
        if (c.lines < 0)
            EXPECT_FALSE(QFile::exists(out_));
        else
            EXPECT_EQ(CsvLines(outcome.csv).size(), c.lines);
    }
}

TEST_F(CollectSite1Test, TwoRunsAtOnceEachWriteTheirOwnFile) {
    // Both result lists are answered together, once both are asked for; each run then reads its
    // list after the pause, when the other's has long arrived too.
    std::atomic<int> listsAsked{0};
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]").empty()) return;
        ++listsAsked;
        for (int i = 0; i < 6000 && listsAsked < 2 && !release_; ++i) QThread::msleep(10);
    });
    const QString sites = WriteSites(server_.Origin(), /*listPauseMs=*/500);
    const struct {
        const char* city;
        QList<QByteArray> lines;
    } runs[] = {
        {"千代田区", CsvLines(Expected("expected-tokyo.csv")).mid(0, 4)},
        {"中央区", CsvLines(Expected("expected-tokyo.csv")).mid(0, 1) +
                       CsvLines(Expected("expected-tokyo.csv")).mid(4, 1)},
    };
    const auto scratchFiles = [] {
        return QDir(QStringLiteral(ORVEL_BIN_DIR "/db")).entryList({"tmp*"}, QDir::Files);
    };
    const QStringList scratchBefore = scratchFiles();
    QProcess processes[2];
    for (int i = 0; i < 2; ++i) {
        processes[i].start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                           {"collect", "--site", "1", "--out", dir_.filePath(runs[i].city),
                            "--sites", sites, "--prefecture", "東京都", "--cities", runs[i].city});
        ASSERT_TRUE(processes[i].waitForStarted());
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(runs[i].city);
        ASSERT_TRUE(processes[i].waitForFinished(120000));
        EXPECT_EQ(processes[i].exitCode(), 0) << processes[i].readAllStandardError().toStdString();
        EXPECT_EQ(ReadFile(dir_.filePath(runs[i].city)), runs[i].lines.join("\r\n") + "\r\n");
    }
    EXPECT_EQ(listsAsked, 2);
    // And each removed its own scratch file.
    EXPECT_EQ(scratchFiles(), scratchBefore);
}

TEST_F(CollectSite1Test, InterruptKeepsTheLinesWrittenAndExitsThree) {
    // The list of the second municipality is held back until the interrupt has been sent.
    std::atomic<bool> held{false};
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]") != "13102") return;
        held = true;
        for (int i = 0; i < 6000 && !release_; ++i) QThread::msleep(10);
    });
    const Outcome outcome = Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"},
                                    server_.Origin(), [&](QProcess& process) {
                                        for (int i = 0; i < 6000 && !held; ++i) QThread::msleep(10);
                                        ASSERT_TRUE(held);
                                        Interrupt(process);
                                        release_ = true;
                                    });
    EXPECT_EQ(outcome.exitCode, 3) << outcome.errors.toStdString();
    // Header and the three records of the first municipality; nothing of the second.
    EXPECT_EQ(CsvLines(outcome.csv), CsvLines(Expected("expected-tokyo.csv")).mid(0, 4));
    EXPECT_TRUE(outcome.csv.endsWith("\r\n"));
    for (const HttpsRequest& request : server_.Requests())
        EXPECT_EQ(request.path.find("/agent/13102"), std::string::npos) << request.target;
}

testing::HttpsReply Busy() {
    testing::HttpsReply reply;
    reply.status = 503;
    reply.body = "<html><body>busy</body></html>";
    return reply;
}

TEST_F(CollectSite1Test, PagesThatCouldNotBeHadAreListedAndTheExitCodeSaysSo) {
    site_.FailFirst("/agent/13101000003", 99, Busy());
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 6) << outcome.errors.toStdString();
    // Every agency still has its line; the one whose page failed with its code and address.
    EXPECT_EQ(CsvLines(outcome.csv).size(), 5);
    const QString url =
        QString::fromStdString(server_.Origin()) + "/search/zentaku/agent/13101000003";
    // Tried four times (three retries); each retry was told on standard error.
    const QString report = FromCp932(ReadFile(dir_.filePath("out_未取得.csv")));
    EXPECT_TRUE(report.startsWith(
        QStringLiteral(
            "\"エリア\",\"種類\",\"URL\",\"理由\"\r\n\"東京都 - 千代田区\",\"詳細\",\"") +
        url + QStringLiteral("\",\"HTTP 503 (4 回試行、")))
        << report.toStdString();
    EXPECT_EQ(report.count(QStringLiteral("\r\n")), 2);
    EXPECT_TRUE(
        outcome.errors.contains(QStringLiteral("再試行 3/3 (0 秒後): 東京都 - 千代田区 詳細 ") +
                                url + QStringLiteral(" HTTP 503")))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("未取得: 東京都 - 千代田区 詳細 ") + url))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(dir_.filePath("out_未取得.csv")));
}

TEST_F(CollectSite1Test, ASiteThatStopsAnsweringEndsTheRunWithExitFive) {
    extraPacing_ = "Retries=1\nStopAfterFailures=2\n";
    site_.FailFirst("/list", 99, Busy());
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区,港区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 5) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("サイトが応答しなくなったため")))
        << outcome.errors.toStdString();
    for (const HttpsRequest& request : server_.Requests())
        EXPECT_EQ(request.target.find("13103"), std::string::npos) << request.target;
}

TEST_F(CollectSite1Test, AFullDiskEndsTheRunWithExitFourAndWholeLines) {
    testing::SmallFilesystem disk(12 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "a small file system needs root";
    const auto agencies = testing::MakeSite1Agencies("13103", 90, 9);
    site_.AddListPage("13103", 1, testing::Site1ListPage(90, agencies));
    for (const auto& agency : agencies)
        if (!agency.code.empty())
            site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    out_ = disk.FilePath("out.csv");
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "港区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 4) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("出力ファイルに書き込めませんでした")))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(out_));
    EXPECT_GT(CsvLines(outcome.csv).size(), 10);
    EXPECT_LT(CsvLines(outcome.csv).size(), 91);
    EXPECT_TRUE(outcome.csv.endsWith("\",\r\n"));
}

// How a run is stopped before it is resumed.
enum class StopBy {
    Interrupt,            // SIGINT while the list of 中央区 is held: 千代田区 is done
    KillInADetailPage,    // SIGKILL while the third agency page of 千代田区 is held
    KillBeforeTheJournal  // SIGKILL later, with the journal of 千代田区 put back: the lines of
                          // 中央区 are on the disk, the journal does not know them
};

struct ResumeCase {
    const char* name;
    StopBy stop;
    std::string heldRequest;  // part of its target
    int exitCode;
    int targetsDone;           // in the journal the resume finds
    bool chiyodaFetchedAgain;  // 千代田区's list asked for again by the resumed run
};

TEST_F(CollectSite1Test, AResumedRunGivesTheBytesOfAnUninterruptedOne) {
    const QStringList selection{"--prefecture", "東京都", "--cities", "千代田区,中央区,港区"};
    const ResumeCase cases[] = {
        {"interrupted between targets", StopBy::Interrupt, "m_adr[]=13102", 3, 1, false},
        {"killed in the middle of a target", StopBy::KillInADetailPage, "/agent/13101000003", -1, 0,
         true},
        {"killed between a line and the journal", StopBy::KillBeforeTheJournal, "m_adr[]=13103", -1,
         1, false},
    };
    const QString journal = dir_.filePath("out.csv.resume");
    const QString journalCopy = dir_.filePath("copy.resume");
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(out_);
        QFile::remove(journal);
        QFile::remove(journalCopy);
        release_ = false;
        std::atomic<bool> held{false};
        site_.SetBeforeAnswer([&](const HttpsRequest& request) {
            // The journal as it stood once 千代田区 was done (the program writes it on its
            // main thread, a moment after the worker has gone on).
            if (request.target.find("m_adr[]=13102") != std::string::npos) {
                for (int i = 0; i < 500 && !ReadFile(journal).contains("\"targetsDone\": 1"); ++i)
                    QThread::msleep(10);
                QFile::copy(journal, journalCopy);
            }
            if (request.target.find(c.heldRequest) == std::string::npos) return;
            held = true;
            for (int i = 0; i < 6000 && !release_; ++i) QThread::msleep(10);
        });
        const Outcome stopped = Collect(selection, server_.Origin(), [&](QProcess& process) {
            for (int i = 0; i < 6000 && !held; ++i) QThread::msleep(10);
            ASSERT_TRUE(held);
            if (c.stop == StopBy::Interrupt) {
                Interrupt(process);
            } else {
                ::kill(pid_t(process.processId()), SIGKILL);
                process.waitForFinished();
            }
            release_ = true;
        });
        EXPECT_EQ(stopped.exitCode, c.exitCode) << stopped.errors.toStdString();
        if (c.stop == StopBy::KillBeforeTheJournal) {
            QFile::remove(journal);
            ASSERT_TRUE(QFile::copy(journalCopy, journal));
        }
        QFile journalFile(journal);
        ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
        EXPECT_TRUE(journalFile.readAll().contains(
            QStringLiteral("\"targetsDone\": %1").arg(c.targetsDone).toUtf8()));
        journalFile.close();

        site_.SetBeforeAnswer({});
        server_.ClearRequests();
        QProcess process;
        process.start(
            QStringLiteral(ORVEL_BIN_DIR "/orvel"),
            {"collect", "--resume", "--out", out_, "--sites", WriteSites(server_.Origin())});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(ReadFile(out_), Expected("expected-tokyo.csv"));
        EXPECT_FALSE(QFile::exists(journal));
        bool chiyodaAgain = false;
        for (const HttpsRequest& request : server_.Requests())
            if (request.target.find("m_adr[]=13101") != std::string::npos) chiyodaAgain = true;
        EXPECT_EQ(chiyodaAgain, c.chiyodaFetchedAgain);
    }
}

TEST_F(CollectSite1Test, AResumeThatDoesNotFitIsRefused) {
    // An interrupted run to resume: stopped while the list of 中央区 is held.
    std::atomic<bool> held{false};
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]") != "13102") return;
        held = true;
        for (int i = 0; i < 6000 && !release_; ++i) QThread::msleep(10);
    });
    const Outcome stopped = Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"},
                                    server_.Origin(), [&](QProcess& process) {
                                        for (int i = 0; i < 6000 && !held; ++i) QThread::msleep(10);
                                        Interrupt(process);
                                        release_ = true;
                                    });
    ASSERT_EQ(stopped.exitCode, 3);
    const QByteArray output = ReadFile(out_);
    const auto run = [&](QStringList extra, const QString& out) {
        QProcess process;
        process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                      QStringList{"collect", "--resume", "--out", out, "--sites",
                                  WriteSites(server_.Origin())} +
                          extra);
        EXPECT_TRUE(process.waitForFinished(60000));
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardError()));
    };
    const struct {
        const char* name;
        QStringList extra;
        QString out;
        const char* says;
    } cases[] = {
        {"no journal", {}, dir_.filePath("other.csv"), "nothing to resume"},
        {"another site", {"--site", "2"}, out_, "--site 2"},
        {"another selection",
         {"--prefecture", "東京都", "--cities", "中央区"},
         out_,
         "selection differs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [code, errors] = run(c.extra, c.out);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
    }
    // The same selection given again is fine; a file cut short since is not.
    QFile file(out_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(output.left(output.size() / 2));
    file.close();
    const auto [code, errors] =
        run({"--prefecture", "東京都", "--cities", "千代田区,中央区"}, out_);
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(errors.contains(out_)) << errors.toStdString();
    EXPECT_EQ(ReadFile(out_), output.left(output.size() / 2));  // refused, so untouched
}

}  // namespace
}  // namespace orvel
