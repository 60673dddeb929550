// The agency register on a real SQLite file: schema, runs, comparison, recorded details, locks.
// One file, as the cases build on the same small registers.
#include "register/agency_register.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <thread>

#include "common/qstring_printer.h"
#include "register/recorded_detail_reader.h"
#include "register/register_fixture.h"
#include "support/file_bytes.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::With;

// One municipality crawl as a run hands it over.
TargetCrawl Crawl(int index, const QString& municipality, QList<AgencyRecord> records,
                  bool complete = true) {
    // A complete crawl gets no gaps and a cut one gets exactly 1, which
    // RunsNewestFirstWithTheirCounts later reads back from the stored run. The details list is not
    // set here; tests about detail pages fill it in afterwards.
    TargetCrawl c;
    c.index = index;
    c.municipality = municipality;
    c.area = QStringLiteral("東京都 - ") + municipality;
    c.complete = complete;
    c.gaps = complete ? 0 : 1;
    c.records = std::move(records);
    return c;
}

// Keeps the order of the changes, so a test that compares the result checks the order of the
// report as well as its content.
QList<ChangeKind> Kinds(const CrawlComparison& c) {
    QList<ChangeKind> kinds;
    for (const AgencyChange& change : c.changes) kinds << change.kind;
    return kinds;
}

// Gives each test its own temporary folder with one register file in it. Run and Base open that
// file through a new AgencyRegister every time, so what one call sees of an earlier one has gone
// through the disk and not through memory. Count goes round the class with plain SQL, to check
// what the tables really hold.
class AgencyRegisterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Nothing in this fixture makes the db folder, so the first Open has to create it along with
    // the file.
    QString DbPath() const { return dir_.filePath("db/agencies.db"); }

    // A whole run in its own register object, as separate program runs have.
    QList<CrawlComparison> Run(Site site, const QList<TargetCrawl>& crawls,
                               const QString& outcome = QStringLiteral("完了")) {
        // Local to the call, so the register is closed again when Run returns and the next Run or
        // Base starts from the file alone.
        AgencyRegister reg;
        QList<CrawlComparison> found;
        const Result<void> opened = reg.Open(DbPath());
        EXPECT_TRUE(opened) << opened.ErrorText().toStdString();
        // gtest's ASSERT macros return without a value and cannot be used in a function that
        // returns a list, so the failure is noted by EXPECT and the function left by hand.
        if (!opened) return found;
        const Result<qint64> id = reg.BeginRun(
            {site, QStringLiteral("東京都"), int(crawls.size()), QStringLiteral("out.csv")});
        EXPECT_TRUE(id);
        for (const TargetCrawl& crawl : crawls) {
            // A target that fails is reported and left out of the result. The list can then be
            // shorter than `crawls`, which is why some tests check its size before they index it.
            Result<CrawlComparison> c = reg.RecordTarget(crawl);
            EXPECT_TRUE(c) << c.ErrorText().toStdString();
            if (c) found << *c;
        }
        EXPECT_TRUE(reg.FinishRun(outcome));
        return found;
    }

    // Reads the records the next complete crawl would be compared with. A failed read gives an
    // empty list, but the EXPECT has failed the test by then, so it cannot pass for a municipality
    // without a base.
    QList<AgencyRecord> Base(Site site, const QString& municipality) {
        AgencyRegister reg;
        EXPECT_TRUE(reg.Open(DbPath()));
        Result<QList<AgencyRecord>> records = reg.BaseRecords(site, municipality);
        EXPECT_TRUE(records);
        return records ? *records : QList<AgencyRecord>();
    }

    // Runs a query that yields one number. The start value of -1 stays when the file does not open
    // or the query fails, and no expected count can equal it.
    qint64 Count(const QString& sql) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        qint64 n = -1;
        {
            db.setDatabaseName(DbPath());
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) n = q.value(0).toLongLong();
        }
        // Qt wants no query and no handle left on a connection when it is removed. The query ended
        // with the inner scope, and assigning an empty QSqlDatabase lets go of the last handle;
        // only then can the name be removed and used again by the next call.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("inspect");
        return n;
    }

    QTemporaryDir dir_;
    const AgencyRecord a_ = Agency("101", "甲不動産");
    const AgencyRecord b_ = Agency("102", "乙不動産");
    const AgencyRecord c_ = Agency("103", "丙不動産");
    // The dash stands where a code would be, so this record is recognised by its name and licence.
    // Tests may change its address and still expect the same agency, but not its name or licence.
    const AgencyRecord list_ = Agency("－", "丸三不動産", "東京都知事(2)第7号");
};

// A municipality without an earlier complete crawl has nothing to be compared with, so its
// agencies are not reported as added. From the second run on, each crawl is compared with the base
// of the same site and municipality.
TEST_F(AgencyRegisterTest, TheFirstRunReportsNothingAndTheNextOnesWhatChanged) {
    const QList<CrawlComparison> first =
        Run(Site::One, {Crawl(0, "13101", {a_, b_, list_}), Crawl(1, "13102", {c_})});
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first[0].changes.isEmpty());
    EXPECT_TRUE(first[1].changes.isEmpty());

    // Unchanged: nothing. The other site's register of the same municipality is its own.
    EXPECT_TRUE(Run(Site::One, {Crawl(0, "13101", {a_, b_, list_})})[0].changes.isEmpty());
    EXPECT_TRUE(Run(Site::Two, {Crawl(0, "13101", {c_})})[0].changes.isEmpty());

    // Against the base a, b, list this makes one change of each sort: d is new, b has another
    // telephone, the list record another address, and a is missing.
    const AgencyRecord d = Agency("104", "丁不動産");
    const AgencyRecord bPhone = With(b_, 6, "03-2222-2222");
    const AgencyRecord listMoved = With(list_, 5, "東京都千代田区3-3");
    const QList<CrawlComparison> third =
        Run(Site::One, {Crawl(0, "13101", {d, bPhone, listMoved}), Crawl(1, "13102", {c_})});
    ASSERT_EQ(third.size(), 2);
    // New and changed agencies come in the order of the new crawl, and those that are gone follow
    // at the end.
    EXPECT_EQ(Kinds(third[0]), (QList<ChangeKind>{ChangeKind::Added, ChangeKind::Changed,
                                                  ChangeKind::Changed, ChangeKind::Removed}));
    EXPECT_EQ(third[0].changes[0].record, d);
    EXPECT_EQ(third[0].changes[1].record, bPhone);
    EXPECT_EQ(third[0].changes[2].record, listMoved);
    // A removed agency is reported with the values from the base, as the new crawl has none for
    // it.
    EXPECT_EQ(third[0].changes[3].record, a_);
    EXPECT_TRUE(third[1].changes.isEmpty());
    EXPECT_EQ(Base(Site::One, "13101"), (QList<AgencyRecord>{d, bPhone, listMoved}));

    // Once a run has ended only the last complete crawl of a municipality keeps its agencies.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM agencies"), 3 + 1 + 1);
    // All four come from the third run: one added, two changed, one removed. The earlier runs
    // stored none, and unlike the agencies the changes are not thinned out when a run ends.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM changes"), 4);
}

// An incomplete crawl can prove that an agency is there, but not that one is gone. Taken as a
// base, it would make every agency it missed look new the next time.
TEST_F(AgencyRegisterTest, AnIncompleteCrawlTellsNewAndChangedButIsNoBase) {
    Run(Site::One, {Crawl(0, "13101", {a_, b_})});
    const AgencyRecord aMoved = With(a_, 5, "東京都港区1-1");
    // Cut short: b was not seen, which says nothing about b.
    const QList<CrawlComparison> cut = Run(Site::One, {Crawl(0, "13101", {aMoved, c_}, false)});
    // a has moved and c is new; b is missing without a Removed entry.
    EXPECT_EQ(Kinds(cut[0]), (QList<ChangeKind>{ChangeKind::Changed, ChangeKind::Added}));
    EXPECT_EQ(Base(Site::One, "13101"), (QList<AgencyRecord>{a_, b_}));

    // The next complete crawl is compared with the last complete one, not with the cut one.
    const QList<CrawlComparison> next = Run(Site::One, {Crawl(0, "13101", {aMoved, c_})});
    // The same two records as in the cut crawl, now complete: the move of a and the new c are told
    // a second time, as the base is still a and b, and b is now told as gone.
    EXPECT_EQ(Kinds(next[0]),
              (QList<ChangeKind>{ChangeKind::Changed, ChangeKind::Added, ChangeKind::Removed}));

    // A first crawl that is cut short has nothing to compare with, and is no base either.
    EXPECT_TRUE(Run(Site::One, {Crawl(0, "13199", {a_}, false)})[0].changes.isEmpty());
    EXPECT_TRUE(Base(Site::One, "13199").isEmpty());
}

// Follows one run that stops halfway, another that finishes in between, and then the first one
// resumed to its end, and checks after each step which crawl is the base.
TEST_F(AgencyRegisterTest, OnlyTheCrawlsOfARunThatFinishedAreABase) {
    const AgencyRecord d = Agency("104", "丁不動産");
    Run(Site::One, {Crawl(0, "13101", {a_, b_}), Crawl(1, "13103", {c_})});
    // Killed after two of its three targets reached the register; its report told b's end.
    qint64 killed = 0;
    {
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(DbPath()));
        // The id outlives the block, as a caller would keep it to resume the run. Leaving the
        // block without FinishRun is what stands for the kill.
        killed = *reg.BeginRun({Site::One, "東京都", 3, "out.csv"});
        const Result<CrawlComparison> gone = reg.RecordTarget(Crawl(0, "13101", {a_}));
        ASSERT_TRUE(gone);
        EXPECT_EQ(Kinds(*gone), QList<ChangeKind>{ChangeKind::Removed});
        ASSERT_TRUE(reg.RecordTarget(Crawl(1, "13103", {c_, d})));
    }
    // Both targets of the killed run were complete crawls, yet the bases are still those of the
    // first run: a crawl counts only once its run has finished.
    EXPECT_EQ(Base(Site::One, "13101"), (QList<AgencyRecord>{a_, b_}));
    EXPECT_EQ(Base(Site::One, "13103"), QList<AgencyRecord>{c_});

    // A fresh run is compared with the finished one, so b's end is told again.
    const QList<CrawlComparison> fresh = Run(Site::One, {Crawl(0, "13101", {a_, c_})});
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(Kinds(fresh[0]), (QList<ChangeKind>{ChangeKind::Added, ChangeKind::Removed}));
    EXPECT_EQ(fresh[0].changes[1].record, b_);

    // Resumed to its end, the killed run's crawls are bases, where no newer one is.
    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(DbPath()));
    // The last argument is the number of targets the caller knows to be done. Targets 0 and 1 are,
    // so the run goes on with index 2.
    ASSERT_TRUE(reg.ContinueRun(killed, Site::One, 2));
    ASSERT_TRUE(reg.RecordTarget(Crawl(2, "13105", {d})));
    // Resuming alone changes no base; the killed run's crawl of 13103 takes over only after
    // FinishRun below.
    EXPECT_EQ(*reg.BaseRecords(Site::One, "13103"), QList<AgencyRecord>{c_});
    ASSERT_TRUE(reg.FinishRun("完了"));
    EXPECT_EQ(*reg.BaseRecords(Site::One, "13103"), (QList<AgencyRecord>{c_, d}));
    // The resumed run finished last, but its crawl of 13101, which held only a, was recorded
    // before the fresh run's. The newer crawl stays the base, so the order of the crawls decides
    // and not the order in which runs end.
    EXPECT_EQ(*reg.BaseRecords(Site::One, "13101"), (QList<AgencyRecord>{a_, c_}));
}

// The register and its caller note progress separately, so a kill between the two leaves the
// register one target ahead. Recording that target again must replace the first record of it: the
// comparison comes out the same and the totals do not grow.
TEST_F(AgencyRegisterTest, AResumedRunRecordsAgainWhatItsCallerHadNoWordOf) {
    Run(Site::One, {Crawl(0, "13101", {a_, b_}), Crawl(1, "13102", {c_})});
    const AgencyRecord d = Agency("104", "丁不動産");
    qint64 id = 0;
    QList<CrawlComparison> before;
    {
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(DbPath()));
        id = *reg.BeginRun({Site::One, "東京都", 2, "out.csv"});
        ASSERT_TRUE(reg.RecordTarget(Crawl(0, "13101", {a_, d})));
        // Killed after the second target reached the register, before the caller noted it.
        before << *reg.RecordTarget(Crawl(1, "13102", {d}));
    }
    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(DbPath()));
    // Only one target is known to the caller, though the register already holds two. The second is
    // therefore recorded anew below.
    ASSERT_TRUE(reg.ContinueRun(id, Site::One, 1));
    const Result<CrawlComparison> again = reg.RecordTarget(Crawl(1, "13102", {d}));
    ASSERT_TRUE(again);
    // Compared with the same base as the first time, counted once.
    EXPECT_EQ(again->changes, before[0].changes);
    EXPECT_EQ(Kinds(*again), (QList<ChangeKind>{ChangeKind::Added, ChangeKind::Removed}));
    ASSERT_TRUE(reg.FinishRun("完了"));
    // The run can still be read through the same object after FinishRun, with its final totals and
    // outcome.
    const Result<RegisterRun> run = reg.CurrentRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->targetsDone, 2);
    EXPECT_EQ(run->targetsCompared, 2);
    // Two records in 13101 (a, d) and one in 13102 (d). Had the repeated target been counted
    // twice, this would be 4.
    EXPECT_EQ(run->records, 3);
    // d is new in each of the two municipalities, and b and c are the two that are gone.
    EXPECT_EQ(run->added, 2);
    EXPECT_EQ(run->removed, 2);
    EXPECT_EQ(run->outcome, "完了");

    // Another site's run, or one that is not there, cannot be continued.
    EXPECT_FALSE(reg.ContinueRun(id, Site::Two, 0));
    // An id beyond the last run is refused and does not start a new run under that number.
    EXPECT_FALSE(reg.ContinueRun(id + 100, Site::One, 0));
}

// Three runs that differ in site, outcome and completeness, so each index in the list can be told
// from the others.
TEST_F(AgencyRegisterTest, RunsNewestFirstWithTheirCounts) {
    Run(Site::One, {Crawl(0, "13101", {a_, b_})}, "完了");
    Run(Site::Two, {Crawl(0, "13101", {a_})}, "キャンセル");
    Run(Site::One, {Crawl(0, "13101", {a_, c_}, false)}, "未取得あり");
    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(DbPath()));
    // No site means the runs of both sites, and -1 means no limit on their number.
    const Result<QList<RegisterRun>> all = reg.Runs(std::nullopt, -1);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ((*all)[0].outcome, "未取得あり");
    EXPECT_EQ((*all)[0].records, 2);
    EXPECT_EQ((*all)[0].gaps, 1);
    // Compared with a and b, the cut crawl of a and c counts c as new. b is missing as well, but
    // the crawl was incomplete, so the removed count stays 0.
    EXPECT_EQ((*all)[0].added, 1);
    EXPECT_EQ((*all)[0].removed, 0);
    EXPECT_EQ((*all)[1].site, Site::Two);
    EXPECT_EQ((*all)[2].areas, "東京都");
    EXPECT_TRUE((*all)[2].started.isValid());
    EXPECT_TRUE((*all)[2].finished.isValid());
    // With a site and a limit of 1 the newest run of that site comes back; the older one of the
    // same site is cut off by the limit.
    const Result<QList<RegisterRun>> site1 = reg.Runs(Site::One, 1);
    ASSERT_TRUE(site1);
    ASSERT_EQ(site1->size(), 1);
    EXPECT_EQ((*site1)[0].outcome, "未取得あり");
}

// The QFile is closed when the function ends, so the bytes are on disk before the caller goes on.
// Empty bytes still make a file, of length 0.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Runs `statements` on the SQLite file at `path` through a connection of its own.
void Sql(const QString& path, const QStringList& statements) {
    // The connection has its own name, so it can be open beside those of the register. As in
    // Count, the query must be gone before the connection is removed.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sql");
    {
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& sql : statements) ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("sql");
}

// Each case makes a file that must not be taken for a register, then opens it for recording and
// for reading. Both have to fail with the right reason and the path in the message, and the file
// must keep its bytes, since it may be another program's data.
TEST_F(AgencyRegisterTest, AFileThatIsNoRegisterOfOursIsRefusedAndLeftAlone) {
    struct Case {
        // Shown in the trace and also used as the file name, so it must differ between cases and
        // be valid in a path.
        const char* name;
        std::function<void(const QString&)> make;
        const char* reason;
    };
    // Returns a function that makes a database with a table the register does not know and then
    // runs the further statements. `more` is captured by value, because the function is called
    // long after this call has returned.
    const auto foreign = [](const QStringList& more) {
        return [more](const QString& path) {
            Sql(path, QStringList{"CREATE TABLE T01_AREA (AreaCode INTEGER)"} + more);
        };
    };
    const Case cases[] = {
        {"damaged", [](const QString& path) { WriteFile(path, QByteArray(8192, 'x')); },
         "登録簿を読めません"},
        {"another database", foreign({}), "登録簿ではないデータベースです"},
        // Numbered as a register of ours would be; its tables tell otherwise.
        {"another database of version 1", foreign({"PRAGMA user_version = 1"}),
         "登録簿ではないデータベースです"},
        {"another database of version 2", foreign({"PRAGMA user_version = 2"}),
         "登録簿ではないデータベースです"},
        {"tables of our names with other columns",
         foreign({"CREATE TABLE runs (id INTEGER PRIMARY KEY, name TEXT)",
                  "CREATE TABLE crawls (id INTEGER)", "CREATE TABLE agencies (id INTEGER)",
                  "CREATE TABLE changes (id INTEGER)", "PRAGMA user_version = 2"}),
         "登録簿ではないデータベースです"},
        // As another program left it, killed while it had it open: what it wrote last is still
        // in its log, which a connection that may write would write back when closing.
        {"another program's database in WAL, its log not written back",
         [](const QString& path) {
             // The database is built under another name and copied while this connection is still
             // open. Closing the last connection would write the log back into the file and delete
             // it, and the case would be lost.
             QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "wal");
             {
                 db.setDatabaseName(path + ".open");
                 ASSERT_TRUE(db.open());
                 QSqlQuery q(db);
                 // Turning off the automatic checkpoint keeps the table, its row and the version
                 // number in the log, so the main file does not hold them yet.
                 for (const char* sql :
                      {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                       "CREATE TABLE T01_AREA (AreaCode INTEGER)",
                       "INSERT INTO T01_AREA VALUES (1)", "PRAGMA user_version = 2"})
                     ASSERT_TRUE(q.exec(sql)) << sql;
                 ASSERT_TRUE(QFile::copy(path + ".open", path));
                 // SQLite looks for the log under the database's name with -wal added, so the copy
                 // needs that name to be seen as part of it.
                 ASSERT_TRUE(QFile::copy(path + ".open-wal", path + "-wal"));
             }
             db = QSqlDatabase();
             QSqlDatabase::removeDatabase("wal");
         },
         "登録簿ではないデータベースです"},
        {"newer",
         [](const QString& path) {
             // A real register in all but its number: 7 is above the version 2 that Open writes.
             // The tables are right, so the version alone must be the reason for the refusal.
             AgencyRegister reg;
             ASSERT_TRUE(reg.Open(path));
             reg.Close();
             Sql(path, {"PRAGMA user_version = 7"});
         },
         "新しい版の形式です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QString::fromUtf8(c.name) + ".db");
        c.make(path);
        const QByteArray bytes = testing::ReadFile(path);
        // An empty file would be accepted as a new register, so a case that failed to write
        // anything must stop here.
        ASSERT_FALSE(bytes.isEmpty());
        for (const bool write : {true, false}) {
            SCOPED_TRACE(write ? "to record" : "to read");
            AgencyRegister reg;
            const Result<void> opened = write ? reg.Open(path) : reg.OpenToRead(path);
            ASSERT_FALSE(opened);
            EXPECT_TRUE(opened.ErrorText().contains(QString::fromUtf8(c.reason)))
                << opened.ErrorText().toStdString();
            EXPECT_TRUE(opened.ErrorText().contains(path));
            EXPECT_FALSE(reg.IsOpen());
            // A register whose opening failed must refuse to begin a run, and not write to the
            // file after all.
            EXPECT_FALSE(reg.BeginRun({Site::One, "東京都", 1, "out.csv"}));
            EXPECT_EQ(testing::ReadFile(path), bytes);
        }
        // The reader has no way to report an error here; for a file that is no register it finds
        // nothing and leaves the bytes as they are.
        EXPECT_TRUE(RecordedDetailReader(path).Of("13101").isEmpty());
        EXPECT_EQ(testing::ReadFile(path), bytes);
    }
}

// What a reader made on a thread of its own finds of `municipality`, as the crawl's thread
// reads while the main thread records.
QHash<QString, RecordedDetail> ReadOnAnotherThread(const QString& path,
                                                   const QString& municipality) {
    QHash<QString, RecordedDetail> found;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Made, used and destroyed on the new thread, because a Qt database connection may only be
        // used by the thread that created it.
        RecordedDetailReader reader(path);
        found = reader.Of(municipality);
    }));
    thread->start();
    // `found` is filled by the other thread through a reference. Waiting makes it complete before
    // it is returned, and a QThread must not be destroyed while it runs.
    thread->wait();
    return found;
}

// Every step records another fingerprint, so the one that comes back tells which crawl the reader
// took its details from.
TEST_F(AgencyRegisterTest, DetailPagesOfTheLastCompleteCrawlAreKeptForARefresh) {
    // The quarter of a second is there to show that fetch times keep their milliseconds in the
    // file.
    const QDateTime first = QDateTime::fromString("2026-11-01T09:00:00.250Z", Qt::ISODateWithMs);
    const QDateTime later = first.addDays(20);
    // The details stand beside the records by index, with an empty entry where no page was read.
    const auto crawl = [](int index, QList<AgencyRecord> records,
                          QList<std::optional<DetailRead>> details, bool complete = true) {
        TargetCrawl c = Crawl(index, "13101", std::move(records), complete);
        c.details = std::move(details);
        return c;
    };
    // a read from its page; b's page did not come; the list record has none.
    Run(Site::One, {crawl(0, {a_, b_, list_}, {DetailRead{"aaaa", first, false}, {}, {}})});
    QHash<QString, RecordedDetail> found = ReadOnAnotherThread(DbPath(), "13101");
    // Only the record with a detail page is returned; b and the list record are in the base too,
    // but have no entry.
    ASSERT_EQ(found.keys(), QList<QString>{"101"});
    EXPECT_EQ(found["101"].fingerprint, "aaaa");
    EXPECT_EQ(found["101"].fetched, first);
    EXPECT_EQ(found["101"].values, a_);

    // A crawl cut short is no base; a complete one is, a line taken over keeping its time; a
    // site-2 crawl of the same code is not site 1's.
    Run(Site::One, {crawl(0, {a_}, {DetailRead{"bbbb", later, false}}, false)});
    EXPECT_EQ(ReadOnAnotherThread(DbPath(), "13101")["101"].fingerprint, "aaaa");
    Run(Site::Two, {crawl(0, {c_}, {DetailRead{"cccc", later, false}})});
    Run(Site::One,
        {crawl(0, {a_, b_}, {DetailRead{"aaaa", first, true}, DetailRead{"dddd", later, false}})});
    found = ReadOnAnotherThread(DbPath(), "13101");
    ASSERT_EQ(found.size(), 2);
    // The line was taken over, so it keeps the time its page was really fetched and not that of
    // the newer crawl.
    EXPECT_EQ(found["101"].fetched, first);
    EXPECT_EQ(found["102"].fingerprint, "dddd");
    EXPECT_EQ(found["102"].fetched, later);
    EXPECT_TRUE(ReadOnAnotherThread(DbPath(), "13102").isEmpty());
    // Nor is a crawl of a run that never finished.
    {
        AgencyRegister killed;
        ASSERT_TRUE(killed.Open(DbPath()));
        ASSERT_TRUE(killed.BeginRun({Site::One, "東京都", 1, "out.csv"}));
        ASSERT_TRUE(killed.RecordTarget(crawl(0, {a_}, {DetailRead{"eeee", later, false}})));
    }
    EXPECT_EQ(ReadOnAnotherThread(DbPath(), "13101")["101"].fingerprint, "aaaa");
    EXPECT_TRUE(ReadOnAnotherThread(dir_.filePath("missing.db"), "13101").isEmpty());
    // Looking for details in a file that is not there must not create one, as SQLite does by
    // default when it opens a missing file.
    EXPECT_FALSE(QFile::exists(dir_.filePath("missing.db")));

    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(DbPath()));
    const Result<bool> any = reg.HasRecordedDetails(Site::One);
    ASSERT_TRUE(any);
    EXPECT_TRUE(*any);
}

// Takes a current register back to version 1, reads it without changing it, then opens it for
// recording, which raises it to version 2. The records must come through as a usable base.
TEST_F(AgencyRegisterTest, AFileOfTheFirstVersionIsBroughtUpToDateWithItsRecords) {
    Run(Site::One, {Crawl(0, "13101", {a_, b_})});
    {
        // As the first version made it: no column for the detail pages.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "downgrade");
        db.setDatabaseName(DbPath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* sql :
             {"ALTER TABLE agencies DROP COLUMN fingerprint",
              "ALTER TABLE agencies DROP COLUMN fetched", "PRAGMA user_version = 1"})
            ASSERT_TRUE(q.exec(sql)) << sql;
        // The query and the handle live until the end of this block, so the file is let go here
        // and the connection removed after it.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("downgrade");

    // Read, it stays as it is; the reader finds no detail page in it.
    const QByteArray v1 = testing::ReadFile(DbPath());
    {
        AgencyRegister reader;
        const Result<void> opened = reader.OpenToRead(DbPath());
        ASSERT_TRUE(opened) << opened.ErrorText().toStdString();
        const Result<QList<RegisterRun>> runs = reader.Runs(std::nullopt, -1);
        ASSERT_TRUE(runs) << runs.ErrorText().toStdString();
        EXPECT_EQ(runs->size(), 1);
        EXPECT_EQ(*reader.BaseRecords(Site::One, "13101"), (QList<AgencyRecord>{a_, b_}));
        // Without the columns the answer is a plain no and not an error, so callers need not know
        // the version.
        EXPECT_FALSE(*reader.HasRecordedDetails(Site::One));
        // A register opened to read refuses to begin a run, even on a file it can read.
        EXPECT_FALSE(reader.BeginRun({Site::One, "東京都", 1, "out.csv"}));
    }
    EXPECT_TRUE(ReadOnAnotherThread(DbPath(), "13101").isEmpty());
    EXPECT_EQ(testing::ReadFile(DbPath()), v1);

    AgencyRegister reg;
    const Result<void> opened = reg.Open(DbPath());
    ASSERT_TRUE(opened) << opened.ErrorText().toStdString();
    // Opening to record is what brings the file up to date; the read-only opening above left it at
    // 1.
    EXPECT_EQ(Count("SELECT user_version FROM pragma_user_version"), 2);
    const Result<bool> any = reg.HasRecordedDetails(Site::One);
    ASSERT_TRUE(any);
    EXPECT_FALSE(*any);
    reg.Close();
    EXPECT_EQ(Base(Site::One, "13101"), (QList<AgencyRecord>{a_, b_}));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TargetCrawl next = Crawl(0, "13101", {a_, b_});
    // One entry for two records: b has no detail page, so only 101 is found at the end.
    next.details = {DetailRead{"aaaa", now, false}};
    const QList<CrawlComparison> found = Run(Site::One, {next});
    ASSERT_EQ(found.size(), 1);
    // The same two agencies as before the upgrade give no change, so the old records served as the
    // base.
    EXPECT_TRUE(found[0].changes.isEmpty());
    EXPECT_EQ(ReadOnAnotherThread(DbPath(), "13101").keys(), QList<QString>{"101"});
}

// An empty file holds no data that could be lost. To read there is nothing in it, so that is
// refused, while recording may build the register in it.
TEST_F(AgencyRegisterTest, AnEmptyFileIsNoRegisterToReadButOneToRecordIn) {
    const QString path = dir_.filePath("agencies.db");
    WriteFile(path, {});
    AgencyRegister reader;
    const Result<void> read = reader.OpenToRead(path);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.ErrorText().contains(path)) << read.ErrorText().toStdString();
    // The failed reading must not have written a schema or a header into the file.
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(RecordedDetailReader(path).Of("13101").isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_FALSE(reader.OpenToRead(dir_.filePath("missing.db")));
    EXPECT_FALSE(QFile::exists(dir_.filePath("missing.db")));

    AgencyRegister reg;
    ASSERT_TRUE(reg.Open(path));
    EXPECT_TRUE(reg.BeginRun({Site::One, "東京都", 1, "out.csv"}));
}

// Two threads write to one file through registers of their own, as two programs would. SQLite lets
// one writer in at a time, so each has to wait for the other's lock and no target may fail because
// of it.
TEST_F(AgencyRegisterTest, TwoRunsWritingAtOnceBothGetEverythingIn) {
    constexpr int kTargets = 150;
    constexpr int kPerTarget = 20;
    // Makes the file and its tables first, so the threads compete over recording and not over
    // creating the schema. The temporary register is gone at the end of the statement.
    ASSERT_TRUE(AgencyRegister().Open(DbPath()));
    // Errors go out through a string that belongs to one thread alone and is read after the join.
    // An empty string means success and also keeps the loop going.
    const auto run = [&](Site site, QString* error) {
        AgencyRegister reg;
        if (Result<void> opened = reg.Open(DbPath()); !opened) {
            *error = opened.ErrorText();
            return;
        }
        if (!reg.BeginRun({site, "全国", kTargets, "out.csv"})) {
            *error = "begin";
            return;
        }
        for (int t = 0; t < kTargets && error->isEmpty(); ++t) {
            QList<AgencyRecord> records;
            // Codes are unique across a run as long as a target has at most 1000 records: target 2
            // gets 2000 to 2019.
            for (int i = 0; i < kPerTarget; ++i)
                records << Agency(QString::number(t * 1000 + i), "不動産");
            if (Result<CrawlComparison> c =
                    reg.RecordTarget(Crawl(t, QString::number(10000 + t), records));
                !c)
                *error = c.ErrorText();
        }
        if (error->isEmpty() && !reg.FinishRun("完了")) *error = "finish";
    };
    QString error1;
    QString error2;
    std::thread one(run, Site::One, &error1);
    std::thread two(run, Site::Two, &error2);
    // Both threads must have ended before the error strings are read and the rows counted.
    one.join();
    two.join();
    EXPECT_TRUE(error1.isEmpty()) << error1.toStdString();
    EXPECT_TRUE(error2.isEmpty()) << error2.toStdString();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM crawls"), 2 * kTargets);
    // 2 × 150 × 20 = 6000 rows. Both sites use the municipalities 10000 to 10149, each crawled
    // once per site, so nothing is replaced when the runs end; a smaller number would mean lost
    // writes or sites mixed up.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM agencies"), 2 * kTargets * kPerTarget);
}

}  // namespace
}  // namespace orvel
