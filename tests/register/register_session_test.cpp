/*
 * Runs register sessions against databases in temporary folders and checks what a later run
 * reports as added, changed or removed. Data goes from Begin through the records of a target,
 * closed by TargetDone, to Finish; a first run lays down the base and a second is compared with
 * it. A kill is played by letting a session go out of scope without Finish. Other cases lock the
 * database through a second SQLite connection or put a damaged file in its place, and expect the
 * session to say why it failed.
 */
#include "register/register_session.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "common/qstring_printer.h"
#include "register/register_fixture.h"
#include "support/file_bytes.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::ReadFile;
using testing::With;

struct Target {
    QString municipality;
    QString area;
    QList<AgencyRecord> records;
};

class RegisterSessionTest : public ::testing::Test {
  protected:
    // One register and one output folder per "machine".
    struct Place {
        QTemporaryDir dir;
        QString Register() const { return dir.filePath("agencies.db"); }
        QString Output() const { return dir.filePath("out.csv"); }
    };

    static NewRun Run(const Place& place, int targets) {
        return {Site::One, QStringLiteral("東京都"), targets, place.Output()};
    }

    // The records go in before TargetDone, which closes the target: that an agency is gone can be
    // told only once the target's last record is in.
    static void Feed(RegisterSession& s, int index, const Target& t) {
        for (const AgencyRecord& r : t.records) s.AddRecord({r, std::nullopt});
        s.TargetDone(index, t.municipality, t.area, true, 0);
    }

    static void WholeRun(const Place& place, const QList<Target>& targets, RegisterSession& s) {
        s.Begin(place.Register(), Run(place, int(targets.size())), OutputEncoding::Cp932);
        for (int i = 0; i < targets.size(); ++i) Feed(s, i, targets[i]);
        s.Finish(QStringLiteral("完了"));
    }

    // These records come before the two lists, as members are initialised in order of declaration
    // and the lists copy them.
    const AgencyRecord a_ = Agency("101", "甲不動産");
    const AgencyRecord b_ = Agency("102", "乙不動産");
    const AgencyRecord c_ = Agency("103", "丙不動産");
    const AgencyRecord list_ = Agency("－", "丸三不動産");
    const QList<Target> before_ = {{"13101", "東京都 - 千代田区", {a_, b_}},
                                   {"13102", "東京都 - 中央区", {c_, list_}}};
    // Against before_: agency 101 has a new phone, 102 is gone, 104 is new, 103 is unchanged and
    // the record without a code has a new address. That makes 1 added, 2 changed and 1 removed;
    // the first target alone makes 1 of each.
    const QList<Target> after_ = {
        {"13101", "東京都 - 千代田区", {With(a_, 6, "03-1"), Agency("104", "丁")}},
        {"13102", "東京都 - 中央区", {c_, With(list_, 5, "中央区2-2")}}};
};

TEST_F(RegisterSessionTest, AKilledAndResumedRunGivesTheSameReportAndRegister) {
    Place whole;
    {
        RegisterSession first;
        WholeRun(whole, before_, first);
        EXPECT_FALSE(first.Failed()) << first.Failure().toStdString();
        // With nothing earlier to compare with, a first run counts no compared target and makes no
        // report.
        EXPECT_EQ(first.TargetsCompared(), 0);
        EXPECT_FALSE(QFile::exists(first.ReportPath()));
    }
    RegisterSession second;
    WholeRun(whole, after_, second);
    ASSERT_FALSE(second.Failed()) << second.Failure().toStdString();
    EXPECT_EQ(second.TargetsCompared(), 2);
    EXPECT_EQ(second.Added(), 1);
    EXPECT_EQ(second.Changed(), 2);
    EXPECT_EQ(second.Removed(), 1);
    const QByteArray report = ReadFile(second.ReportPath());
    EXPECT_EQ(testing::CsvLines(report).size(), 1 + 4);

    // The same two runs, the second killed after its last target reached the register but
    // before the journal noted it, then resumed from the journal.
    Place killed;
    {
        RegisterSession first;
        WholeRun(killed, before_, first);
    }
    qint64 runId = 0;
    qint64 reportBytes = 0;
    {
        RegisterSession s;
        s.Begin(killed.Register(), Run(killed, 2), OutputEncoding::Cp932);
        Feed(s, 0, after_[0]);
        // Taken between the two targets, as a journal would have them after target 0: the resume
        // is given this state although the register already holds target 1.
        runId = s.RunId();
        reportBytes = s.ReportBytes();
        Feed(s, 1, after_[1]);
    }
    RegisterSession resumed;
    // Going on at target 1 with the older report length, the session meets a target it has
    // recorded before; the report must not carry its change twice.
    resumed.Continue(killed.Register(), runId, Site::One, 1, killed.Output(), reportBytes,
                     OutputEncoding::Cp932);
    Feed(resumed, 1, after_[1]);
    resumed.Finish(QStringLiteral("完了"));
    ASSERT_FALSE(resumed.Failed()) << resumed.Failure().toStdString();
    EXPECT_EQ(ReadFile(resumed.ReportPath()), report);
    EXPECT_EQ(resumed.Added(), 1);
    EXPECT_EQ(resumed.Changed(), 2);
    EXPECT_EQ(resumed.Removed(), 1);

    // Both registers hold the same.
    AgencyRegister x;
    AgencyRegister y;
    ASSERT_TRUE(x.Open(whole.Register()));
    ASSERT_TRUE(y.Open(killed.Register()));
    // BaseRecords is what a next run would be compared with, so equal bases mean that the kill
    // leaves no trace in later reports.
    for (const Target& t : after_)
        EXPECT_EQ(*x.BaseRecords(Site::One, t.municipality),
                  *y.BaseRecords(Site::One, t.municipality));
    const QList<RegisterRun> xs = *x.Runs(std::nullopt, -1);
    const QList<RegisterRun> ys = *y.Runs(std::nullopt, -1);
    ASSERT_EQ(xs.size(), ys.size());
    for (int i = 0; i < xs.size(); ++i) {
        EXPECT_EQ(xs[i].targetsDone, ys[i].targetsDone);
        EXPECT_EQ(xs[i].records, ys[i].records);
        EXPECT_EQ(xs[i].added + xs[i].changed + xs[i].removed,
                  ys[i].added + ys[i].changed + ys[i].removed);
        EXPECT_EQ(xs[i].outcome, ys[i].outcome);
    }
}

TEST_F(RegisterSessionTest, AFreshRunAfterAKilledOneReportsWhatTheKilledOneHadFound) {
    Place plain;
    {
        RegisterSession first;
        WholeRun(plain, before_, first);
    }
    RegisterSession second;
    WholeRun(plain, after_, second);
    const QByteArray report = ReadFile(second.ReportPath());

    // The second run is killed after its first target, which reported b's end; a fresh run on
    // the same output takes its report away, and must tell the same again.
    Place killed;
    {
        RegisterSession first;
        WholeRun(killed, before_, first);
    }
    {
        RegisterSession s;
        s.Begin(killed.Register(), Run(killed, 2), OutputEncoding::Cp932);
        Feed(s, 0, after_[0]);
        ASSERT_FALSE(s.Failed()) << s.Failure().toStdString();
        // 変更 a, 新規 104, 掲載終了 b.
        EXPECT_EQ(testing::CsvLines(ReadFile(s.ReportPath())).size(), 1 + 3);
    }
    RegisterSession fresh;
    // The killed run never finished, so the base is still the first run's and b's end is found
    // anew instead of being taken as known.
    WholeRun(killed, after_, fresh);
    ASSERT_FALSE(fresh.Failed()) << fresh.Failure().toStdString();
    EXPECT_EQ(fresh.Removed(), 1);
    EXPECT_EQ(ReadFile(fresh.ReportPath()), report);
}

// Another program's hold on the register: BEGIN EXCLUSIVE through a connection of its own.
class LockHolder {
  public:
    explicit LockHolder(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kName);
        db.setDatabaseName(path);
        // EXCLUSIVE takes the lock at once and not at the first write. Held() is false if either
        // step fails, so a test can tell that it has no lock.
        held_ = db.open() && QSqlQuery(db).exec("BEGIN EXCLUSIVE");
    }
    ~LockHolder() {
        Release();
        // The temporary handle is gone by the end of the statement; Qt wants no handle or query
        // left on a connection when it is removed. The false argument keeps a closed connection
        // from being opened.
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }
    bool Held() const { return held_; }
    void Release() {
        // held_ turns a second call into nothing: a stop check may call this again at each turn of
        // a wait, and the destructor calls it too.
        if (held_) QSqlQuery(QSqlDatabase::database(kName, false)).exec("ROLLBACK");
        held_ = false;
    }

  private:
    static constexpr const char* kName = "lock_holder";
    bool held_ = false;
};

TEST_F(RegisterSessionTest, AStopEndsTheWaitForARegisterAnotherProgramHolds) {
    enum Step { kBegin, kTarget, kFinish };
    const struct {
        const char* name;
        Step lockedAt;
        int stopAfterMs;  // since the lock was taken; 0: asked before (a cancel, then the end)
    } cases[] = {
        {"at the start", kBegin, 300},
        {"at a target", kTarget, 300},
        {"at the end", kFinish, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        {
            RegisterSession first;
            WholeRun(place, before_, first);
        }
        // Declared before the session, the lock and the timer outlive it, as the session's stop
        // check refers to both.
        std::optional<LockHolder> lock;
        QElapsedTimer since;
        RegisterSession s;
        // The lock is tested first because the timer runs only from the locked step on; before
        // that the answer is no and earlier steps go normally.
        s.SetStopCheck([&] { return lock && since.elapsed() >= c.stopAfterMs; });
        qint64 blockedMs = -1;
        const auto step = [&](Step at, const std::function<void()>& call) {
            if (at != c.lockedAt) return call();
            lock.emplace(place.Register());
            ASSERT_TRUE(lock->Held());
            since.start();
            call();
            blockedMs = since.elapsed();
        };
        step(kBegin, [&] { s.Begin(place.Register(), Run(place, 2), OutputEncoding::Cp932); });
        step(kTarget, [&] { Feed(s, 0, after_[0]); });
        Feed(s, 1, after_[1]);
        step(kFinish, [&] { s.Finish(QStringLiteral("完了")); });
        // Not the 30 s another program's lock is otherwise waited for.
        EXPECT_LT(blockedMs, 3000);
        ASSERT_TRUE(s.Failed());
        EXPECT_TRUE(s.Failure().contains(QStringLiteral("待つ間に停止が求められました")))
            << s.Failure().toStdString();
        EXPECT_TRUE(s.Failure().contains(place.Register())) << s.Failure().toStdString();
        lock.reset();

        // The run is not finished in the register, so the next one is compared with the first.
        AgencyRegister reg;
        ASSERT_TRUE(reg.OpenToRead(place.Register()));
        const QList<RegisterRun> runs = *reg.Runs(std::nullopt, -1);
        // A run locked out at Begin never got its row, leaving the first run alone; the later
        // cases have a second row, listed first and without an end time.
        ASSERT_EQ(runs.size(), c.lockedAt == kBegin ? 1 : 2);
        if (c.lockedAt != kBegin) {
            EXPECT_FALSE(runs.first().finished.isValid());
        }
        for (const Target& t : before_)
            EXPECT_EQ(*reg.BaseRecords(Site::One, t.municipality), t.records);
    }
}

TEST_F(RegisterSessionTest, AnotherProgramsShortHoldIsWaitedOut) {
    Place place;
    {
        RegisterSession first;
        WholeRun(place, before_, first);
    }
    // Held for longer than one step of the wait, then let go while the session waits.
    LockHolder lock(place.Register());
    ASSERT_TRUE(lock.Held());
    QElapsedTimer since;
    since.start();
    RegisterSession s;
    // The session asks this while it waits, on the same thread, so the lock is let go from within
    // the wait; false means that nobody asks it to stop.
    s.SetStopCheck([&] {
        if (since.elapsed() >= 700) lock.Release();
        return false;
    });
    WholeRun(place, after_, s);
    ASSERT_FALSE(s.Failed()) << s.Failure().toStdString();
    EXPECT_GE(since.elapsed(), 700);
    EXPECT_EQ(s.TargetsCompared(), 2);
    EXPECT_EQ(s.Removed(), 1);
}

TEST_F(RegisterSessionTest, ARegisterThatCannotBeUsedIsSaidAndTheRunGoesOn) {
    Place place;
    QFile damaged(place.Register());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // SQLite takes an empty file for a new database, so the file needs content that is no SQLite
    // header.
    damaged.write(QByteArray(4096, '\x7f'));
    damaged.close();
    RegisterSession s;
    WholeRun(place, after_, s);
    EXPECT_TRUE(s.Failed());
    EXPECT_TRUE(s.Failure().contains(place.Register())) << s.Failure().toStdString();
    EXPECT_EQ(s.TargetsCompared(), 0);
    EXPECT_FALSE(QFile::exists(s.ReportPath()));

    // A resume of a run the register never knew records nothing either.
    RegisterSession resumed;
    resumed.Continue(place.dir.filePath("fresh.db"), 0, Site::One, 1, place.Output(), 0,
                     OutputEncoding::Cp932);
    EXPECT_TRUE(resumed.Failed());
}

}  // namespace
}  // namespace orvel
