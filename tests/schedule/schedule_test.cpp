// Schedules: their names and rules, their settings files, the dated output names and the
// systemd units, which the real systemd-analyze checks.
#include "schedule/schedule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "run/run_journal.h"
#include "schedule/schedule_book.h"
#include "schedule/schedule_store.h"
#include "schedule/systemd_units.h"
#include "support/file_bytes.h"
#include "support/scoped_env.h"

namespace orvel {
namespace {

using testing::ReadText;
using testing::Touch;

// Checks a schedule on its way from settings to a started run: the rules it must meet, the
// calendar text and arguments derived from it, the dated output name, its settings and state
// files, and the systemd units written for it. The tests start from Weekly, which sets a name, one
// prefecture with two cities and an absolute folder. The rest keeps its defaults, which the
// expectations below read as site 1, code page 932 and Mondays at 07:00. Files go to a temporary
// folder, and systemd-analyze runs as a child process on the written units.
Schedule Weekly(const QString& name = QStringLiteral("tokyo")) {
    Schedule s;
    s.name = name;
    s.prefecture = QStringLiteral("東京都");
    s.cities = {QStringLiteral("千代田区"), QStringLiteral("中央区")};
    s.outDir = QStringLiteral("/srv/leads");
    return s;
}

TEST(ScheduleRules, NamesAndSettingsAreCheckedWithAReason) {
    for (const char* good : {"tokyo", "Tokyo-2", "a_b", "0"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(ValidScheduleName(QString::fromUtf8(good)));
    }
    // Unit and file names take the name as it is.
    for (const char* bad : {"", "東京", "a b", "a.b", "a/b", "../x", "a@b", "-\n"}) {
        // The last name ends in a newline, so a check that tolerates a line end after the final
        // character would let it through and break the unit file it is written into.
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ValidScheduleName(QString::fromUtf8(bad)));
    }

    // A row breaks one rule of an otherwise valid schedule. The expected text is a fragment of the
    // reason, enough to show that the right rule refused it and not another one.
    const struct {
        const char* name;
        std::function<void(Schedule&)> change;
        const char* says;
    } cases[] = {
        {"name", [](Schedule& s) { s.name = QStringLiteral("東京"); }, "英字・数字・-・_"},
        {"weekday 0", [](Schedule& s) { s.day = 0; }, "1（月曜）から 7（日曜）"},
        {"weekday 8", [](Schedule& s) { s.day = 8; }, "1（月曜）から 7（日曜）"},
        {"day 29",
         [](Schedule& s) {
             // The period has to change along with the day: 29 in a weekly schedule would be
             // refused with the weekday range instead. 28 is the last day that occurs in every
             // month, so a monthly run is never skipped.
             s.every = Every::Month;
             s.day = 29;
         },
         "1 から 28"},
        {"no areas",
         [](Schedule& s) {
             // Neither a prefecture with cities nor a list of prefectures is left. The row after
             // this one gives both, and the two get the same message, because exactly one of the
             // two ways of choosing areas has to be used.
             s.prefecture.clear();
             s.cities.clear();
         },
         "どちらか"},
        {"both modes", [](Schedule& s) { s.prefectures = {QStringLiteral("大阪府")}; }, "どちらか"},
        {"relative folder", [](Schedule& s) { s.outDir = QStringLiteral("leads"); }, "絶対パス"},
    };
    // The unchanged schedule passes, so a refusal in the loop comes from the row's change alone.
    EXPECT_TRUE(CheckSchedule(Weekly()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule s = Weekly();
        // The change goes to a fresh copy, so one row's broken field does not carry over into the
        // next.
        c.change(s);
        const Result<void> checked = CheckSchedule(s);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.Kind(), ErrorKind::BadInput);
        EXPECT_TRUE(checked.ErrorText().contains(QString::fromUtf8(c.says)))
            << checked.ErrorText().toStdString();
    }
}

// One fixed moment, Friday 18 December 2026 at 08:00, is the "now" of all rows, so the expected
// dates do not depend on the day the test runs. A row ties three views of one schedule together:
// systemd's calendar expression, the text shown to the user and the next run.
TEST(ScheduleRules, TimesAndCalendarAgree) {
    const QDateTime friday(QDate(2026, 12, 18), QTime(8, 0));
    const struct {
        Every every;
        int day;
        QTime at;
        const char* calendar;
        const char* text;
        QDateTime next;
    } cases[] = {
        {Every::Week, 1, QTime(7, 0), "Mon *-*-* 07:00:00", "毎週月曜 07:00",
         QDateTime(QDate(2026, 12, 21), QTime(7, 0))},
        // Later the same day.
        {Every::Week, 5, QTime(9, 30), "Fri *-*-* 09:30:00", "毎週金曜 09:30",
         QDateTime(QDate(2026, 12, 18), QTime(9, 30))},
        // The time has passed today: a week on.
        {Every::Week, 5, QTime(8, 0), "Fri *-*-* 08:00:00", "毎週金曜 08:00",
         QDateTime(QDate(2026, 12, 25), QTime(8, 0))},
        {Every::Month, 1, QTime(23, 59), "*-*-01 23:59:00", "毎月1日 23:59",
         QDateTime(QDate(2027, 1, 1), QTime(23, 59))},
        {Every::Month, 28, QTime(0, 0), "*-*-28 00:00:00", "毎月28日 00:00",
         QDateTime(QDate(2026, 12, 28), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calendar);
        Schedule s = Weekly();
        s.every = c.every;
        s.day = c.day;
        s.at = c.at;
        EXPECT_EQ(s.OnCalendar().toStdString(), c.calendar);
        EXPECT_EQ(s.EveryText().toStdString(), c.text);
        // The next run is strictly after the given moment: Friday 08:00 asked at Friday 08:00
        // gives the 25th, while 09:30 still gives the 18th. Day 1 of the month has passed by the
        // 18th, so that row crosses into January 2027.
        EXPECT_EQ(s.NextRunAfter(friday), c.next);
    }
}

// The lists are compared in order and element by element. Several cities or prefectures travel as
// one argument joined by commas, and an empty setting such as the sites file adds no option at
// all.
TEST(ScheduleRules, CollectArgumentsFollowTheSite) {
    Schedule s = Weekly();
    s.sitesFile = QStringLiteral("/etc/sites.ini");
    s.xlsx = true;
    EXPECT_EQ(s.CollectArguments(QStringLiteral("/o.csv")),
              (QStringList{"--site", "1", "--out", "/o.csv", "--prefecture", "東京都", "--cities",
                           "千代田区,中央区", "--encoding", "cp932", "--sites", "/etc/sites.ini",
                           "--xlsx", "--refresh"}));
    // Moving to site 2 also swaps the way areas are chosen, so the prefecture and its cities are
    // cleared before the list of prefectures is set; a schedule with both would break the rule
    // checked above.
    s.site = Site::Two;
    s.prefecture.clear();
    s.cities.clear();
    s.prefectures = {QStringLiteral("大阪府"), QStringLiteral("京都府")};
    s.encoding = OutputEncoding::Utf8;
    s.sitesFile.clear();
    s.xlsx = false;
    // Site 2 has no refresh: a full run.
    EXPECT_EQ(s.CollectArguments(QStringLiteral("/o.csv")),
              (QStringList{"--site", "2", "--out", "/o.csv", "--prefectures", "大阪府,京都府",
                           "--encoding", "utf-8"}));
}

TEST(ScheduleRules, DatedOutputTakesTheNextFreeNumber) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDate day(2026, 12, 18);
    // Asks again on each call with the folder as it is at that moment. Asking creates nothing, so
    // the same name comes back until a file takes it.
    const auto dated = [&](bool xlsx) {
        return QFileInfo(DatedOutputPath(dir.path(), QStringLiteral("tokyo"), day, xlsx))
            .fileName()
            .toStdString();
    };
    EXPECT_EQ(dated(false), "tokyo_2026-12-18.csv");
    ASSERT_TRUE(Touch(dir.filePath("tokyo_2026-12-18.csv")));
    // The plain name counts as the first, so numbering starts at 2.
    EXPECT_EQ(dated(false), "tokyo_2026-12-18_2.csv");
    // A run cut short holds its name too.
    ASSERT_TRUE(Touch(RunJournal::PathFor(dir.filePath("tokyo_2026-12-18_2.csv"))));
    EXPECT_EQ(dated(false), "tokyo_2026-12-18_3.csv");
    // A workbook left of a CSV since removed: taken only for a schedule that writes workbooks.
    ASSERT_TRUE(Touch(dir.filePath("tokyo_2026-12-18_3.xlsx")));
    EXPECT_EQ(dated(false), "tokyo_2026-12-18_3.csv");
    // Traced for workbooks: the plain name is taken by a CSV, _2 by a journal and _3 by a
    // workbook, which leaves _4.
    EXPECT_EQ(dated(true), "tokyo_2026-12-18_4.csv");
}

TEST(ScheduleStoreTest, KeepsSchedulesAndTheirRuns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScheduleStore store(dir.filePath("schedules"));
    // The names sort against the order of saving: "a_osaka" is saved second but listed first. That
    // is why all[0] is compared with b and all[1] with a below.
    Schedule a = Weekly(QStringLiteral("b-tokyo"));
    a.xlsx = true;
    a.encoding = OutputEncoding::Utf8;
    a.registerPath = QStringLiteral("/data/agencies.db");
    Schedule b = Weekly(QStringLiteral("a_osaka"));
    b.site = Site::Two;
    b.prefecture.clear();
    b.cities.clear();
    b.prefectures = {QStringLiteral("大阪府"), QStringLiteral("京都府")};
    b.every = Every::Month;
    b.day = 28;
    b.at = QTime(23, 5);
    ASSERT_TRUE(store.Save(a));
    ASSERT_TRUE(store.Save(b));
    ASSERT_TRUE(store.SaveState(a.name, {QDateTime(QDate(2026, 12, 1), QTime(7, 3)),
                                         QStringLiteral("新規 1件・変更 0件・掲載終了 2件"),
                                         QStringLiteral("/srv/leads/b-tokyo_2026-12-01.csv")}));

    const QList<Schedule> all = store.All();  // by name; the state file is no schedule
    ASSERT_EQ(all.size(), 2);
    for (const auto& [read, written] : {std::pair{all[0], b}, std::pair{all[1], a}}) {
        SCOPED_TRACE(written.name.toStdString());
        EXPECT_EQ(read.name, written.name);
        EXPECT_EQ(read.site, written.site);
        // The two schedules choose their areas in different ways, so this also checks that an
        // unused prefecture, city list or prefecture list comes back empty and not as a list with
        // one empty entry.
        EXPECT_EQ(read.prefectures, written.prefectures);
        EXPECT_EQ(read.prefecture, written.prefecture);
        EXPECT_EQ(read.cities, written.cities);
        EXPECT_EQ(read.every, written.every);
        EXPECT_EQ(read.day, written.day);
        EXPECT_EQ(read.at, written.at);
        EXPECT_EQ(read.outDir, written.outDir);
        EXPECT_EQ(read.encoding, written.encoding);
        EXPECT_EQ(read.xlsx, written.xlsx);
        EXPECT_EQ(read.registerPath, written.registerPath);
    }
    const ScheduleState state = store.State(a.name);
    EXPECT_EQ(state.lastRun, QDateTime(QDate(2026, 12, 1), QTime(7, 3)));
    EXPECT_EQ(state.lastResult, QStringLiteral("新規 1件・変更 0件・掲載終了 2件"));

    ASSERT_TRUE(store.Remove(a.name));
    EXPECT_FALSE(store.Exists(a.name));
    // Removing a schedule takes its state along. Asking for the state afterwards is no error but
    // gives an empty one, whereas loading the schedule itself fails with a reason.
    EXPECT_TRUE(store.State(a.name).lastResult.isEmpty());
    const Result<Schedule> gone = store.Load(a.name);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.ErrorText().contains(QStringLiteral("ありません")));

    // A file edited by hand into nonsense is refused, not run.
    QFile file(dir.filePath("schedules/a_osaka.ini"));
    // Opening for writing empties the file first, so the section written next is all that remains
    // of the settings, with a site number outside the two that exist.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Schedule]\nSite=3\n");
    file.close();
    EXPECT_FALSE(store.Load(b.name));
    // The other schedule was removed above and this one cannot be read, so the list is empty: an
    // unreadable file is left out of it.
    EXPECT_TRUE(store.All().isEmpty());
}

// systemd-analyze verify on the files as written: syntax, the command's program, the timer's
// unit. It needs no running manager.
QString Verify(const QStringList& files, QString* output) {
    QProcess verify;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set here so that warnings are printed whatever level the environment of the test asks for;
    // the caller searches the output for them.
    env.insert(QStringLiteral("SYSTEMD_LOG_LEVEL"), QStringLiteral("notice"));
    verify.setProcessEnvironment(env);
    // The messages go to standard error. Merging the channels puts them into the one text handed
    // back.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(QStringLiteral("systemd-analyze"),
                 QStringList{QStringLiteral("verify"), QStringLiteral("--man=no")} + files);
    // On this path output is left as the caller passed it. An empty return value means the units
    // passed, and any other text says what went wrong.
    if (!verify.waitForFinished(60000)) return QStringLiteral("did not finish");
    *output = QString::fromUtf8(verify.readAll());
    return verify.exitCode() == 0 ? QString() : QStringLiteral("exit %1").arg(verify.exitCode());
}

TEST(SystemdUnitsTest, WrittenUnitsPassSystemdAnalyzeAndStartTheRun) {
    // Looked up before anything is written, so a machine without systemd reports a skip and not a
    // failure.
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed (scripts/setup.sh installs systemd)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The program as the service starts it: a folder with a space and a %, which systemd would
    // otherwise split or expand.
    const QString programDir = dir.filePath("my apps 100%");
    ASSERT_TRUE(QDir().mkpath(programDir));
    const QString program = programDir + QStringLiteral("/orvel");
    // The check wants the command to exist and be executable but does not start it, so any small
    // program will do under this name.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), program));

    const UserUnits units(dir.filePath("systemd/user"));
    Schedule weekly = Weekly(QStringLiteral("tokyo-weekly"));
    Schedule monthly = Weekly(QStringLiteral("osaka_1"));
    monthly.every = Every::Month;
    monthly.day = 15;
    monthly.at = QTime(22, 45);
    for (const Schedule& s : {weekly, monthly}) {
        SCOPED_TRACE(s.name.toStdString());
        ASSERT_TRUE(units.Install(s, program));
        const QString service = ReadText(units.ServicePath(s.name));
        const QString timer = ReadText(units.TimerPath(s.name));
        // The folder "my apps 100%" has to appear as "my apps 100%%", since a single % starts a
        // specifier in a unit file, and in quotes, since a space would end the program's path.
        EXPECT_TRUE(service.contains(QStringLiteral("\nExecStart=\"%1/orvel\" schedule run %2\n")
                                         .arg(dir.filePath("my apps 100%%"), s.name)))
            << service.toStdString();
        EXPECT_TRUE(timer.contains(QStringLiteral("\nOnCalendar=%1\n").arg(s.OnCalendar())))
            << timer.toStdString();
        // With this a run missed while the machine was off is made up for when the timer is next
        // started.
        EXPECT_TRUE(timer.contains(QStringLiteral("\nPersistent=true\n")));
        EXPECT_TRUE(timer.contains(QStringLiteral("\nUnit=%1\n").arg(ServiceUnitName(s.name))));
        EXPECT_TRUE(timer.contains(QStringLiteral("\nWantedBy=timers.target\n")));
        // Enabled as systemctl --user enable does it.
        const QFileInfo link(units.WantsLinkPath(s.name));
        EXPECT_TRUE(link.isSymLink());
        EXPECT_EQ(link.symLinkTarget(), units.TimerPath(s.name));

        QString said;
        // Both files are handed over together, so that the timer's Unit line can be resolved to
        // the service next to it.
        const QString failed = Verify({units.TimerPath(s.name), units.ServicePath(s.name)}, &said);
        EXPECT_TRUE(failed.isEmpty()) << failed.toStdString() << "\n" << said.toStdString();
        // Unknown keys and bad values are warned of, not failed.
        EXPECT_FALSE(said.contains(QStringLiteral("orvel-schedule-"))) << said.toStdString();
        // systemd's own reading of the calendar matches the one the list shows.
        QProcess calendar;
        calendar.start(QStringLiteral("systemd-analyze"),
                       {QStringLiteral("calendar"), s.OnCalendar()});
        ASSERT_TRUE(calendar.waitForFinished(60000));
        EXPECT_EQ(calendar.exitCode(), 0) << calendar.readAllStandardError().toStdString();
    }

    // A program that is not there is what verify exists to catch.
    ASSERT_TRUE(units.Install(weekly, dir.filePath("missing/orvel")));
    QString said;
    EXPECT_FALSE(
        Verify({units.TimerPath(weekly.name), units.ServicePath(weekly.name)}, &said).isEmpty())
        << said.toStdString();

    ASSERT_TRUE(units.Uninstall(weekly.name));
    // Both questions are needed: exists() follows a link, so a link left behind after its timer
    // was deleted would count as absent.
    for (const QString& path : {units.TimerPath(weekly.name), units.ServicePath(weekly.name),
                                units.WantsLinkPath(weekly.name)})
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    EXPECT_TRUE(QFileInfo::exists(units.TimerPath(monthly.name)));
    EXPECT_TRUE(units.Uninstall(weekly.name));  // nothing left: no error
}

// Without a user manager (as here, with the test's own runtime folder), adding and removing
// still write and remove the files, and say when the schedule takes effect.
TEST(ScheduleBookTest, WithoutAManagerTheFilesAreStillWrittenAndRemoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("run")));
    const testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
    // Nothing listens at this path, so connecting to the user manager fails at once instead of
    // reaching that of the person running the tests.
    const testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                                 "unix:path=" + dir.filePath("run/none").toUtf8());
    const ScheduleBook book(ScheduleStore(dir.filePath("schedules")),
                            UserUnits(dir.filePath("units")));
    const Schedule s = Weekly();
    const Result<QStringList> added = book.Add(s, QStringLiteral("/usr/bin/orvel"));
    ASSERT_TRUE(added) << added.ErrorText().toStdString();
    EXPECT_EQ(
        added->join('\n'),
        QStringLiteral("定期取得「tokyo」を追加しました: 毎週月曜 07:00\n") + NoUserManagerText());
    EXPECT_TRUE(QFileInfo::exists(book.Units().TimerPath(s.name)));

    // A second schedule of the same name is refused as bad input and does not overwrite the first;
    // the list below still has one row.
    const Result<QStringList> again = book.Add(s, QStringLiteral("/usr/bin/orvel"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.Kind(), ErrorKind::BadInput);
    EXPECT_TRUE(again.ErrorText().contains(QStringLiteral("既にあります")));

    const QList<ScheduleRow> rows = book.Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].schedule.name, s.name);
    // Worked out from the schedule when the manager cannot say.
    EXPECT_EQ(rows[0].nextRun, s.NextRunAfter(QDateTime::currentDateTime()));

    const Result<QStringList> removed = book.Remove(s.name);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->contains(NoUserManagerText()));
    EXPECT_FALSE(QFileInfo::exists(book.Units().TimerPath(s.name)));
    EXPECT_FALSE(book.Store().Exists(s.name));
    // Unlike uninstalling units that are already gone, removing a schedule the book does not know
    // is an error.
    EXPECT_FALSE(book.Remove(s.name));
}

}  // namespace
}  // namespace orvel
