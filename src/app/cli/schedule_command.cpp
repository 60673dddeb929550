/*
 * Adds, lists, removes and runs scheduled collections. Read turns the arguments into an action, a
 * name and, for add, a complete Schedule; Needs and Run both depend on it having gone first. Add,
 * List and Remove go through ScheduleBook and print its answer. RunNow loads the named schedule
 * from ScheduleStore, takes its lock, chooses between resuming an interrupted output and starting
 * a dated one, and lets a CollectCommand do the collecting. It then saves and announces the result
 * and, after a finished resume, restarts the program for this time's run.
 */
#include "app/cli/schedule_command.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <optional>

#include "app/cli/collect_command.h"
#include "app/cli/collect_options.h"
#include "app/cli/command_line.h"
#include "app/cli/connections.h"
#include "app/cli/exit_codes.h"
#include "area/area_database.h"
#include "common/app_paths.h"
#include "common/file_lock.h"
#include "common/platform/process.h"
#include "run/run_journal.h"
#include "schedule/run_notification.h"
#include "schedule/schedule_book.h"

namespace orvel {

namespace {

// How long the notification's action stays open to the user once the run has ended.
constexpr int kNotificationWaitMs = 5 * 60 * 1000;

// The same names as in Options(), refused by Read for list, remove and run. An option added there
// but not here would be accepted by those actions and silently ignored.
const QStringList kAddOptions = {"site",     "prefectures", "prefecture", "cities",
                                 "every",    "day",         "at",         "out-dir",
                                 "encoding", "xlsx",        "sites",      "register"};

// Blank parts are dropped, so "A, ,B," gives A and B, and a text of commas alone gives an empty
// list.
QStringList SplitNames(const QString& text) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) names << trimmed;
    }
    return names;
}

// Empty has to stay empty, for it means "not given" later: RunNow passes --sites and --register on
// only when their paths are not empty. Other paths are resolved against the folder `add` is run
// in.
QString Absolute(const QString& path) {
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

QString TimeText(const QDateTime& when) {
    return when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

}  // namespace

QString ScheduleCommand::Summary() const {
    return QStringLiteral("定期取得を追加・一覧・削除・実行します（systemd のユーザータイマー）。");
}

QString ScheduleCommand::Synopsis() const {
    return QStringLiteral(
        "orvel schedule add NAME --site 1|2 --every week|month [--day N] [--at HH:MM]\n"
        "                   (--prefectures NAME[,NAME...] | --prefecture NAME [--cities "
        "NAME[,NAME...]])\n"
        "                   --out-dir DIR [--encoding cp932|utf-8] [--xlsx] [--sites FILE]\n"
        "                   [--register FILE]\n"
        "orvel schedule list\n"
        "orvel schedule remove NAME\n"
        "orvel schedule run NAME");
}

QString ScheduleCommand::About() const {
    return QStringLiteral(
        "定期取得は systemd のユーザータイマーとサービス（~/.config/systemd/user）で、\n"
        "電源が切れていて逃した回は次の起動時に行います。\n"
        "add は設定とユニットを書き、list は一覧（次回・前回・前回の結果）を、remove は削除を、\n"
        "run は一回の取得をします（タイマーが起動するもの）。サイト 1 は差分取得、サイト 2 は\n"
        "すべて取得し、DIR/NAME_YYYY-MM-DD.csv（同じ日に既にあれば _2、_3 …）に書きます。\n"
        "前回の取得が中断していれば、先にその続きを取得します。終わるとデスクトップに通知し、\n"
        "結果の行を標準出力にも書きます。\n"
        "NAME は英字・数字・-・_ です。\n");
}

QList<QCommandLineOption> ScheduleCommand::Options() const {
    return {
        {QStringLiteral("site"), QStringLiteral("add: サイト 1 または 2。"), QStringLiteral("1|2")},
        {QStringLiteral("prefectures"),
         QStringLiteral("add: これらの都道府県の、すべての市区町村。"),
         QStringLiteral("NAME[,NAME...]")},
        {QStringLiteral("prefecture"),
         QStringLiteral("add: この都道府県の市区町村: --cities のもの、なければすべて。"),
         QStringLiteral("NAME")},
        {QStringLiteral("cities"), QStringLiteral("add: --prefecture の市区町村。"),
         QStringLiteral("NAME[,NAME...]")},
        {QStringLiteral("every"), QStringLiteral("add: 毎週（week）または毎月（month）。"),
         QStringLiteral("week|month")},
        {QStringLiteral("day"),
         QStringLiteral("add: 毎週なら曜日 1（月曜）〜7（日曜）、毎月なら日 1〜28。既定は 1。"),
         QStringLiteral("N")},
        {QStringLiteral("at"), QStringLiteral("add: 時刻。既定は 07:00。"),
         QStringLiteral("HH:MM")},
        {QStringLiteral("out-dir"), QStringLiteral("add: 出力を書くフォルダ。"),
         QStringLiteral("DIR")},
        {QStringLiteral("encoding"), QStringLiteral("add: cp932（既定）または utf-8。"),
         QStringLiteral("cp932|utf-8")},
        {QStringLiteral("xlsx"), QStringLiteral("add: 出力の横にExcelブックも作ります。")},
        {QStringLiteral("sites"),
         QStringLiteral("add: sites.ini の代わりに FILE のサイト設定を使います。"),
         QStringLiteral("FILE")},
        {QStringLiteral("register"),
         QStringLiteral("add: プログラムの agencies.db の代わりに FILE の事業所台帳を使います。"),
         QStringLiteral("FILE")},
    };
}

QList<CommandArgument> ScheduleCommand::Arguments() const {
    return {{QStringLiteral("add|list|remove|run"), QStringLiteral("すること。")},
            {QStringLiteral("NAME"), QStringLiteral("定期取得の名前（list 以外で必要）。"), true}};
}

QList<ExitCodeText> ScheduleCommand::ExitCodes() const {
    return {
        {kExitRecords, QStringLiteral("できた（run: 事業所を書き出した）")},
        {kExitNothingFound, QStringLiteral("run: 事業所はなかった")},
        {kExitUsage, QStringLiteral("使い方または設定の誤り（ない名前を含む）")},
        {kExitCancelled, QStringLiteral("run: キャンセルされた")},
        {kExitOutputFailed, QStringLiteral("ファイルを書き込めなかった")},
        {kExitUnreachable, QStringLiteral("run: サイトに接続できなかった")},
        {kExitGaps, QStringLiteral("run: 取得できなかったページがある")},
        {kExitBusy, QStringLiteral("run: その定期取得は既に実行中")},
    };
}

// Settles the action, then the name, then the options, and stops at the first mistake. Only add
// gets past the option check, and schedule_ is assigned at the very end, so a failed Read never
// leaves a half-filled schedule in it.
Result<void> ScheduleCommand::Read(const QCommandLineParser& parser) {
    const auto fail = [](const QString& what) { return Error{what}; };
    const QStringList given = parser.positionalArguments();
    // value() gives an empty string past the end of the list, so a call without any action ends in
    // the "unknown" branch below.
    const QString action = given.value(0);
    if (action == QLatin1String("add"))
        action_ = Action::Add;
    else if (action == QLatin1String("list"))
        action_ = Action::List;
    else if (action == QLatin1String("remove"))
        action_ = Action::Remove;
    else if (action == QLatin1String("run"))
        action_ = Action::Run;
    else
        return fail(
            QStringLiteral("不明な操作 '%1'（add、list、remove、run のどれか）").arg(action));
    name_ = given.value(1);
    if (action_ == Action::List && given.size() > 1)
        return fail(QStringLiteral("余分な引数 '%1'").arg(name_));
    if (action_ != Action::List) {
        if (name_.isEmpty()) return fail(QStringLiteral("NAME が必要です"));
        // Asked for remove and run as well as add, because the name is what the stored schedule,
        // its state and its lock are looked up by.
        if (!ValidScheduleName(name_))
            return fail(QStringLiteral("名前「%1」は使えません。英字・数字・-・_ で付けてください")
                            .arg(name_));
    }
    if (action_ != Action::Add) {
        for (const QString& option : kAddOptions)
            if (parser.isSet(option))
                return fail(QStringLiteral("--%1 は add にだけ指定します").arg(option));
        return {};
    }

    Schedule s;
    s.name = name_;
    const QString site = parser.value(QStringLiteral("site"));
    if (site.isEmpty()) return fail(QStringLiteral("--site が必要です"));
    if (site != QLatin1String("1") && site != QLatin1String("2"))
        return fail(QStringLiteral("--site は 1 か 2 です"));
    // The dereference rests on the check just above, which lets only "1" and "2" through.
    s.site = *SiteFromNumber(site.toInt());
    const QString every = parser.value(QStringLiteral("every"));
    if (every.isEmpty()) return fail(QStringLiteral("--every が必要です"));
    if (every == QLatin1String("week"))
        s.every = Every::Week;
    else if (every == QLatin1String("month"))
        s.every = Every::Month;
    else
        return fail(QStringLiteral("--every は week か month です"));
    // This tests only that the value is a number. Which range is right depends on --every (by the
    // help, 1 to 7 for a week and 1 to 28 for a month), so it cannot be judged from this option
    // alone.
    if (parser.isSet(QStringLiteral("day"))) {
        bool ok = false;
        s.day = parser.value(QStringLiteral("day")).toInt(&ok);
        if (!ok) return fail(QStringLiteral("--day は数です"));
    }
    if (parser.isSet(QStringLiteral("at"))) {
        // "H:mm" takes an hour with or without its leading zero, so 7:00 and 07:00 are the same
        // time; 24:00 gives an invalid QTime and is refused.
        s.at = QTime::fromString(parser.value(QStringLiteral("at")), QStringLiteral("H:mm"));
        if (!s.at.isValid()) return fail(QStringLiteral("--at は HH:MM（00:00〜23:59）です"));
    }
    s.prefectures = SplitNames(parser.value(QStringLiteral("prefectures")));
    s.prefecture = parser.value(QStringLiteral("prefecture")).trimmed();
    s.cities = SplitNames(parser.value(QStringLiteral("cities")));
    // The second half catches a value such as ",", which splits into no names. An empty list means
    // the whole prefecture, so letting it through would silently widen the schedule.
    if (parser.isSet(QStringLiteral("cities")) && (s.prefecture.isEmpty() || s.cities.isEmpty()))
        return fail(
            QStringLiteral("--cities は --prefecture と指定し、市区町村を一つ以上挙げます"));
    s.outDir = Absolute(parser.value(QStringLiteral("out-dir")));
    if (parser.isSet(QStringLiteral("encoding"))) {
        const std::optional<OutputEncoding> e =
            OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!e) return fail(QStringLiteral("--encoding は cp932 か utf-8 です"));
        s.encoding = *e;
    }
    s.xlsx = parser.isSet(QStringLiteral("xlsx"));
    // The timer starts the run from another folder.
    s.sitesFile = Absolute(parser.value(QStringLiteral("sites")));
    s.registerPath = Absolute(parser.value(QStringLiteral("register")));
    // Comes last because it judges the schedule as a whole, with every field filled in.
    if (Result<void> sound = CheckSchedule(s); !sound) return fail(sound.ErrorText());
    schedule_ = s;
    return {};
}

int ScheduleCommand::Run(CommandRun& run) {
    switch (action_) {
        case Action::Add:
            return Add(run);
        case Action::List:
            return List(run);
        case Action::Remove:
            return Remove(run);
        case Action::Run:
            return RunNow(run);
    }
    // Reached only if action_ holds none of the four enumerators.
    return kExitUsage;
}

int ScheduleCommand::Add(CommandRun& run) {
    // Declared before `db` so that it outlives it: the SQL driver is loaded through this object.
    // applicationFilePath() below needs it too.
    const std::unique_ptr<QCoreApplication> app = run.CoreApplication();
    // The areas are checked now: the timer's run would find out only at its time.
    AreaDatabase db;
    if (Result<void> opened = db.Open(ProgramPaths().referenceDb); !opened)
        return run.Fail(kExitUsage, opened.ErrorText());
    CollectOptions options;
    options.prefectures = schedule_.prefectures;
    options.prefecture = schedule_.prefecture;
    options.cities = schedule_.cities;
    // Only success or failure matters here. The selection itself is dropped, and the schedule goes
    // on holding the names as they were typed.
    if (Result<AreaSelection> chosen = SelectionFromOptions(db, options); !chosen)
        return run.UsageError(chosen.ErrorText());
    const Result<QStringList> added =
        ScheduleBook().Add(schedule_, QCoreApplication::applicationFilePath());
    if (!added)
        return added.Kind() == ErrorKind::BadInput ? run.UsageError(added.ErrorText())
                                                   : run.Fail(kExitOutputFailed, added.ErrorText());
    run.Out(added->join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

int ScheduleCommand::List(CommandRun& run) {
    const std::unique_ptr<QCoreApplication> app = run.CoreApplication();
    const QList<ScheduleRow> rows = ScheduleBook().Rows();
    if (rows.isEmpty()) {
        run.Out(QStringLiteral("定期取得はありません。\n"));
        return 0;
    }
    QString text;
    for (const ScheduleRow& row : rows) {
        const Schedule& s = row.schedule;
        // The last five values go in through one arg() call, which replaces them in a single pass,
        // so a percent sign in an area or a result is not taken for a placeholder. Name and site
        // number go in before them, one by one.
        text += QStringLiteral("%1\tサイト %2\t%3\t%4\t次回 %5\t前回 %6\t%7\n")
                    .arg(s.name)
                    .arg(SiteNumber(s.site))
                    .arg(s.AreasText(), s.EveryText(), TimeText(row.nextRun),
                         TimeText(row.state.lastRun), row.state.lastResult);
    }
    run.Out(text);
    return 0;
}

int ScheduleCommand::Remove(CommandRun& run) {
    const std::unique_ptr<QCoreApplication> app = run.CoreApplication();
    const Result<QStringList> removed = ScheduleBook().Remove(name_);
    if (!removed)
        return removed.Kind() == ErrorKind::BadInput
                   ? run.UsageError(removed.ErrorText())
                   : run.Fail(kExitOutputFailed, removed.ErrorText());
    run.Out(removed->join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

// Depends on Read having set action_ and name_. It loads the schedule only to learn its site, and
// RunNow loads it again for itself.
ProgramPart ScheduleCommand::Needs() const {
    if (action_ != Action::Run) return ProgramPart::None;
    // A schedule that cannot be read is told by Run, which needs nothing more for that.
    const Result<Schedule> loaded = ScheduleStore().Load(name_);
    if (!loaded) return ProgramPart::None;
    // Site 2 is collected through the browser engine; site 1 needs the downloader. Either library
    // also installs the notifier that RunNow looks for at its end.
    return loaded->site == Site::Two ? ProgramPart::BrowserEngine : ProgramPart::Connections;
}

// One run from lock to notification. The order matters: the lock comes before the state is read,
// the new output path is saved before collecting starts, and the result is saved before the
// notification, which may wait for the user for minutes.
int ScheduleCommand::RunNow(CommandRun& run) {
    const ScheduleStore store;
    const Result<Schedule> loaded = store.Load(name_);
    if (!loaded) return run.UsageError(loaded.ErrorText());
    const Schedule& s = *loaded;
    // Held from before the state is read, so that two runs of one schedule cannot both decide to
    // resume the same journal or pick the same new path.
    FileLock lock;
    if (Result<void> taken = lock.Take(store.LockPath(s.name)); !taken) {
        // BadInput from Take is read as "somebody holds the lock" and gives kExitBusy; any other
        // kind means the lock could not be taken at all.
        if (taken.Kind() == ErrorKind::BadInput)
            return run.Fail(
                kExitBusy,
                QStringLiteral("定期取得「%1」は既に実行中です。この起動は終わります").arg(s.name));
        return run.Fail(kExitOutputFailed, taken.ErrorText());
    }

    ScheduleState state = store.State(s.name);
    // A journal still standing for the last output is the sign that its run did not finish.
    // Without a recorded output, or once the journal is gone, a new run starts.
    const bool resuming =
        !state.lastOutput.isEmpty() && QFileInfo::exists(RunJournal::PathFor(state.lastOutput));
    QStringList args;
    if (resuming) {
        // Resuming names the old output and, where set, the sites file, the register and --xlsx.
        // Site, areas and encoding are not passed again.
        args = {QStringLiteral("--resume"), QStringLiteral("--out"), state.lastOutput};
        if (!s.sitesFile.isEmpty()) args << QStringLiteral("--sites") << s.sitesFile;
        if (!s.registerPath.isEmpty()) args << QStringLiteral("--register") << s.registerPath;
        if (s.xlsx) args << QStringLiteral("--xlsx");
        run.Out(QStringLiteral("中断した前回の取得を続けます: %1\n").arg(state.lastOutput));
    } else {
        // mkpath() also succeeds when the folder exists already, so this fails only if it really
        // cannot be made.
        if (!QDir().mkpath(s.outDir))
            return run.Fail(kExitOutputFailed,
                            QStringLiteral("フォルダ %1 を作成できません").arg(s.outDir));
        // Replaces the recorded path only in this branch, where no journal is left for the old
        // one, so the way back to an unfinished run is not lost.
        state.lastOutput = DatedOutputPath(s.outDir, s.name, QDate::currentDate(), s.xlsx);
        args = s.CollectArguments(state.lastOutput);
        // Kept before the run, so that a run cut short is found by the next.
        if (Result<void> saved = store.SaveState(s.name, state); !saved)
            return run.Fail(kExitOutputFailed, saved.ErrorText());
    }

    // The run itself is `orvel collect`'s.
    CollectCommand collect;
    // Fills `collect` as well as checking the arguments, so it has to come before collect.Run.
    // Anything but Run, help included, means the arguments built above do not start a collection.
    const CommandCall call = ReadCommandArguments(collect, args);
    if (call.kind != CommandCall::Kind::Run) return run.Fail(kExitUsage, call.text.trimmed());
    // Set by the callback below while collect.Run is working. It stays empty if the command
    // returns before a run has finished, and the exit code then has to tell the story.
    std::optional<RunResultText> result;
    collect.WhenFinished([&result](RunOutcome outcome, const RunSummary& summary) {
        result = ResultTextOf(outcome, summary);
    });
    const int code = collect.Run(run);

    // The run's application object is gone with it; the notification wants one.
    const std::unique_ptr<QCoreApplication> app = run.CoreApplication();
    // For example, a collect that gives up with code 2 before starting leaves a line ending in
    // 終了コード 2, and no file to open.
    if (!result)
        result = RunResultText{
            QStringLiteral("取得を始められませんでした（終了コード %1）").arg(code), {}};
    // Looked up again after the run, and before lastOutput may be cleared below, since the
    // journal's path is made from it.
    const bool journalLeft = QFileInfo::exists(RunJournal::PathFor(state.lastOutput));
    state.lastRun = QDateTime::currentDateTime();
    state.lastResult = result->line;
    // A journal that could not be resumed would stop every run after it.
    if (resuming && code == kExitUsage) state.lastOutput.clear();
    // A failed save is reported but does not change the exit code, which stays the run's own.
    if (Result<void> saved = store.SaveState(s.name, state); !saved)
        run.Err(saved.ErrorText() + QLatin1Char('\n'));

    // Standard output is the service's journal, with or without a desktop.
    QString lines = QStringLiteral("定期取得「%1」: %2\n").arg(s.name, result->line);
    if (!result->openPath.isEmpty())
        lines += QStringLiteral("ファイル: %1\n").arg(result->openPath);
    run.Out(lines);
    // Stands as the reason when no notifier is installed, as Show is then not called. Otherwise
    // Show gets its address to put its own reason there. A missing notification leaves the exit
    // code alone.
    QString why = QStringLiteral("通知のライブラリが読み込まれていません");
    const RunNotifier* const notifier = InstalledConnections().notifier;
    if (!notifier || !notifier->Show(QStringLiteral("orvel 定期取得「%1」").arg(s.name), *result,
                                     kNotificationWaitMs, &why))
        run.Out(QStringLiteral("デスクトップ通知はできませんでした: %1\n").arg(why));

    // The resumed run is done: this time's own run follows, in a fresh process as the timer
    // would start it (the browser engine starts once per process).
    if (resuming && !journalLeft && code != kExitCancelled) {
        // Has to go first: the fresh process takes the same lock and would end with kExitBusy if
        // it were still held. It will not restart in turn, because the journal is gone and it
        // therefore starts a new run instead of resuming.
        lock.Release();
        // Text still in the stdio buffers would be lost if the process is replaced without a
        // normal exit.
        std::fflush(stdout);
        std::fflush(stderr);
        // Coming back from this call means the restart failed, and the text returned is the
        // reason. The resumed run's code is then returned as usual.
        const QString why = platform::RestartProgram(run.Argv());
        run.Err(
            QStringLiteral("今回の取得を始められません（%1）。次の定期取得で行います\n").arg(why));
    }
    return code;
}

}  // namespace orvel
