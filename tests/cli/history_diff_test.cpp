// `orvel history` on a real register and `orvel diff` on real output files, in process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "app/cli/command_line.h"
#include "app/cli/diff_command.h"
#include "app/cli/exit_codes.h"
#include "app/cli/history_command.h"
#include "area/area_database.h"
#include "common/csv_output.h"
#include "common/qstring_printer.h"
#include "register/agency_register.h"
#include "register/register_fixture.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "support/file_bytes.h"
#include "support/output_files.h"
#include "support/small_filesystem.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::CsvLines;
using testing::ReadFile;
using testing::With;

// An incomplete crawl carries 2 gaps and a complete one carries none, which is where the "2件" and
// "0件" in the expected history lines come from. The records are taken by value and moved into the
// crawl.
TargetCrawl Crawl(int index, QList<AgencyRecord> records, bool complete = true) {
    TargetCrawl c;
    c.index = index;
    c.municipality = QStringLiteral("1310%1").arg(index);
    c.area = QStringLiteral("東京都 - 千代田区");
    c.complete = complete;
    c.gaps = complete ? 0 : 2;
    c.records = std::move(records);
    return c;
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Stores one run with its targets through a register of its own, which goes out of scope
    // before the command under test opens the same path. The number of crawls is given as the
    // run's target count. The assertions are fatal only to this helper: after a failure the
    // calling test carries on and fails at its own checks.
    void AddRun(Site site, const QString& areas, const QList<TargetCrawl>& crawls,
                const QString& outcome) {
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(path_));
        ASSERT_TRUE(reg.BeginRun({site, areas, int(crawls.size()), dir_.filePath("out.csv")}));
        for (const TargetCrawl& crawl : crawls) ASSERT_TRUE(reg.RecordTarget(crawl));
        // An empty outcome leaves the run begun but not finished, as if the program had been
        // killed. History is expected to show such a run as "中断".
        if (!outcome.isEmpty()) {
            ASSERT_TRUE(reg.FinishRun(outcome));
        }
    }

    int History(const QStringList& args, const QString& referenceDb = kReferenceDb) {
        // Clearing the capture first means that the checks after a call see the output of that
        // call alone, even when one test calls the command several times.
        output_ = {};
        HistoryCommand command(path_, referenceDb);
        return RunCommand(command, args, output_);
    }

    // The fields of each line after the header and the start time.
    QList<QStringList> Lines() const {
        // The first mid(1) drops the header line, the second the start time, which depends on the
        // clock. The indices used by the tests are therefore one less than the printed columns: 0
        // site, 1 areas, 2 count, 3 gaps, 4 comparison, 5 outcome, 6 output file.
        QList<QStringList> lines;
        for (const QString& line : output_.out.split('\n', Qt::SkipEmptyParts).mid(1))
            lines << line.split('\t').mid(1);
        return lines;
    }

    static inline const QString kReferenceDb = QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");

    QTemporaryDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    QString path_ = dir_.filePath("agencies.db");
    CapturedOutput output_;
};

// The third run is compared with the first, past the second, which is of another site. Against
// {101, 102} it holds 101 with a changed field and 103, giving 1 new and 1 changed. 102 is absent
// too, but its target was crawled incompletely, so the count of ended listings stays 0.
TEST_F(HistoryTest, RunsNewestFirstOneLineEach) {
    const AgencyRecord a = Agency("101", "甲不動産");
    const AgencyRecord b = Agency("102", "乙不動産");
    AddRun(Site::One, "東京都: 千代田区、中央区", {Crawl(0, {a, b}), Crawl(1, {})}, "完了");
    AddRun(Site::Two, "東京都", {Crawl(0, {a})}, "キャンセル");
    AddRun(Site::One, "東京都: 千代田区、中央区",
           {Crawl(0, {With(a, 6, "03-1"), Agency("103", "丙")}, false)}, "");

    ASSERT_EQ(History({}), 0) << output_.err.toStdString();
    const QString out = dir_.filePath("out.csv");
    EXPECT_TRUE(output_.out.startsWith(
        "開始\tサイト\t地域\t件数\t未取得\t前回との比較\t結果\t出力ファイル\n"))
        << output_.out.toStdString();
    EXPECT_EQ(Lines(),
              (QList<QStringList>{
                  {"オルベル", "東京都: 千代田区、中央区", "2件", "2件",
                   "新規 1・変更 1・掲載終了 0", "中断", out},
                  {"ウサギマーク", "東京都", "1件", "0件", "比較なし", "キャンセル", out},
                  {"オルベル", "東京都: 千代田区、中央区", "2件", "0件", "比較なし", "完了", out},
              }));
    // Lines() cuts the start time off, so its shape is checked here on the raw output; the value
    // itself cannot be foretold.
    EXPECT_TRUE(
        QRegularExpression("\n\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\t").match(output_.out).hasMatch());

    ASSERT_EQ(History({"--site", "2"}), 0);
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_EQ(Lines()[0][0], "ウサギマーク");
    // Two runs of this site are stored, and the limit must leave the newer one. The unfinished
    // outcome tells it from the older, finished run.
    ASSERT_EQ(History({"--site", "1", "--limit", "1"}), 0);
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_EQ(Lines()[0][5], "中断");
}

// What the register keeps, as history tells it: the outcome with the gaps, and a selection of
// every municipality of a prefecture by its count.
TEST_F(HistoryTest, TellsOutcomeByItsGapsAndAWholePrefectureByItsCount) {
    AreaDatabase db;
    ASSERT_TRUE(db.Open(kReferenceDb));
    // A lambda that returns a value cannot use ASSERT, so a failed lookup is recorded with EXPECT
    // and gives an empty list. For the first prefecture the size check below then stops the test.
    const auto citiesOf = [&](int prefecture) {
        const Result<QStringList> names = db.CityNames(prefecture);
        EXPECT_TRUE(names);
        return names ? *names : QStringList();
    };
    const QStringList tottori = citiesOf(31);
    const QStringList tokyo = citiesOf(13);
    // Ties the reference data to the "19市町村" expected in the table, so that a change in the data
    // fails here and not in a puzzling comparison of texts.
    ASSERT_EQ(tottori.size(), 19);
    // The same names in reverse, to show that a whole prefecture is recognised by its set of names
    // and not by their order.
    QStringList shuffled = tottori;
    std::reverse(shuffled.begin(), shuffled.end());
    const auto selection = [](const char* prefecture, const QStringList& cities) {
        return QString::fromUtf8(prefecture) + ": " + cities.join("、");
    };

    // A gap turns "完了" and "該当なし" into "一部未取得", while a cancelled or killed run keeps telling that
    // it was cut short. The areas shrink to a count only when every name is there: with one of the
    // 19 left out, the other 18 are listed in full.
    const struct {
        const char* name;
        QString areas;
        QString outcome;
        bool gap;
        QString shownAreas;
        QString shownOutcome;
    } cases[] = {
        {"all of one prefecture", selection("鳥取県", tottori), "完了", false, "鳥取県 (19市町村)",
         "完了"},
        {"all, in another order", selection("鳥取県", shuffled), "キャンセル", true,
         "鳥取県 (19市町村)", "キャンセル"},
        {"all of a prefecture with wards", selection("東京都", tokyo), "完了", false,
         "東京都 (62市区町村)", "完了"},
        {"all but one", selection("鳥取県", tottori.mid(1)), "完了", true,
         selection("鳥取県", tottori.mid(1)), "一部未取得"},
        {"nothing found with a gap", "鳥取県、香川県", "該当なし", true, "鳥取県、香川県",
         "一部未取得"},
        {"not in the reference data", "架空県: 見本市", "完了", false, "架空県: 見本市", "完了"},
        {"killed", selection("鳥取県", tottori), "", true, "鳥取県 (19市町村)", "中断"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SQLite may keep a write-ahead log and a shared memory file beside the database. All
        // three go, so that each case starts with an empty register and its run is the only line
        // listed.
        for (const char* end : {"", "-wal", "-shm"}) QFile::remove(path_ + end);
        AddRun(Site::One, c.areas, {Crawl(0, {Agency("101", "甲不動産")}, !c.gap)}, c.outcome);
        ASSERT_EQ(History({}), 0) << output_.err.toStdString();
        ASSERT_EQ(Lines().size(), 1) << output_.out.toStdString();
        EXPECT_EQ(Lines()[0][1], c.shownAreas);
        EXPECT_EQ(Lines()[0][3], c.gap ? "2件" : "0件");
        EXPECT_EQ(Lines()[0][5], c.shownOutcome);
    }

    // Without the reference data the names are listed as kept.
    ASSERT_EQ(History({}, dir_.filePath("missing.db")), 0) << output_.err.toStdString();
    // The register is still the one left by the last case of the loop, whose areas were just shown
    // as "鳥取県 (19市町村)". Only the reference database differs in this call.
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_EQ(Lines()[0][1], selection("鳥取県", tottori));
}

// A register that does not exist yet is an ordinary state: exit code 0, with the notice on the
// error stream and nothing on the output. A file that is there but cannot be read as a register is
// an error that names its path.
TEST_F(HistoryTest, NoRegisterADamagedOneAndUsageErrors) {
    EXPECT_EQ(History({}), 0);
    EXPECT_TRUE(output_.out.isEmpty());  // no header either: there is no list
    EXPECT_TRUE(output_.err.contains("登録簿はまだありません")) << output_.err.toStdString();
    EXPECT_FALSE(QFile::exists(path_));  // looking makes nothing
    const QString other = dir_.filePath("other.db");
    EXPECT_EQ(History({"--register", other}), 0);
    EXPECT_TRUE(output_.err.contains(other)) << output_.err.toStdString();

    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' lack the header that a SQLite file starts with, so the file exists but is
    // no database.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(History({}), kExitUsage);
    EXPECT_TRUE(output_.err.contains(path_)) << output_.err.toStdString();

    // The damaged file is still in place and gives the same exit code, so the code alone would not
    // tell the two errors apart. The usage text at the very start of the error output does.
    for (const QStringList& args :
         {QStringList{"--limit", "0"}, QStringList{"--site", "x"}, QStringList{"extra"}}) {
        EXPECT_EQ(History(args), kExitUsage) << args.join(' ').toStdString();
        EXPECT_TRUE(output_.err.startsWith(QStringLiteral("使い方: orvel history")));
    }
}

TEST_F(HistoryTest, OnlyReadsAndRefusesAFileThatIsNoRegisterUnchanged) {
    // Makes a plain SQLite file under a named connection. The query lives in the inner block and
    // the handle is reset afterwards, because Qt wants no query or handle left on a connection
    // when removeDatabase() is called.
    const auto sqlite = [](const QString& path, const QStringList& statements) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
        {
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& sql : statements) ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("make");
    };
    // The two foreign databases carry user_version 1 and 2, so a version number by itself must not
    // be enough to pass for a register. The real register at the end shows that the same check
    // lets a genuine one through.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        int exitCode;
    } cases[] = {
        {"empty", [](const QString& path) { ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly)); },
         kExitUsage},
        {"another database of version 1",
         [&](const QString& path) {
             sqlite(path, {"CREATE TABLE T01_AREA (AreaCode INTEGER)", "PRAGMA user_version = 1"});
         },
         kExitUsage},
        {"another database of version 2",
         [&](const QString& path) {
             sqlite(path, {"CREATE TABLE T01_AREA (AreaCode INTEGER)", "PRAGMA user_version = 2"});
         },
         kExitUsage},
        {"a register", [&](const QString&) { AddRun(Site::One, "東京都", {Crawl(0, {})}, "完了"); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* end : {"", "-wal", "-shm"}) QFile::remove(path_ + end);
        c.make(path_);
        // A failed assertion inside make() returns only from that function. Checking for the file
        // here keeps the case from going on with no file, which history would answer with exit
        // code 0.
        ASSERT_TRUE(QFile::exists(path_));
        const QByteArray bytes = ReadFile(path_);
        EXPECT_EQ(History({}), c.exitCode) << output_.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(output_.err.contains(path_)) << output_.err.toStdString();
        } else {
            EXPECT_EQ(Lines().size(), 1) << output_.out.toStdString();
        }
        // Holds for the accepted register as well as for the refused files: listing the runs must
        // not alter a byte of the database file.
        EXPECT_EQ(ReadFile(path_), bytes);
    }
}

class DiffTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // An output file as a run writes it.
    QString Output(const QString& name, Site site, const QList<AgencyRecord>& records,
                   OutputEncoding encoding = OutputEncoding::Cp932) {
        const QString path = dir_.filePath(name);
        testing::WriteOutput(path, site, encoding, records);
        return path;
    }

    // Runs the command in this process with a fresh capture, so the checks after each call do not
    // see the output of an earlier one.
    int Diff(const QStringList& args) {
        output_ = {};
        DiffCommand command;
        return RunCommand(command, args, output_);
    }

    QTemporaryDir dir_;
    CapturedOutput output_;
};

// The old file holds 101, 102 and the entry coded "－"; the new one holds 103, 101 and that entry
// with another address. 103 is new, 102 has ended and the "－" entry is changed. 101 only moved
// from first to second place, which is no change, so it has no line.
TEST_F(DiffTest, TheReportOfTwoOutputFilesOfOneSite) {
    const AgencyRecord a = Agency("101", "甲不動産");
    const AgencyRecord b = Agency("102", "乙不動産");
    // This entry has a dash in place of a code. It must still be paired with its moved copy and
    // reported as one change, not as one ended and one new listing.
    const AgencyRecord list = Agency("－", "丸三不動産");
    const AgencyRecord c = Agency("103", "丙不動産");
    const AgencyRecord listMoved = With(list, 5, "東京都中央区1-1");
    const QString old = Output("old.csv", Site::One, {a, b, list});
    // The two inputs differ in encoding on purpose: 101 must compare equal as text although its
    // bytes differ between the files.
    const QString now = Output("new.csv", Site::One, {c, a, listMoved}, OutputEncoding::Utf8);
    const QString report = dir_.filePath("changes.csv");

    ASSERT_EQ(Diff({old, now, "--out", report}), 0) << output_.err.toStdString();
    EXPECT_EQ(output_.out, "新規 1件・変更 1件・掲載終了 1件: " + report + "\n");
    // In NEW's encoding unless told; the same line format as a run's report.
    const QByteArray bytes = ReadFile(report);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The three bytes of the byte order mark are cut off first, so that the header line starts
    // with its quote. Four lines are the header and one line for each of the three differences.
    const QList<QByteArray> lines = CsvLines(bytes.mid(3));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("\"区分\",\"エリア\",\"変更項目\",\"会社コード\","));
    EXPECT_EQ(QString::fromUtf8(lines[1]), "\"新規\",\"\",\"\"," + FormatSite2Record(c));
    EXPECT_EQ(QString::fromUtf8(lines[2]),
              "\"変更\",\"\",\"住所\"," + FormatSite2Record(listMoved));
    EXPECT_EQ(QString::fromUtf8(lines[3]), "\"掲載終了\",\"\",\"\"," + FormatSite2Record(b));

    // Told the encoding; the same files give the same lines.
    ASSERT_EQ(Diff({old, now, "--out", report, "--encoding", "cp932"}), 0);
    EXPECT_EQ(CsvLines(ReadFile(report)).size(), 4);
    EXPECT_FALSE(ReadFile(report).startsWith("\xEF\xBB\xBF"));

    // Nothing changed: the header alone.
    ASSERT_EQ(Diff({old, old, "--out", report}), 0);
    EXPECT_EQ(CsvLines(ReadFile(report)).size(), 1);
    EXPECT_TRUE(output_.out.startsWith("新規 0件・変更 0件・掲載終了 0件"));
}

TEST_F(DiffTest, FilesThatAreNotOutputsOfOneSiteAreRefused) {
    const QString one = Output("one.csv", Site::One, {Agency("101", "甲")});
    const QString two = Output("two.csv", Site::Two, {Agency("101", "甲")});
    // A well-formed CSV file with the header of a gap list. It has to be refused for its columns,
    // since nothing is wrong with its format.
    const QString gaps = dir_.filePath("out_未取得.csv");
    {
        CsvOutput out;
        ASSERT_TRUE(out.Create(gaps));
        out.WriteCsvLine(FormatCsvValues({"エリア", "種類", "URL", "理由"}));
    }
    const QString report = dir_.filePath("changes.csv");
    struct Case {
        QStringList args;
        QString says;
    };
    // In the fourth case the files are also of different sites, yet the message expected is the
    // one about --out. None of the cases may create the report, so one path serves them all and
    // its absence is checked after each.
    const Case cases[] = {
        {{one, two, "--out", report}, "サイトの異なるファイルです"},
        {{one, gaps, "--out", report}, gaps},
        {{dir_.filePath("missing.csv"), one, "--out", report}, "missing.csv"},
        {{one, two, "--out", one}, "--out が比べるファイルの一つです"},
        {{one, "--out", report}, "NEW.csv が必要です"},
        {{one, one, "--out", report, "--encoding", "sjis"}, "--encoding は cp932 か utf-8 です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(Diff(c.args), kExitUsage);
        EXPECT_TRUE(output_.err.contains(c.says)) << output_.err.toStdString();
        EXPECT_FALSE(QFile::exists(report));
    }
}

// The report is compared with both files compared, links followed: one of them is refused
// naming both; a report place that is no regular file cannot be written. Nothing is touched.
TEST_F(DiffTest, RefusesAReportThatIsAnInputOrNoRegularFile) {
    const QString old = Output("old.csv", Site::One, {Agency("101", "甲")});
    const QString now = Output("new.csv", Site::One, {Agency("102", "乙")});
    const auto native = [this](const char* name) { return QFile::encodeName(dir_.filePath(name)); };
    {
        QFile victim(dir_.filePath("victim.txt"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("someone else's file\n");
    }
    ASSERT_EQ(::symlink(native("old.csv").constData(), native("to-old.csv").constData()), 0);
    // A hard link has no target to follow: both names are equal entries for one file. Comparing
    // resolved paths would miss it, so the files themselves have to be compared.
    ASSERT_EQ(::link(native("new.csv").constData(), native("hard-new.csv").constData()), 0);
    // The link points to its own folder, so here/new.csv and new.csv are two paths to one file,
    // though the last part of the path is no link.
    ASSERT_EQ(::symlink(".", native("here").constData()), 0);
    ASSERT_EQ(::symlink(native("victim.txt").constData(), native("to-victim.csv").constData()), 0);
    ASSERT_EQ(::mkfifo(native("fifo.csv").constData(), 0600), 0);
    // Hidden would show a temporary file whose name starts with a dot, and System is what makes Qt
    // list a FIFO. The listing is taken after all links are made and must be the same after each
    // refusal.
    const auto entries = [this] {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    const QByteArray oldBytes = ReadFile(old);
    const QByteArray newBytes = ReadFile(now);
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QStringList says;
    } cases[] = {
        {"a link to OLD",
         {old, now, "--out", dir_.filePath("to-old.csv")},
         kExitUsage,
         {"--out が比べるファイルの一つです", dir_.filePath("to-old.csv"), old}},
        {"a hard link to NEW",
         {old, now, "--out", dir_.filePath("hard-new.csv")},
         kExitUsage,
         {dir_.filePath("hard-new.csv"), now}},
        {"NEW through a linked folder",
         {old, dir_.filePath("here/new.csv"), "--out", now},
         kExitUsage,
         {now, dir_.filePath("here/new.csv")}},
        {"a FIFO",
         {old, now, "--out", dir_.filePath("fifo.csv")},
         kExitOutputFailed,
         {dir_.filePath("fifo.csv"), "通常のファイルではなくFIFOです"}},
        {"a link elsewhere",
         {old, now, "--out", dir_.filePath("to-victim.csv")},
         kExitOutputFailed,
         {dir_.filePath("to-victim.csv"), "シンボリックリンク"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Diff(c.args), c.exitCode) << output_.err.toStdString();
        for (const QString& piece : c.says)
            EXPECT_TRUE(output_.err.contains(piece)) << output_.err.toStdString();
        EXPECT_TRUE(output_.out.isEmpty());
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(ReadFile(old), oldBytes);
        EXPECT_EQ(ReadFile(now), newBytes);
        EXPECT_EQ(ReadFile(dir_.filePath("victim.txt")), "someone else's file\n");
        // The listing compares names only and would not notice a FIFO replaced by a regular file
        // of the same name. lstat() looks at the entry itself without opening it, which could
        // block.
        struct stat st {};
        ASSERT_EQ(::lstat(native("fifo.csv").constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

// A report that cannot be written whole (the disk fills up) is no report: the earlier one stays
// as it was, and nothing else is left beside it.
TEST_F(DiffTest, AReportThatCannotBeWrittenLeavesTheEarlierOne) {
    // 64 KiB leave less than 33 bytes for each of the 2000 changed lines, too few for a whole
    // record, so the disk fills up while the report is written. The inputs are in dir_, outside
    // the small file system.
    testing::SmallFilesystem disk(64 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "needs root to mount a small file system";
    QList<AgencyRecord> before;
    QList<AgencyRecord> after;
    for (int i = 0; i < 2000; ++i) {
        before << Agency(QString::number(i), QStringLiteral("甲不動産%1").arg(i));
        after << Agency(QString::number(i), QStringLiteral("乙不動産%1").arg(i));
    }
    const QString old = Output("old.csv", Site::Two, before);
    const QString now = Output("new.csv", Site::Two, after);
    const QString report = disk.FilePath("changes.csv");
    {
        QFile earlier(report);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier report\r\n");
    }
    const QString folder = QFileInfo(report).path();
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    EXPECT_EQ(Diff({old, now, "--out", report}), kExitOutputFailed);
    EXPECT_TRUE(output_.err.contains(report)) << output_.err.toStdString();
    EXPECT_TRUE(output_.err.contains(qt_error_string(ENOSPC))) << output_.err.toStdString();
    EXPECT_TRUE(output_.out.isEmpty());
    // Neither a half-written report nor a temporary file may stay behind, and the earlier report
    // must keep its bytes, so it cannot be truncated before the new one is complete.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), entries);
    EXPECT_EQ(ReadFile(report), "the earlier report\r\n");
}

}  // namespace
}  // namespace orvel
