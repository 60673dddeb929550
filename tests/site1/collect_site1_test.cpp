// `orvel collect --site 1` run as a child process against site 1 on a local HTTPS server. One
// long file: every case shares the server, its scripted pages and the program runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "common/cp932.h"
#include "outputs/output_file.h"
#include "register/agency_register.h"
#include "register/change_report.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "support/file_bytes.h"
#include "support/https_site1_pages.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/page_gate.h"
#include "support/small_filesystem.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using testing::CsvLines;
using testing::ReadFile;

using testing::HttpsRequest;

// Runs the built program as a child process against a scripted HTTPS server and checks what it
// leaves behind: exit code, CSV, messages, gap and change reports, workbook, register and journal.
// Collect writes the settings file, starts the program, lets a callback act on the running process
// and returns an Outcome, whose exit code is -1 unless the program ended by itself. To stop a run
// at a known point, a test holds one page with gate_, signals the process and then releases the
// page. out_, register_ and extraPacing_ are read at the next Collect, so they are set before it.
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
    // Lets go of a page that a test which ended early still holds, before the server and the gate
    // are destroyed.
    void TearDown() override { gate_.Release(); }

    QByteArray stderrSeen_;  // what Interrupt read of the program's standard error

    QString WriteSites(const std::string& origin, int listPauseMs = 0) {
        return WriteSites(origin, listPauseMs, extraPacing_);
    }
    // Writes the one settings file of the fixture, replacing what an earlier call wrote. The
    // pauses are zero unless a test asks otherwise, since the tests would otherwise spend their
    // time waiting. The lines in extra go last, into the [Pacing] section, and each must end with
    // a newline.
    QString WriteSites(const std::string& origin, int listPauseMs, const std::string& extra) {
        const QString path = dir_.filePath("sites.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            ("[Sites]\nSite1Origin=" + origin + "\nCaFile=" + testing::TestCertificate("ca.pem") +
             "\n[Pacing]\n" +
             // A key given in `extra` is given there alone: a key twice is refused.
             (extra.find("LandingPauseMs=") == std::string::npos ? "LandingPauseMs=0\n" : "") +
             "ListPauseMs=" + std::to_string(listPauseMs) + "\nDetailPauseMs=0\nRetryPauseMs=0\n" +
             extra)
                .c_str());
        return path;
    }

    // Starts the program; `whileRunning` gets it once it runs.
    Outcome Collect(const QStringList& selection, const std::string& origin,
                    const std::function<void(QProcess&)>& whileRunning = {}) {
        // The output, settings and register are the same for each run of a test, so a later run
        // replaces the CSV of the one before and compares itself with what that one recorded.
        QProcess process;
        process.setProgram(QStringLiteral(ORVEL_BIN_DIR "/orvel"));
        process.setArguments(QStringList{"collect", "--site", "1", "--out", out_, "--sites",
                                         WriteSites(origin), "--register", register_} +
                             selection);
        process.start();
        EXPECT_TRUE(process.waitForStarted());
        stderrSeen_.clear();
        if (whileRunning) whileRunning(process);
        // A callback that kills the program has already waited for its end, and waitForFinished
        // returns false for a process that is no longer running. The state is therefore asked
        // first.
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(120000));
        Outcome outcome;
        // A program ended by a signal has no exit code of its own. The tests that kill it expect
        // this -1.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.csv = ReadFile(out_);
        // What Interrupt or a callback has already taken from the pipe comes first, so the text is
        // whole and in order.
        outcome.errors = QString::fromUtf8(stderrSeen_ + process.readAllStandardError());
        return outcome;
    }

    // Interrupts the program (or closes its terminal: SIGHUP) and waits until it says that the
    // run has been told to stop.
    void Interrupt(QProcess& process, int signal = SIGINT) {
        ::kill(pid_t(process.processId()), signal);
        // The text comes from the program's own constants, so the wait still works when the
        // message is reworded.
        const QByteArray stopping = texts::kStopping.toUtf8();
        while (!stderrSeen_.contains(stopping) && process.state() == QProcess::Running) {
            // This waits on standard output, the channel read by default, while the message comes
            // on standard error. The short limit makes the loop look there ten times a second, and
            // the state check ends it if the program stops without the message.
            process.waitForReadyRead(100);
            stderrSeen_ += process.readAllStandardError();
        }
        EXPECT_TRUE(stderrSeen_.contains(stopping)) << stderrSeen_.toStdString();
    }

    // The stored files carry a place marker for the server's address, because the port is known
    // only once the server runs.
    QByteArray Expected(const QString& name) const {
        QByteArray bytes = ReadFile(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/") + name);
        return bytes.replace("{ORIGIN}", server_.Origin().c_str());
    }

    QTemporaryDir dir_;
    QString out_;
    // Built from dir_, which must therefore stay declared above it: members are initialized in the
    // order of declaration. The same holds for site_, which refers to server_.
    QString register_ = dir_.filePath("agencies.db");
    testing::HttpsTestServer server_;
    testing::Site1FakeSite site_{server_};
    testing::PageGate gate_;   // holds a page until the test releases it
    std::string extraPacing_;  // more [Pacing] lines
};

// Both ways of choosing the areas must give the same bytes. The second run writes over the first
// one's file, and its register already knows the records.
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
        // Progress is told per target as records read of records announced, so 3/3 is the last
        // line of the first municipality.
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
    // Every ninth agency has no code and so no page of its own; its record comes from the list
    // entry alone.
    const auto agencies = testing::MakeSite1Agencies("13103", 130, 9);
    // Both pages announce 130 agencies. The first shows 100 of them and the second the other 30,
    // so the count is reached only by reading on.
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
    // The header and 130 records. With the header at index 0, index n is agency n, so 100 is the
    // last of page one and 101 the first of page two.
    ASSERT_EQ(lines.size(), 131);
    EXPECT_TRUE(lines[100].startsWith("\"131030100\"")) << lines[100].toStdString();
    EXPECT_TRUE(lines[101].startsWith("\"131030101\"")) << lines[101].toStdString();
    // Agency 108 is a multiple of nine and has no page, so its line ends with the address of the
    // list page that showed it, here the second.
    EXPECT_TRUE(lines[108].endsWith("m_adr[]=13103&page=2\",")) << lines[108].toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("東京都 - 港区 : 130/130件 取得中...")));
}

// UTF-8 keeps a name that code page 932 lacks and differs from the default file in nothing
// else.
TEST_F(CollectSite1Test, Utf8OutputKeepsEveryCharacter) {
    auto agencies = testing::MakeSite1Agencies("13103", 2);
    // The first character lies outside code page 932 and takes two UTF-16 units in a QString.
    agencies[0].name = "𠮷田不動産";
    site_.AddListPage("13103", 1, testing::Site1ListPage(2, agencies));
    for (const auto& agency : agencies)
        site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    const QStringList selection = {"--prefecture", "東京都", "--cities", "港区"};

    const Outcome cp932 = Collect(selection, server_.Origin());
    ASSERT_EQ(cp932.exitCode, 0) << cp932.errors.toStdString();
    const Outcome utf8 = Collect(selection + QStringList{"--encoding", "utf-8"}, server_.Origin());
    ASSERT_EQ(utf8.exitCode, 0) << utf8.errors.toStdString();

    // The UTF-8 file starts with a byte order mark of three bytes, which is cut off before the
    // text is compared.
    ASSERT_TRUE(utf8.csv.startsWith("\xEF\xBB\xBF")) << utf8.csv.left(8).toHex().toStdString();
    const QString text = QString::fromUtf8(utf8.csv.mid(3));
    EXPECT_TRUE(text.contains(QStringLiteral("\"𠮷田不動産\""))) << text.toStdString();
    EXPECT_EQ(cp932.csv, ToCp932(text));  // the same lines, 𠮷 there as "?"
    // One question mark stands for the whole character: the quote, a single "?" and then the two
    // bytes of 田. Replacing each UTF-16 unit by itself would give two.
    EXPECT_TRUE(cp932.csv.contains("\"?\x93\x63")) << cp932.csv.toStdString();
}

TEST_F(CollectSite1Test, ExitCodeTellsHowTheRunEnded) {
    // The rows differ in how far the run gets. With nothing found or no connection the file exists
    // with its header alone, so one line; with no folder to put it in there is no file, which -1
    // stands for.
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
        // The folder "missing" is never made, so creating the output there fails. The file of the
        // row before is removed next, so that its lines are not counted for this one.
        out_ = dir_.filePath(c.outputFolderExists ? "out.csv" : "missing/out.csv");
        QFile::remove(out_);
        // A local port nobody listens on refuses the connection, which gives an unreachable site
        // without leaving the machine.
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
        // Requests without a municipality, such as the landing page, are answered at once; holding
        // them would keep the runs from ever asking for their lists.
        if (request.Param("m_adr[]").empty()) return;
        ++listsAsked;
        // Waits at most 6000 times 10 ms, one minute, so a run that never asks for its list makes
        // the test fail and not hang.
        for (int i = 0; i < 6000 && listsAsked < 2; ++i) QThread::msleep(10);
    });
    // Written once for both processes. Collect is not used here, because it waits for its program
    // to end and the two have to overlap.
    const QString sites = WriteSites(server_.Origin(), /*listPauseMs=*/500);
    // The expected file has the header at index 0, three records of the first municipality at 1 to
    // 3 and the one of the second at 4. Each run must give the header and its own records, nothing
    // of the other's.
    const struct {
        const char* city;
        QList<QByteArray> lines;
    } runs[] = {
        {"千代田区", CsvLines(Expected("expected-tokyo.csv")).mid(0, 4)},
        {"中央区", CsvLines(Expected("expected-tokyo.csv")).mid(0, 1) +
                       CsvLines(Expected("expected-tokyo.csv")).mid(4, 1)},
    };
    QProcess processes[2];
    for (int i = 0; i < 2; ++i) {
        processes[i].start(
            QStringLiteral(ORVEL_BIN_DIR "/orvel"),
            {"collect", "--site", "1", "--out", dir_.filePath(runs[i].city), "--sites", sites,
             "--prefecture", "東京都", "--cities", runs[i].city, "--register", register_});
        ASSERT_TRUE(processes[i].waitForStarted());
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(runs[i].city);
        ASSERT_TRUE(processes[i].waitForFinished(120000));
        EXPECT_EQ(processes[i].exitCode(), 0) << processes[i].readAllStandardError().toStdString();
        EXPECT_EQ(ReadFile(dir_.filePath(runs[i].city)), runs[i].lines.join("\r\n") + "\r\n");
    }
    EXPECT_EQ(listsAsked, 2);
    // Pages are held in memory: no scratch file of either run (nor of a killed one) is left.
    EXPECT_EQ(QDir(QStringLiteral(ORVEL_BIN_DIR "/db")).entryList({"tmp-*.dat"}, QDir::Files),
              QStringList());
    // Both are in the one register.
    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(register_));
    const Result<QList<RegisterRun>> recorded = reg.Runs(Site::One, -1);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 2);
    // The runs shared one register while they overlapped, and each must still be recorded as
    // complete with the one target it had.
    for (const RegisterRun& run : *recorded) {
        EXPECT_EQ(run.outcome, "完了");
        EXPECT_EQ(run.targetsDone, 1);
    }
}

// The change report's rows: 区分, 変更項目 and 会社コード of each.
QList<QStringList> ChangeRows(const QString& output) {
    QList<QStringList> rows;
    const Result<CsvTable> table = ReadCsvTable(ChangeReport::PathFor(output));
    // A report that cannot be read comes back as a single row holding the reason, so the
    // comparison in the test fails and shows it.
    if (!table) return {{table.ErrorText()}};
    for (const QStringList& row : table->rows) rows << QStringList{row[0], row[2], row[3]};
    return rows;
}

TEST_F(CollectSite1Test, EachRunTellsWhatChangedSinceTheLastCompleteOne) {
    // 港区: two agencies (3 and 6) have no detail page and are known by name and licence.
    auto agencies = testing::MakeSite1Agencies("13103", 6, 3);
    // Replaces the list page and the detail pages of the agencies shown. The page of an agency
    // left out stays on the server, so only its absence from the list makes it gone.
    const auto publish = [&](const std::vector<testing::Site1TestAgency>& shown) {
        site_.AddListPage("13103", 1, testing::Site1ListPage(int(shown.size()), shown));
        for (const auto& agency : shown)
            if (!agency.code.empty())
                site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    };
    const QStringList minato{"--prefecture", "東京都", "--cities", "港区"};
    publish(agencies);
    Outcome first = Collect(minato, server_.Origin());
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    // The first run has nothing to compare with. It says nothing about a comparison and writes no
    // report, rather than listing every agency as new.
    EXPECT_FALSE(first.errors.contains(QStringLiteral("前回との比較")))
        << first.errors.toStdString();
    EXPECT_FALSE(QFile::exists(ChangeReport::PathFor(out_)));

    // A month later: agency 2 gone, agency 4's telephone changed on its detail page, the list
    // entry of agency 3 moved, agency 7 new.
    auto later = agencies;
    // With agency 2 erased, index 1 is agency 3 and index 2 is agency 4, which the two changes
    // below rely on.
    later.erase(later.begin() + 1);
    later[1].address = "〒１０５－０００１　東京都港区虎ノ門１－１";
    later[2].phone = "03-5555-0004";
    // Makes seven agencies and takes the last. All of these have codes, so the new one gets a
    // page.
    later.push_back(testing::MakeSite1Agencies("13103", 7)[6]);
    publish(later);
    const Outcome second = Collect(minato, server_.Origin());
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    // Agency 3 has no code, so its row shows a dash and it must have been recognised by name and
    // licence. Without that it would count as one gone and one new.
    EXPECT_EQ(ChangeRows(out_), (QList<QStringList>{{"変更", "郵便番号・住所", "－"},
                                                    {"変更", "電話番号", "131030004"},
                                                    {"新規", "", "131030007"},
                                                    {"掲載終了", "", "131030002"}}));
    EXPECT_TRUE(second.errors.contains(
        QStringLiteral("前回との比較: 新規 1件・変更 2件・掲載終了 1件\n一覧: ") +
        ChangeReport::PathFor(out_)))
        << second.errors.toStdString();

    // Agency 1 gone too, but agency 5's page missing: nothing can be said gone, and the next
    // complete run still compares with the second.
    auto cut = later;
    cut.erase(cut.begin());
    site_.AddListPage("13103", 1, testing::Site1ListPage(int(cut.size()), cut));
    // Returning nothing lets the scripted page answer, so this one page is missing and the rest of
    // the site is as published.
    site_.SetOverride([](const HttpsRequest& request) -> std::optional<testing::HttpsReply> {
        if (request.target.find("/agent/131030005") == std::string::npos) return std::nullopt;
        testing::HttpsReply reply;
        reply.status = 404;
        reply.body = "gone";
        return reply;
    });
    const Outcome incomplete = Collect(minato, server_.Origin());
    // Exit 6 says that pages are missing although the file was written. From an incomplete list of
    // pages the run must not conclude that an agency has left the site.
    EXPECT_EQ(incomplete.exitCode, 6) << incomplete.errors.toStdString();
    // Agency 5's line, from its list entry alone, differs; agency 1 is not said to be gone.
    for (const QStringList& row : ChangeRows(out_))
        EXPECT_NE(row[0], "掲載終了") << row.join(',').toStdString();
    EXPECT_TRUE(incomplete.errors.contains(QStringLiteral("・掲載終了 0件")))
        << incomplete.errors.toStdString();
    site_.SetOverride({});
    const Outcome complete = Collect(minato, server_.Origin());
    ASSERT_EQ(complete.exitCode, 0) << complete.errors.toStdString();
    // Agency 1 is reported now, and nothing about agency 5. Had the incomplete run become the
    // base, agency 1 would be unknown already and agency 5 would show as changed back.
    EXPECT_EQ(ChangeRows(out_), (QList<QStringList>{{"掲載終了", "", "131030001"}}));
}

TEST_F(CollectSite1Test, ADamagedRegisterIsSaidAtTheEndAndTheRunGoesOn) {
    QFile damaged(register_);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // These 4096 bytes are no SQLite database, so opening the register fails. The records do not
    // depend on it, so the run still ends with 0 and the full file.
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    const Outcome outcome = Collect({"--prefectures", "東京都"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(outcome.csv, Expected("expected-tokyo.csv"));
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("前回との比較はできませんでした: ")))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(register_));
    // The damaged file is left byte for byte as it was, neither repaired nor replaced by a new
    // register.
    EXPECT_EQ(ReadFile(register_), QByteArray(4096, 'x'));
}

// Two processes on one output: the second, fresh or resuming, is refused at once with exit 2 and
// the file's name; the first run's file holds its own lines alone.
TEST_F(CollectSite1Test, ASecondRunOnABusyOutputIsRefused) {
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        // Holds the first run at its second municipality: its output is open and has lines by
        // then, and it cannot end before the second program has been tried.
        if (request.Param("m_adr[]") != "13102") return;
        gate_.Hold();
    });
    const QString sites = WriteSites(server_.Origin());
    const Outcome first = Collect(
        {"--prefecture", "東京都", "--cities", "千代田区,中央区"}, server_.Origin(),
        [&](QProcess&) {
            ASSERT_TRUE(gate_.WaitHeld());
            // Both ways to reach the output are tried while the first run is alive: going on with
            // it, and starting afresh with another selection.
            for (const QStringList& how :
                 {QStringList{"--resume"},
                  QStringList{"--site", "1", "--prefecture", "東京都", "--cities", "千代田区"}}) {
                QProcess second;
                second.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                             QStringList{"collect", "--out", out_, "--sites", sites, "--register",
                                         register_} +
                                 how);
                // The first run cannot end until the page is released below, so a second program
                // that waited for the output would run into this limit.
                ASSERT_TRUE(second.waitForFinished(30000));
                EXPECT_EQ(second.exitCode(), 2) << how.join(' ').toStdString();
                const QString said = QString::fromUtf8(second.readAllStandardError());
                EXPECT_TRUE(said.contains(out_)) << said.toStdString();
            }
            gate_.Release();
        });
    EXPECT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_EQ(first.csv, Expected("expected-tokyo.csv"));
}

TEST_F(CollectSite1Test, InterruptKeepsTheLinesWrittenAndExitsThree) {
    // An interrupt, or the terminal closed: the same stop.
    for (int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The gate was released in the round before and has to be closed again, or the page would
        // not be held for the second signal.
        gate_.Reset();
        // The list of the second municipality is held back until the signal has been sent.
        site_.SetBeforeAnswer([&](const HttpsRequest& request) {
            if (request.Param("m_adr[]") != "13102") return;
            gate_.Hold();
        });
        server_.ClearRequests();
        const Outcome outcome = Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"},
                                        server_.Origin(), [&](QProcess& process) {
                                            ASSERT_TRUE(gate_.WaitHeld());
                                            // The order matters: Interrupt returns once the
                                            // program has said it is stopping, and only then does
                                            // the page go out. Released earlier, the page could
                                            // still be read and lead to records of the second
                                            // municipality.
                                            Interrupt(process, signal);
                                            gate_.Release();
                                        });
        EXPECT_EQ(outcome.exitCode, 3) << outcome.errors.toStdString();
        // Header and the three records of the first municipality; nothing of the second.
        EXPECT_EQ(CsvLines(outcome.csv), CsvLines(Expected("expected-tokyo.csv")).mid(0, 4));
        // The file ends with a complete line, so nothing was cut off in the middle by the stop.
        EXPECT_TRUE(outcome.csv.endsWith("\r\n"));
        for (const HttpsRequest& request : server_.Requests())
            EXPECT_EQ(request.path.find("/agent/13102"), std::string::npos) << request.target;
    }
}

TEST_F(CollectSite1Test, ASignalIsHeardWhileAnotherProgramHoldsTheRegister) {
    // Creates the register first, so the lock below is taken on a database that the program would
    // accept.
    ASSERT_TRUE(AgencyRegister().Open(register_));
    // Another program holds the register's write lock for longer than a run would wait.
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(register_);
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
    // The crawl, once begun, waits at its list until the stop has been heard.
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        // Keeps the crawl from finishing before the signal: a run that had ended would never say
        // that it is stopping.
        if (request.Param("m_adr[]") != "13101") return;
        gate_.Hold();
    });
    // Stays negative when the callback returns early, which the check after the run tells apart
    // from a quick answer.
    qint64 heardMs = -1;
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "千代田区"}, server_.Origin(),
                [&](QProcess& process) {
                    // Started, so at its register now.
                    const auto seen = [&](const QString& text) {
                        // Works as Interrupt does but for any text, and also collects what it
                        // reads, so Collect can put the messages together in order.
                        while (!stderrSeen_.contains(text.toUtf8()) &&
                               process.state() == QProcess::Running) {
                            process.waitForReadyRead(50);
                            stderrSeen_ += process.readAllStandardError();
                        }
                        return stderrSeen_.contains(text.toUtf8());
                    };
                    ASSERT_TRUE(seen(texts::kFetching)) << stderrSeen_.toStdString();
                    // Gives the program time to get from its first message to waiting for the
                    // lock, which cannot be seen from outside.
                    QThread::msleep(300);
                    ::kill(pid_t(process.processId()), SIGTERM);
                    QElapsedTimer since;
                    since.start();
                    EXPECT_TRUE(seen(texts::kStopping)) << stderrSeen_.toStdString();
                    heardMs = since.elapsed();
                    gate_.Release();
                });
    // The lock is held until the program has ended, so the run cannot have got the register after
    // all.
    QSqlQuery(holder).exec("ROLLBACK");
    holder.close();
    // The handle has to be dropped before the connection is removed by name; Qt warns that a
    // connection is still in use as long as a copy of it exists.
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase("holder");
    // Not after the 30 s another program's lock is otherwise waited for.
    EXPECT_GE(heardMs, 0);
    EXPECT_LT(heardMs, 5000);
    EXPECT_EQ(outcome.exitCode, 3) << outcome.errors.toStdString();
    // The wait for the register was given up because of the stop, and the message must give that
    // as the reason for the missing comparison.
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("前回との比較はできませんでした: ")) &&
                outcome.errors.contains(QStringLiteral("待つ間に停止が求められました")))
        << outcome.errors.toStdString();
}

testing::HttpsReply Busy() {
    testing::HttpsReply reply;
    reply.status = 503;
    reply.body = "<html><body>busy</body></html>";
    return reply;
}

TEST_F(CollectSite1Test, PagesThatCouldNotBeHadAreListedAndTheExitCodeSaysSo) {
    // Far more failures than the tries of one run, so the page never succeeds, not even in a
    // second run of the same test.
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
    // One line end for the header and one for the gap: a page is listed once, not once per try.
    EXPECT_EQ(report.count(QStringLiteral("\r\n")), 2);
    // The third of three retries, with a wait of 0 seconds because the settings file sets the
    // retry pause to zero.
    EXPECT_TRUE(
        outcome.errors.contains(QStringLiteral("再試行 3/3 (0 秒後): 東京都 - 千代田区 詳細 ") +
                                url + QStringLiteral(" HTTP 503")))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("未取得: 東京都 - 千代田区 詳細 ") + url))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(dir_.filePath("out_未取得.csv")));
}

// --xlsx: the workbook beside the output at the end of a run that wrote its header, whatever its
// outcome, with the gap report as a sheet; one that cannot be written makes the exit code 4.
TEST_F(CollectSite1Test, TheWorkbookComesAtTheEndOfEveryRunThatWroteTheHeader) {
    site_.FailFirst("/agent/13101000003", 99, Busy());
    const QStringList twoCities = {"--prefecture", "東京都", "--cities", "千代田区,中央区",
                                   "--xlsx"};
    const QString xlsx = dir_.filePath("out.xlsx");
    // The run has a gap, so the workbook gets a third sheet for it. The counts include the header
    // row: four agencies give 5 and one gap gives 2.
    const Outcome gaps = Collect(twoCities, server_.Origin());
    EXPECT_EQ(gaps.exitCode, 6) << gaps.errors.toStdString();
    EXPECT_TRUE(gaps.errors.contains(QStringLiteral("Excelブックを作成しました: ") + xlsx))
        << gaps.errors.toStdString();
    const QJsonObject book = testing::DumpWorkbook(xlsx);
    EXPECT_EQ(testing::SheetNames(book),
              (QStringList{QStringLiteral("集計"), QStringLiteral("事業所一覧"),
                           QStringLiteral("未取得")}));
    EXPECT_EQ(testing::RowCount(testing::SheetOf(book, QStringLiteral("事業所一覧"))), 5);
    EXPECT_EQ(testing::RowCount(testing::SheetOf(book, QStringLiteral("未取得"))), 2);

    // Cancelled after the first municipality: its three records.
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]") != "13102") return;
        gate_.Hold();
    });
    const Outcome cancelled = Collect(twoCities, server_.Origin(), [&](QProcess& process) {
        ASSERT_TRUE(gate_.WaitHeld());
        Interrupt(process);
        gate_.Release();
    });
    // The same page fails in this run too, but having been cancelled decides the exit code: 3 and
    // not 6. The workbook of the first run is replaced, from 5 rows to the header and three
    // records.
    EXPECT_EQ(cancelled.exitCode, 3) << cancelled.errors.toStdString();
    EXPECT_EQ(testing::RowCount(
                  testing::SheetOf(testing::DumpWorkbook(xlsx), QStringLiteral("事業所一覧"))),
              4);

    // A folder where the workbook would go: the records are had, the workbook is not.
    site_.SetBeforeAnswer({});
    QFile::remove(xlsx);
    // A folder cannot be replaced by a file, so writing the workbook fails even when the tests run
    // as root, which a read-only file would not ensure.
    ASSERT_TRUE(QDir().mkdir(xlsx));
    const Outcome blocked =
        Collect({"--prefecture", "東京都", "--cities", "中央区", "--xlsx"}, server_.Origin());
    // The second municipality alone is taken, so the failing page plays no part and the 4 comes
    // from the workbook. The CSV still has its header and one record.
    EXPECT_EQ(blocked.exitCode, 4) << blocked.errors.toStdString();
    EXPECT_TRUE(blocked.errors.contains(QStringLiteral("Excelブックを作成できませんでした")))
        << blocked.errors.toStdString();
    EXPECT_EQ(CsvLines(blocked.csv).size(), 2);
}

TEST_F(CollectSite1Test, ASiteThatStopsAnsweringEndsTheRunWithExitFive) {
    // With one retry per page, the run gives up after the second list that fails. The third
    // municipality is there to show this: no request for it may arrive.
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

TEST_F(CollectSite1Test, AnOriginThatRedirectsElsewhereEndsTheRunNamingTheTarget) {
    // The other host name reaches this very server: only the check keeps its pages out.
    const std::string elsewhere = "https://localhost:" + std::to_string(server_.Port());
    extraPacing_ = "StopAfterFailures=2\n";
    site_.SetOverride([&](const HttpsRequest& request) -> std::optional<testing::HttpsReply> {
        if (request.target.find("/list") == std::string::npos) return std::nullopt;
        testing::HttpsReply reply;
        reply.status = 301;
        // The redirect keeps path and query, so following it would bring a request for the same
        // list under the other host name.
        reply.headers.push_back({"Location", elsewhere + request.target});
        return reply;
    });
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区,港区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 5) << outcome.errors.toStdString();
    const QString reason = QStringLiteral("サイトの外へ転送されました: ") +
                           QString::fromStdString(elsewhere) + "/search/zentaku/agent/area/13/list";
    EXPECT_TRUE(outcome.errors.contains(reason)) << outcome.errors.toStdString();
    EXPECT_TRUE(FromCp932(ReadFile(dir_.filePath("out_未取得.csv"))).contains(reason));
    EXPECT_EQ(CsvLines(outcome.csv).size(), 1);  // the header alone
    int lists = 0;
    for (const HttpsRequest& request : server_.Requests()) {
        // The Host header tells which name the program connected to. A redirect followed by
        // mistake would show here, since both names reach this server.
        EXPECT_EQ(request.Header("Host").find("localhost"), std::string::npos) << request.target;
        if (request.target.find("/list") != std::string::npos) ++lists;
    }
    EXPECT_EQ(lists, 2);  // not tried again, and the run ends after the second
}

// A page in no layout of the site, answered 200.
testing::HttpsReply Maintenance() {
    testing::HttpsReply reply;
    reply.body = "<html><body><h1>ただいまメンテナンス中です</h1></body></html>\n";
    return reply;
}

// Healthy municipalities between hostile ones: the healthy ones come out byte for byte, every
// hostile one is in the gap report, and the run says some pages are missing.
TEST_F(CollectSite1Test, HostileMunicipalitiesAreGapsAndTheHealthyOnesComeOutWhole) {
    // One retry means two tries per page, and a page has one second in all, so the slow one is
    // given up soon.
    extraPacing_ = "Retries=1\nPageTimeoutMs=1000\n";
    const std::string origin = server_.Origin();
    // 台東区 announces 5 and shows 2; 墨田区's one agency has a page without any field.
    const auto shortList = testing::MakeSite1Agencies("13106", 2);
    // Announces five agencies and shows two. The two are still written, and the difference is
    // reported as a gap of the list.
    site_.AddListPage("13106", 1, testing::Site1ListPage(5, shortList));
    for (const auto& agency : shortList)
        site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    const auto emptyAgency = testing::MakeSite1Agencies("13107", 1);
    site_.AddListPage("13107", 1, testing::Site1ListPage(1, emptyAgency));
    // Its one agency has no page of its own, so nothing but the list is asked for. The page itself
    // is sound; the ways of sending it below are what make it fail.
    const std::string healthyList =
        testing::Site1ListPage(1, testing::MakeSite1Agencies("13104", 1, 1));
    std::string hugeCount = testing::Site1ListPage(1, testing::MakeSite1Agencies("13105", 1, 1));
    const std::string announced = "<span class=\"num\">1</span>";
    ASSERT_NE(hugeCount.find(announced), std::string::npos);
    // 2,147,483,648 is one more than the largest 32-bit signed number, so a reader that wraps
    // around would get a negative count. The search before this makes sure the text to replace is
    // there.
    hugeCount.replace(hugeCount.find(announced), announced.size(),
                      "<span class=\"num\">2,147,483,648</span>");
    site_.AddListPage("13105", 1, hugeCount);
    // Decides by municipality which fault to serve. Whatever matches none of the cases gets its
    // scripted page, which is how the two healthy municipalities and the faults placed in list
    // pages are served.
    site_.SetOverride([&](const HttpsRequest& request) -> std::optional<testing::HttpsReply> {
        const std::string city = request.Param("m_adr[]");
        if (city == "13103") return Maintenance();
        if (city == "13104") {
            testing::HttpsReply gzip;
            gzip.body = testing::Gzip(healthyList);
            // The body really is compressed. The program is expected to report it as an unreadable
            // list, as it does for the maintenance page.
            gzip.headers.push_back({"Content-Encoding", "gzip"});
            return gzip;
        }
        if (city == "13108") {
            testing::HttpsReply drip;
            drip.body = healthyList;
            // Data keeps coming, so a limit on silence alone would never strike; the limit has to
            // cover the page as a whole.
            drip.dripMs = 50;
            return drip;
        }
        if (city == "13109") {
            testing::HttpsReply away;
            away.status = 302;
            away.headers.push_back(
                {"Location",
                 "https://localhost:" + std::to_string(server_.Port()) + request.target});
            return away;
        }
        if (request.path == "/search/zentaku/agent/" + emptyAgency[0].code) return Maintenance();
        return std::nullopt;
    });

    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities",
                 "千代田区,中央区,港区,新宿区,文京区,台東区,墨田区,江東区,品川区"},
                origin);
    EXPECT_EQ(outcome.exitCode, 6) << outcome.errors.toStdString();
    const QList<QByteArray> lines = CsvLines(outcome.csv);
    const QList<QByteArray> healthy = CsvLines(Expected("expected-tokyo.csv"));
    // The three extra lines are the two agencies of the short list and the one whose page had no
    // fields. The other faulty municipalities add no line.
    ASSERT_EQ(lines.size(), healthy.size() + 3) << outcome.errors.toStdString();
    // The healthy lines come first because the healthy municipalities are named first, and output
    // follows the order of the selection.
    EXPECT_EQ(lines.mid(0, healthy.size()), healthy);
    const QString list = QString::fromStdString(origin) +
                         "/search/zentaku/agent/area/13/list?limit=100&orderby=addr_sort&m_adr[]=";
    const QString detail = QString::fromStdString(origin) + "/search/zentaku/agent/";
    // The agency whose page had no field keeps its line with the code and the address.
    EXPECT_EQ(
        lines.last(),
        ToCp932("\"" + QString::fromStdString(emptyAgency[0].code) +
                "\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"" +
                detail + QString::fromStdString(emptyAgency[0].code) + "\","));
    const QString report = FromCp932(ReadFile(dir_.filePath("out_未取得.csv")));
    // One entry per faulty municipality, in the order of the selection. A fault in the list gives
    // the list's address, and the agency without fields gives the address of its page.
    const QStringList expectedGaps = {
        "\"東京都 - 港区\",\"一覧\",\"" + list + "13103\",\"一覧ページを読み取れませんでした\"",
        "\"東京都 - 新宿区\",\"一覧\",\"" + list + "13104\",\"一覧ページを読み取れませんでした\"",
        "\"東京都 - 文京区\",\"一覧\",\"" + list +
            "13105\",\"件数を読み取れませんでした: 2,147,483,648件\"",
        "\"東京都 - 台東区\",\"一覧\",\"" + list + "13106\",\"5件中2件のみ読み取り\"",
        "\"東京都 - 墨田区\",\"詳細\",\"" + detail + QString::fromStdString(emptyAgency[0].code) +
            "\",\"詳細ページを読み取れませんでした\"",
        "\"東京都 - 江東区\",\"一覧\",\"" + list +
            "13108\",\"ページが 1 秒以内に届きませんでした\"",
        "\"東京都 - 品川区\",\"一覧\",\"" + list +
            "13109\",\"サイトの外へ転送されました: https://localhost:" +
            QString::number(server_.Port()) +
            "/search/zentaku/agent/area/13/list?limit=100&orderby=addr_sort&m_adr[]=13109\"",
    };
    // A page tried more than once names its tries and the time spent, which varies.
    QStringList reported = report.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1);
    // Removes the note on tries and time from the end of the reason, leaving the closing quote, so
    // the lines can be compared exactly.
    for (QString& line : reported)
        line.replace(QRegularExpression(QStringLiteral(" \\(\\d+ 回試行、[^)]*\\)\"$")),
                     QStringLiteral("\""));
    EXPECT_EQ(reported, expectedGaps) << report.toStdString();
    // Unreadable lists are tried again, as a maintenance page may pass.
    int maintenanceTries = 0;
    for (const HttpsRequest& request : server_.Requests())
        if (request.Param("m_adr[]") == "13103") ++maintenanceTries;
    EXPECT_EQ(maintenanceTries, 2);
}

TEST_F(CollectSite1Test, AMaintenancePageThatPassesIsNoGap) {
    // Only the first request gets the maintenance page. The retry gets the real list, and the run
    // must then look like any other: exit 0, the full file and no gap report.
    site_.FailFirst("m_adr[]=13101", 1, Maintenance());
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
    EXPECT_EQ(outcome.csv, Expected("expected-tokyo.csv"));
    EXPECT_FALSE(QFile::exists(dir_.filePath("out_未取得.csv")));
}

TEST_F(CollectSite1Test, AStopDuringALongPauseEndsTheRunAtOnceWithoutAnotherRequest) {
    // Replaces the zero that WriteSites puts in by default, so the program waits 30 seconds after
    // the landing page.
    extraPacing_ = "LandingPauseMs=30000\n";
    std::atomic<bool> landed{false};
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        // Set before the page is answered. The 300 ms in the callback leave time for the answer to
        // arrive and the pause to begin.
        if (request.path == "/search/zentaku/agent/area/13") landed = true;
    });
    QElapsedTimer clock;
    const Outcome outcome = Collect({"--prefecture", "東京都", "--cities", "千代田区"},
                                    server_.Origin(), [&](QProcess& process) {
                                        for (int i = 0; i < 6000 && !landed; ++i)
                                            QThread::msleep(10);
                                        ASSERT_TRUE(landed);
                                        QThread::msleep(300);
                                        clock.start();
                                        ::kill(pid_t(process.processId()), SIGINT);
                                    });
    // Measured from the signal to the end of the program. Less than 10 seconds is possible only if
    // the pause of 30 was broken off.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(outcome.exitCode, 3) << outcome.errors.toStdString();
    // The list would be the next page after the pause, so a request for it would mean that the run
    // went on after the stop.
    for (const HttpsRequest& request : server_.Requests())
        EXPECT_EQ(request.target.find("/list"), std::string::npos) << request.target;
}

TEST_F(CollectSite1Test, AnOriginThatCannotBeRightIsASettingsError) {
    const std::string port = std::to_string(server_.Port());
    // Each origin is wrong in one way: a user name and password, the wrong scheme, no scheme, or a
    // path. The message has to name the setting as well as the problem.
    const struct {
        std::string origin;
        QString problem;
    } cases[] = {
        {"https://user:pw@127.0.0.1:" + port, QStringLiteral("ユーザー名やパスワード")},
        {"http://127.0.0.1:" + port, QStringLiteral("https:// で始まる")},
        {"127.0.0.1:" + port, QStringLiteral("https:// で始まる")},
        {server_.Origin() + "/search", QStringLiteral("パスは書けません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        const Outcome outcome =
            Collect({"--prefecture", "東京都", "--cities", "千代田区"}, c.origin);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains(QStringLiteral("Site1Origin")));
        EXPECT_TRUE(outcome.errors.contains(c.problem)) << outcome.errors.toStdString();
    }
    // Checked after all rows together: the settings are refused before the first request, even
    // where the address would reach the server.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CollectSite1Test, AFullDiskEndsTheRunWithExitFourAndWholeLines) {
    // The 12 KiB hold some of the 90 records but not all, so the disk fills up in the middle of
    // the run.
    testing::SmallFilesystem disk(12 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "a small file system needs root";
    const auto agencies = testing::MakeSite1Agencies("13103", 90, 9);
    site_.AddListPage("13103", 1, testing::Site1ListPage(90, agencies));
    for (const auto& agency : agencies)
        if (!agency.code.empty())
            site_.AddDetailPage(agency.code, testing::Site1DetailPage(agency));
    // Only the output goes to the small file system; the register stays in the temporary folder
    // and has room.
    out_ = disk.FilePath("out.csv");
    const Outcome outcome =
        Collect({"--prefecture", "東京都", "--cities", "港区"}, server_.Origin());
    EXPECT_EQ(outcome.exitCode, 4) << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(QStringLiteral("出力ファイルに書き込めませんでした")))
        << outcome.errors.toStdString();
    EXPECT_TRUE(outcome.errors.contains(out_));
    // 91 would be the header and all 90 records. The bounds show that the run wrote a good part
    // and was then stopped by the full disk, without fixing how many lines fit.
    EXPECT_GT(CsvLines(outcome.csv).size(), 10);
    EXPECT_LT(CsvLines(outcome.csv).size(), 91);
    // A line that fitted only in part must not stay in the file: it ends with the last field's
    // quote, the comma and the line end.
    EXPECT_TRUE(outcome.csv.endsWith("\",\r\n"));
}

// What the journal at `path` says is done; -1 when it cannot be read.
int TargetsDone(const QString& path) {
    const Result<RunJournal> journal = RunJournal::Load(path);
    return journal ? journal->targetsDone : -1;
}

// How a run is stopped before it is resumed.
enum class StopBy {
    Interrupt,            // SIGINT while the list of 中央区 is held: 千代田区 is done
    KillInADetailPage,    // SIGKILL while the third agency page of 千代田区 is held
    KillBeforeTheJournal  // SIGKILL later, with the journal of 千代田区 put back: the lines of
                          // 中央区 are on the disk, the journal does not know them
};

// One way to stop a run and what must be found afterwards. The exit code is -1 for the killed
// runs, and the journal's count decides where the resumed run starts: at 0 it has to ask for the
// first list again, at 1 it must not.
struct ResumeCase {
    const char* name;
    StopBy stop;
    std::string heldRequest;  // part of its target
    int exitCode;
    int targetsDone;           // in the journal the resume finds
    bool chiyodaFetchedAgain;  // 千代田区's list asked for again by the resumed run
};

// What a register holds of a run and the municipalities it saw, times left aside.
struct RegisterState {
    QList<QList<QStringList>> bases;
    QList<int> counts;
    QString outcome;
    friend bool operator==(const RegisterState&, const RegisterState&) = default;
};

RegisterState StateOf(const QString& path) {
    RegisterState state;
    AgencyRegister reg;
    // A register that does not open gives an empty state, which differs from that of the whole run
    // and so fails the comparison.
    if (!reg.Open(path)) return state;
    for (const char* municipality : {"13101", "13102", "13103"}) {
        const Result<QList<QStringList>> records = reg.BaseRecords(Site::One, municipality);
        state.bases << (records ? *records : QList<QStringList>());
    }
    const Result<QList<RegisterRun>> runs = reg.Runs(Site::One, 1);
    if (runs && !runs->isEmpty()) {
        const RegisterRun& r = runs->first();
        // Counts and outcome are taken over, but no times, since these differ between two runs
        // that are otherwise equal.
        state.counts = {r.targetsDone, r.targetsCompared, r.records, r.gaps,
                        r.added,       r.changed,         r.removed};
        state.outcome = r.outcome;
    }
    return state;
}

TEST_F(CollectSite1Test, AResumedRunGivesTheBytesOfAnUninterruptedOne) {
    const QStringList selection{"--prefecture", "東京都", "--cities", "千代田区,中央区,港区"};
    // The run before saw 千代田区 without its third agency and with another telephone number
    // for its second, and an agency of 中央区 that is gone now.
    const QString base = dir_.filePath("base.db");
    {
        // The records exclude the header: 0 to 2 belong to the first municipality and 3 to the
        // second. Taking them from the expected file makes them equal to what the run will read,
        // apart from the changes made here.
        const Result<OutputFile> now = ParseOutputFile(Expected("expected-tokyo.csv"));
        ASSERT_TRUE(now);
        QStringList changed = now->records[1];
        changed[6] = QStringLiteral("03-0000-0000");
        QStringList gone = now->records[3];
        gone[0] = QStringLiteral("13102999999");
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(base));
        ASSERT_TRUE(reg.BeginRun({Site::One, "東京都", 3, dir_.filePath("before.csv")}));
        // Against this base the run finds the third agency new, the second changed and the
        // invented one gone, which gives the three rows of the report checked below. The last
        // municipality was seen and had no agencies.
        const QList<QPair<QString, QList<QStringList>>> seen = {
            {"13101", {now->records[0], changed}},
            {"13102", {gone, now->records[3]}},
            {"13103", {}}};
        for (int i = 0; i < seen.size(); ++i) {
            TargetCrawl crawl;
            crawl.index = i;
            crawl.municipality = seen[i].first;
            crawl.area = seen[i].first;
            // Marks the municipality as fully read, so that the next run may compare with it and
            // call agencies gone.
            crawl.complete = true;
            crawl.records = seen[i].second;
            ASSERT_TRUE(reg.RecordTarget(crawl));
        }
        ASSERT_TRUE(reg.FinishRun("完了"));
    }
    // An uninterrupted run on that register gives the report and register to match.
    ASSERT_TRUE(QFile::copy(base, register_));
    // Its report and register are the measure for the resumed runs, which start from copies of the
    // same base.
    const Outcome whole = Collect(selection, server_.Origin());
    ASSERT_EQ(whole.exitCode, 0) << whole.errors.toStdString();
    const QByteArray wholeReport = ReadFile(ChangeReport::PathFor(out_));
    ASSERT_EQ(CsvLines(wholeReport).size(), 1 + 3);
    const RegisterState wholeRegister = StateOf(register_);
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
        // Output, journal and copy of the case before have to go. QFile::copy does not overwrite,
        // so a journal copy left behind would be used again for this case.
        QFile::remove(out_);
        QFile::remove(journal);
        QFile::remove(journalCopy);
        // A killed run leaves the register's write-ahead log behind.
        for (const char* end : {"", "-wal", "-shm"}) QFile::remove(register_ + end);
        ASSERT_TRUE(QFile::copy(base, register_));
        gate_.Reset();
        site_.SetBeforeAnswer([&](const HttpsRequest& request) {
            // The journal as it stood once 千代田区 was done (the program writes it on its
            // main thread, a moment after the worker has gone on).
            if (request.target.find("m_adr[]=13102") != std::string::npos) {
                // Waits up to five seconds for the journal to count one target before copying it.
                // The copy is what the third case puts back.
                for (int i = 0; i < 500 && TargetsDone(journal) != 1; ++i) QThread::msleep(10);
                QFile::copy(journal, journalCopy);
            }
            // In the third case this is the list of the last municipality, so the second one has
            // been read when the program is killed.
            if (request.target.find(c.heldRequest) == std::string::npos) return;
            gate_.Hold();
        });
        const Outcome stopped = Collect(selection, server_.Origin(), [&](QProcess& process) {
            ASSERT_TRUE(gate_.WaitHeld());
            if (c.stop == StopBy::Interrupt) {
                Interrupt(process);
            } else {
                ::kill(pid_t(process.processId()), SIGKILL);
                // The program must be gone before the page is released, or it could still read the
                // page and write more than the case allows.
                process.waitForFinished();
            }
            gate_.Release();
        });
        EXPECT_EQ(stopped.exitCode, c.exitCode) << stopped.errors.toStdString();
        // Winds the journal back by one municipality while the output keeps its later lines. The
        // resume has to drop the lines the journal does not cover, or they would appear twice.
        if (c.stop == StopBy::KillBeforeTheJournal) {
            QFile::remove(journal);
            ASSERT_TRUE(QFile::copy(journalCopy, journal));
        }
        EXPECT_EQ(TargetsDone(journal), c.targetsDone);

        site_.SetBeforeAnswer({});
        // From here on the server's record holds the resumed run alone, which the check on the
        // first list at the end needs.
        server_.ClearRequests();
        QProcess process;
        // Neither areas nor register are given: the resumed run has to take both from the journal,
        // or the register compared below would not match.
        process.start(
            QStringLiteral(ORVEL_BIN_DIR "/orvel"),
            {"collect", "--resume", "--out", out_, "--sites", WriteSites(server_.Origin())});
        ASSERT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_EQ(ReadFile(out_), Expected("expected-tokyo.csv"));
        EXPECT_EQ(ReadFile(ChangeReport::PathFor(out_)), wholeReport);
        EXPECT_EQ(StateOf(register_), wholeRegister);
        // A finished run leaves no journal, so there is nothing that could be resumed a second
        // time.
        EXPECT_FALSE(QFile::exists(journal));
        bool chiyodaAgain = false;
        for (const HttpsRequest& request : server_.Requests())
            if (request.target.find("m_adr[]=13101") != std::string::npos) chiyodaAgain = true;
        EXPECT_EQ(chiyodaAgain, c.chiyodaFetchedAgain);
    }
}

// The site of the refresh tests: 千代田区 with five agencies (the fifth without a detail page),
// 中央区 with three, 港区 with two.
class RefreshSite {
  public:
    RefreshSite() {
        lists_["13101"] = testing::MakeSite1Agencies("13101", 5, 5);
        lists_["13102"] = testing::MakeSite1Agencies("13102", 3);
        lists_["13103"] = testing::MakeSite1Agencies("13103", 2);
    }
    // Puts the pages on the server as the lists are now. A change made by MoveOn is not served
    // until this is called again.
    void ServeOn(testing::Site1FakeSite& site) const {
        for (const auto& [city, agencies] : lists_) {
            site.AddListPage(city, 1, testing::Site1ListPage(int(agencies.size()), agencies));
            for (const testing::Site1TestAgency& a : agencies)
                if (!a.code.empty()) site.AddDetailPage(a.code, testing::Site1DetailPage(a));
        }
    }
    // A month later: a new agency in 中央区, and one in 千代田区 with another telephone number
    // on its list entry and its page.
    void MoveOn() {
        // The fourth agency of the municipality, 131020004. It goes in second place, so the
        // refreshed file has to put a newly read record between reused ones and not at the end.
        testing::Site1TestAgency added = testing::MakeSite1Agencies("13102", 4).back();
        lists_["13102"].insert(lists_["13102"].begin() + 1, added);
        lists_["13101"][1].phone = "03-5555-0002";
    }
    static QStringList Selection() {
        return {"--prefecture", "東京都", "--cities", "千代田区,中央区,港区"};
    }
    static constexpr int kDetailPages = 4 + 3 + 2;  // before MoveOn

  private:
    std::map<std::string, std::vector<testing::Site1TestAgency>> lists_;
};

// The agency pages asked for, in order.
QStringList DetailRequests(const std::vector<HttpsRequest>& requests) {
    QStringList codes;
    for (const HttpsRequest& request : requests) {
        const std::string prefix = "/search/zentaku/agent/";
        // The landing and list pages share this prefix but have /area/ in their path, which leaves
        // the pages of single agencies.
        if (request.path.rfind(prefix, 0) == 0 && request.path.find("/area/") == std::string::npos)
            codes << QString::fromStdString(request.path.substr(prefix.size()));
    }
    return codes;
}

// Makes the recorded reading of `code`'s page `days` old.
void AgeRecordedPage(const QString& registerPath, const QString& code, int days) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "age");
        db.setDatabaseName(registerPath);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare("UPDATE agencies SET fetched = ? WHERE c1 = ?"));
        // Written as UTC text in ISO form with milliseconds, into the column that holds when the
        // page was read.
        q.addBindValue(QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODateWithMs));
        q.addBindValue(code);
        ASSERT_TRUE(q.exec());
        // Guards against a code that matches no row; nothing would have been aged and the test
        // would fail later for no visible reason.
        EXPECT_GT(q.numRowsAffected(), 0);
    }
    // Done after the inner block has ended, since the connection and the query in it must be gone
    // before the connection can be removed.
    QSqlDatabase::removeDatabase("age");
}

TEST_F(CollectSite1Test, ARefreshReadsOnlyThePagesOfNewAndChangedEntries) {
    RefreshSite site;
    site.ServeOn(site_);
    const QStringList refresh = RefreshSite::Selection() << "--refresh";
    // The first refresh has nothing to go by yet.
    const Outcome first = Collect(refresh, server_.Origin());
    // A refresh without earlier readings is no error: it says so, reads all 9 pages and records
    // them for the next time.
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    EXPECT_TRUE(first.errors.contains(
        texts::RefreshUnavailable(QStringLiteral("登録簿に前回の詳細ページの記録がありません"))))
        << first.errors.toStdString();
    EXPECT_EQ(DetailRequests(server_.Requests()).size(), RefreshSite::kDetailPages);

    site.MoveOn();
    site.ServeOn(site_);
    // What a full run of the site as it is now writes, on a register of its own.
    QString fullRegister = dir_.filePath("full.db");
    // The full run gets a copy of the register, swapped in because Collect uses register_. On the
    // register itself it would record the new state, and the refresh after it would find nothing
    // changed.
    ASSERT_TRUE(QFile::copy(register_, fullRegister));
    std::swap(register_, fullRegister);
    const Outcome full = Collect(RefreshSite::Selection(), server_.Origin());
    std::swap(register_, fullRegister);
    ASSERT_EQ(full.exitCode, 0) << full.errors.toStdString();

    server_.ClearRequests();
    const Outcome refreshed = Collect(refresh, server_.Origin());
    ASSERT_EQ(refreshed.exitCode, 0) << refreshed.errors.toStdString();
    // The site now has 10 agency pages. Two are asked for, the one with the changed telephone
    // number and the new one, and the other 8 are reused as the message says.
    EXPECT_EQ(DetailRequests(server_.Requests()), QStringList({"131010002", "131020004"}));
    EXPECT_EQ(refreshed.csv, full.csv);
    EXPECT_TRUE(refreshed.errors.contains(QStringLiteral("詳細ページ 8件は前回の内容を使用\n")))
        << refreshed.errors.toStdString();
    // The comparison sees what the refresh wrote.
    EXPECT_TRUE(
        refreshed.errors.contains(QStringLiteral("前回との比較: 新規 1件・変更 1件・掲載終了 0件")))
        << refreshed.errors.toStdString();

    // A reading older than RefreshMaxAgeDays is read again, and so is one that is close with a
    // shorter setting.
    AgeRecordedPage(register_, "131030001", 31);
    AgeRecordedPage(register_, "131010003", 3);
    extraPacing_ = "RefreshMaxAgeDays=30\n";
    server_.ClearRequests();
    const Outcome aged = Collect(refresh, server_.Origin());
    ASSERT_EQ(aged.exitCode, 0) << aged.errors.toStdString();
    EXPECT_EQ(DetailRequests(server_.Requests()), QStringList({"131030001"}));
    EXPECT_EQ(aged.csv, full.csv);
    extraPacing_ = "RefreshMaxAgeDays=2\n";
    server_.ClearRequests();
    EXPECT_EQ(Collect(refresh, server_.Origin()).csv, full.csv);
    // The page aged by 3 days was reused in the run before this one. That it is read now shows
    // that reusing a reading keeps its date; otherwise pages could be reused for ever.
    EXPECT_EQ(DetailRequests(server_.Requests()), QStringList({"131010003"}));
}

TEST_F(CollectSite1Test, ARefreshWithoutAUsableRegisterReadsEveryPage) {
    RefreshSite site;
    site.ServeOn(site_);
    // Its file is what both rows must match: a refresh that has to fall back gives the same output
    // as a full run.
    const Outcome full = Collect(RefreshSite::Selection(), server_.Origin());
    ASSERT_EQ(full.exitCode, 0) << full.errors.toStdString();
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
    } cases[] = {
        {"missing", [](const QString&) {}, "登録簿に前回の詳細ページの記録がありません"},
        {"damaged",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(4096, 'x'));
         },
         "登録簿を読めません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The register and its side files go together. A write-ahead log left without its database
        // would belong to a register that no longer exists.
        for (const char* end : {"", "-wal", "-shm"}) QFile::remove(register_ + end);
        c.make(register_);
        server_.ClearRequests();
        const Outcome outcome = Collect(RefreshSite::Selection() << "--refresh", server_.Origin());
        EXPECT_EQ(outcome.exitCode, 0) << outcome.errors.toStdString();
        EXPECT_EQ(outcome.csv, full.csv);
        // All 9 pages are read, none taken from an earlier reading.
        EXPECT_EQ(DetailRequests(server_.Requests()).size(), RefreshSite::kDetailPages);
        // Said at the start, and again at the end.
        const qsizetype said = outcome.errors.indexOf(QStringLiteral("差分取得はできないため"));
        EXPECT_GE(said, 0) << outcome.errors.toStdString();
        // The first progress line names the municipality, so the notice must come before it, while
        // the user can still stop a run that will take longer.
        EXPECT_LT(said, outcome.errors.indexOf(QStringLiteral("千代田区")));
        EXPECT_TRUE(outcome.errors.contains(QString::fromUtf8(c.reason)))
            << outcome.errors.toStdString();
        EXPECT_TRUE(outcome.errors.contains(QStringLiteral("差分取得はできませんでした")));
    }
}

TEST_F(CollectSite1Test, AKilledRefreshResumesWithTheBytesAndRequestsOfAnUninterruptedOne) {
    RefreshSite site;
    site.ServeOn(site_);
    // A full run fills the register with readings for the refresh to use. The copy taken next is
    // the starting point of both the whole and the killed run.
    ASSERT_EQ(Collect(RefreshSite::Selection(), server_.Origin()).exitCode, 0);
    const QString base = dir_.filePath("base.db");
    ASSERT_TRUE(QFile::copy(register_, base));
    site.MoveOn();
    site.ServeOn(site_);
    const QStringList refresh = RefreshSite::Selection() << "--refresh";

    server_.ClearRequests();
    const Outcome whole = Collect(refresh, server_.Origin());
    ASSERT_EQ(whole.exitCode, 0) << whole.errors.toStdString();
    // Kept before the record is cleared, to compare with the requests of the resumed run.
    const std::vector<HttpsRequest> wholeRequests = server_.Requests();

    // Killed while the new agency's page of 中央区 is held: 千代田区 is done.
    for (const char* end : {"", "-wal", "-shm"}) QFile::remove(register_ + end);
    ASSERT_TRUE(QFile::copy(base, register_));
    QFile::remove(out_);
    server_.ClearRequests();
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        // The page of the new agency is one the refresh has to read, so the run is sure to stop
        // here, within the second municipality.
        if (request.path.find("/agent/131020004") == std::string::npos) return;
        gate_.Hold();
    });
    const QString journal = RunJournal::PathFor(out_);
    Collect(refresh, server_.Origin(), [&](QProcess& process) {
        ASSERT_TRUE(gate_.WaitHeld());
        // The journal has 千代田区 once the main thread has written it.
        for (int i = 0; i < 500 && TargetsDone(journal) != 1; ++i) QThread::msleep(10);
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        gate_.Release();
    });
    site_.SetBeforeAnswer({});
    ASSERT_EQ(TargetsDone(journal), 1);
    // Holds the request for the page the program was killed at, though it never got the answer.
    const std::vector<HttpsRequest> killedRequests = server_.Requests();

    server_.ClearRequests();
    QProcess process;
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"),
                  {"collect", "--resume", "--out", out_, "--sites", WriteSites(server_.Origin())});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(ReadFile(out_), whole.csv);
    // The count covers the run as a whole: 3 pages of the first municipality from before the kill,
    // then 3 and 2 from the other two.
    EXPECT_TRUE(errors.contains(QStringLiteral("詳細ページ 8件は前回の内容を使用\n")))
        << errors.toStdString();
    // The resumed run asks for what the uninterrupted one asked from 中央区 on.
    const std::vector<HttpsRequest> resumed = server_.Requests();
    QStringList wholeTargets;
    QStringList resumedTargets;
    for (const HttpsRequest& r : wholeRequests) wholeTargets << QString::fromStdString(r.target);
    for (const HttpsRequest& r : resumed) resumedTargets << QString::fromStdString(r.target);
    // Keeps the start position for mid from going negative in the next line.
    ASSERT_LE(resumedTargets.size(), wholeTargets.size());
    // The resumed run's requests must equal the end of the uninterrupted run's, in the same order,
    // so it neither repeats what was done nor leaves a page out.
    EXPECT_EQ(resumedTargets, wholeTargets.mid(wholeTargets.size() - resumedTargets.size()));
    // The changed agency was read before the kill and is not read again. The new one appears
    // twice: once when the run was killed and once when it was resumed.
    EXPECT_EQ(DetailRequests(killedRequests) + DetailRequests(resumed),
              QStringList({"131010002", "131020004", "131020004"}));
}

TEST_F(CollectSite1Test, AResumeThatDoesNotFitIsRefused) {
    // An interrupted run to resume: stopped while the list of 中央区 is held.
    site_.SetBeforeAnswer([&](const HttpsRequest& request) {
        if (request.Param("m_adr[]") != "13102") return;
        gate_.Hold();
    });
    const Outcome stopped = Collect({"--prefecture", "東京都", "--cities", "千代田区,中央区"},
                                    server_.Origin(), [&](QProcess& process) {
                                        ASSERT_TRUE(gate_.WaitHeld());
                                        Interrupt(process);
                                        gate_.Release();
                                    });
    ASSERT_EQ(stopped.exitCode, 3);
    const QByteArray output = ReadFile(out_);
    // Resumes the given output with more arguments and returns the exit code and the messages. Any
    // output may be named, so the case without a journal can use it too.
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
    // These are refused for what was asked, before the files matter: no run to resume, another
    // site, or areas other than those of the stopped run.
    const struct {
        const char* name;
        QStringList extra;
        QString out;
        const char* says;
    } cases[] = {
        {"no journal", {}, dir_.filePath("other.csv"), "再開できる取得がありません"},
        {"another site", {"--site", "2"}, out_, "--site 2"},
        {"another selection",
         {"--prefecture", "東京都", "--cities", "中央区"},
         out_,
         "選択が中断した取得のものと異なります"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [code, errors] = run(c.extra, c.out);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
    }
    // The same selection given again is fine; files or a journal that no longer fit are not,
    // and a link where a file of the run was is not followed. Each refused untouched.
    const QString journalPath = out_ + ".resume";
    const QByteArray journalBytes = ReadFile(journalPath);
    const Result<RunJournal> journal = RunJournal::Load(journalPath);
    ASSERT_TRUE(journal);
    // The rows below change a run that has one target done, so the journal has a size to check the
    // output against.
    ASSERT_EQ(journal->targetsDone, 1);
    QByteArray editedLast = output;
    // A line ends with quote, comma, carriage return and line feed, so the fourth byte from the
    // end is the closing quote. The length stays the same, so a look at the size alone would not
    // notice.
    editedLast[editedLast.size() - 4] = 'X';
    // Each row makes output and journal disagree in one way. An edit works on the parsed journal,
    // which is saved again, so the journal is well formed and only its content is off.
    const struct {
        const char* name;
        QByteArray outputNow;
        std::function<void(RunJournal&)> edit;  // of the journal
        bool outputLinked;
        int exitCode;
        const char* says;
    } fits[] = {
        {"the output cut short", output.left(output.size() / 2), {}, false, 2, "短い"},
        {"size zero with a target done", output, [](RunJournal& j) { j.outputBytes = 0; }, false, 2,
         "見出し行"},
        {"a size in the middle of a line", output, [](RunJournal& j) { j.outputBytes -= 7; }, false,
         2, "行の途中"},
        {"the encoding switched", output, [](RunJournal& j) { j.encoding = OutputEncoding::Utf8; },
         false, 2, "1 行目"},
        {"the last line edited", editedLast, {}, false, 2, "最後の行"},
        {"the output a link", output, {}, true, 4, "シンボリックリンク"},
    };
    for (const auto& c : fits) {
        SCOPED_TRACE(c.name);
        QFile::remove(out_);
        QFile::remove(journalPath);
        // For the link the bytes go to another file and the output's name points to it. Following
        // the link would find a fitting file, so the refusal is for the link itself.
        const QString written = c.outputLinked ? dir_.filePath("victim.csv") : out_;
        QFile::remove(written);
        {
            QFile file(written);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.outputNow);
        }
        if (c.outputLinked) {
            ASSERT_TRUE(QFile::link(written, out_));
        }
        if (c.edit) {
            // Edits a copy, so the journal loaded above stays as it was for the next row.
            RunJournal edited = *journal;
            c.edit(edited);
            ASSERT_TRUE(edited.Save(journalPath));
        } else {
            QFile file(journalPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(journalBytes);
        }
        // Read after the edit, so the last check compares with what this row handed to the
        // program.
        const QByteArray journalNow = ReadFile(journalPath);
        const auto [code, errors] =
            run({"--prefecture", "東京都", "--cities", "千代田区,中央区"}, out_);
        EXPECT_EQ(code, c.exitCode) << errors.toStdString();
        EXPECT_TRUE(errors.contains(out_)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
        EXPECT_EQ(ReadFile(written), c.outputNow);  // refused, so untouched
        EXPECT_EQ(ReadFile(journalPath), journalNow);
    }
}

// A link, a FIFO or the program's own file where the run's files go: refused before anything
// is written, the file behind a link unchanged; the program's files as --out are a usage error.
TEST_F(CollectSite1Test, OnlyTheRunsOwnRegularFilesAreWritten) {
    const QByteArray victimBytes = "someone else's file\n";
    const QString victim = dir_.filePath("victim.txt");
    const QString fifo = dir_.filePath("fifo.csv");
    // A named pipe without a reader: opening it for writing in the ordinary way would wait for
    // one, and the program would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A portable copy of the program, so that its reference database is one this test may lose.
    const QString bin = dir_.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin + "/db"));
    // The program comes with its library and its reference database, in the layout of the build
    // folder, so that it uses this copy of the database.
    ASSERT_TRUE(QFile::copy(ORVEL_BIN_DIR "/orvel", bin + "/orvel"));
    ASSERT_TRUE(
        QFile::copy(ORVEL_BIN_DIR "/liborvel_connections.so", bin + "/liborvel_connections.so"));
    ASSERT_TRUE(QFile::copy(ORVEL_BIN_DIR "/db/orv_data.db", bin + "/db/orv_data.db"));
    QFile::setPermissions(bin + "/orvel", QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    const QString sites = WriteSites(server_.Origin());
    const QByteArray sitesBytes = ReadFile(sites);
    const QByteArray dbBytes = ReadFile(bin + "/db/orv_data.db");
    // Either linked or out places the obstacle. The gap report and the journal are named after the
    // output, so a link in their place has to stop the run even though the output itself is free.
    const struct {
        const char* name;
        QString linked;  // made a link to the victim
        QString out;
        int exitCode;
        const char* says;
    } cases[] = {
        {"output a link", out_, out_, 4, "シンボリックリンク"},
        {"report a link", dir_.filePath("out_未取得.csv"), out_, 4, "out_未取得.csv"},
        {"journal a link", dir_.filePath("out.csv.resume"), out_, 4, "out.csv.resume"},
        {"output a FIFO", {}, fifo, 4, "FIFO"},
        {"the site settings", {}, sites, 2, "sites.ini"},
        {"the reference database", {}, bin + "/db/orv_data.db", 2, "orv_data.db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link takes away the link and not the file it points to. The victim is then
        // written anew, so each row starts with the same files.
        QFile::remove(out_);
        QFile::remove(victim);
        QFile::remove(dir_.filePath("out_未取得.csv"));
        QFile::remove(dir_.filePath("out.csv.resume"));
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(victimBytes);
        }
        if (!c.linked.isEmpty()) {
            ASSERT_TRUE(QFile::link(victim, c.linked));
        }
        server_.ClearRequests();
        QProcess process;
        process.start(bin + "/orvel", {"collect", "--site", "1", "--out", c.out, "--sites", sites,
                                       "--prefecture", "東京都", "--cities", "千代田区"});
        ASSERT_TRUE(process.waitForFinished(60000));  // a FIFO never blocks the program
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
        // These checks run for every row: whatever was refused, the victim, the settings and the
        // database keep their bytes.
        EXPECT_EQ(ReadFile(victim), victimBytes);
        EXPECT_EQ(ReadFile(sites), sitesBytes);
        EXPECT_EQ(ReadFile(bin + "/db/orv_data.db"), dbBytes);
        // The refusal comes before the crawl, so the site is not asked for pages that could not be
        // stored.
        EXPECT_TRUE(server_.Requests().empty());
    }
}

}  // namespace
}  // namespace orvel
