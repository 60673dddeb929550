/*
 * Runs one collection from a single site without a window, from parsed options to exit code. Read
 * turns the parser's values into a CollectOptions and refuses bad combinations; Needs and Run work
 * from that stored copy, so Read has to succeed first. Run sets things up in a fixed order:
 * journal, application object, settings, reference data, selection, browser or downloader,
 * controller, signal handling. A step that fails ends it with kExitUsage. With --resume the
 * journal supplies the site, so it is loaded before the application object, whose kind depends on
 * the site.
 */
#include "app/cli/collect_command.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <memory>

#include "app/cli/browser_engine.h"
#include "app/cli/cli_run_view.h"
#include "app/cli/command_line.h"
#include "app/cli/connections.h"
#include "app/cli/exit_codes.h"
#include "app/cli/stop_signals.h"
#include "area/area_database.h"
#include "common/app_paths.h"
#include "common/cp932.h"
#include "common/result.h"
#include "common/site_settings.h"
#include "register/agency_register.h"
#include "run/run_controller.h"
#include "run/run_journal.h"
#include "run/run_texts.h"
#include "site1/site1_profile.h"
#include "site2/site2_profile.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

// Blank entries are dropped after trimming, so "A, ,B," gives A and B, and "," gives an empty
// list. Read relies on the latter to notice a --cities that names nothing.
QStringList SplitNames(const QString& text) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) names << trimmed;
    }
    return names;
}

// With --resume the journal names the run's site and selection; any given must be the same.
Result<RunJournal> JournalToResume(CollectOptions& options) {
    Result<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(options.outputPath));
    if (!journal)
        return Error{QStringLiteral("再開できる取得がありません: ") + journal.ErrorText()};
    // Compared before the assignment below overwrites options.site; afterwards a mismatch could no
    // longer be seen.
    if (options.site && *options.site != journal->site)
        return Error{QStringLiteral("--site %1 は中断した取得のサイト %2 と異なります")
                         .arg(SiteNumber(*options.site))
                         .arg(SiteNumber(journal->site))};
    options.site = journal->site;
    return *journal;
}

// Site 1 needs no GUI at all; site 2's browser engine needs a GUI application, offscreen.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, Site site,
                                                  BrowserEngine* engine) {
    // The platform is read when a GUI application object is constructed, so the variable has to be
    // set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the run's status lines; the engine's start-up report and the
    // pages' console messages would drown them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext*=false\njs*=false"));
    // Without an engine, site 2 also gets a plain core application here; Run refuses that case
    // later with a message of its own.
    if (site == Site::Two && engine) return engine->Application(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

Result<SiteSettings> LoadSettings(const AppPaths& paths, const QString& given) {
    // Both sites' keys: a misspelt or wrong one is told whichever site runs.
    const QList<SiteSettingKey> keys = Site1Profile::Keys() + Site2Profile::Keys();
    if (!given.isEmpty()) return SiteSettings::Load(given, keys);
    // Only the default settings file is created before loading. A file named with --sites has to
    // exist already, so a mistyped path is reported by the load.
    if (Result<void> made = paths.CreateSiteSettings(); !made) return Error{made.ErrorText()};
    return SiteSettings::Load(paths.siteSettings, keys);
}

// The journal's site for --resume without --site; none when there is no journal to resume.
std::optional<Site> RunSite(const CollectOptions& options) {
    if (options.site || !options.resume) return options.site;
    Result<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(options.outputPath));
    // The load error is dropped here because Run loads the same journal again through
    // JournalToResume and reports it there.
    if (!journal) return std::nullopt;
    return journal->site;
}

}  // namespace

QString CollectCommand::Summary() const {
    return QStringLiteral("選んだ地域の事業所を、ウィンドウを開かずに一つのサイトから取得します。");
}

QString CollectCommand::Synopsis() const {
    // The second form leaves out --encoding and --refresh because Read refuses them with --resume.
    // A site or selection given with --resume is accepted, but only to be checked against the
    // journal.
    return QStringLiteral(
        "orvel collect --site 1|2 --out FILE\n"
        "              (--prefectures NAME[,NAME...] | --prefecture NAME [--cities "
        "NAME[,NAME...]])\n"
        "              [--sites FILE] [--encoding cp932|utf-8] [--register FILE] [--xlsx]\n"
        "              [--refresh]\n"
        "orvel collect --resume --out FILE [--sites FILE] [--register FILE] [--xlsx]");
}

QString CollectCommand::About() const {
    return QStringLiteral(
        "選んだ地域の事業所をウィンドウと同じように一つのサイトから取得し、状況を標準エラーに書きま"
        "す。\n"
        "SIGINT または SIGTERM でキャンセルし、書き出した行はすべて残ります。\n");
}

QList<QCommandLineOption> CollectCommand::Options() const {
    // Read asks the parser for these same names. Qt merely warns about a name that was not
    // declared and treats it as not set, so a renamed option has to change in both places. Entries
    // with a value name as third item take a value; resume, xlsx and refresh are plain flags.
    return {
        {QStringLiteral("site"),
         QStringLiteral("サイト: 1（全国宅建協会）または 2（全日本不動産協会）。"),
         QStringLiteral("1|2")},
        {QStringLiteral("out"), QStringLiteral("書き出すCSVファイル（既にあれば置き換えます）。"),
         QStringLiteral("FILE")},
        {QStringLiteral("prefectures"), QStringLiteral("これらの都道府県の、すべての市区町村。"),
         QStringLiteral("NAME[,NAME...]")},
        {QStringLiteral("prefecture"),
         QStringLiteral("この都道府県の市区町村: --cities のもの、なければすべて。"),
         QStringLiteral("NAME")},
        {QStringLiteral("cities"), QStringLiteral("--prefecture の市区町村。"),
         QStringLiteral("NAME[,NAME...]")},
        {QStringLiteral("sites"),
         QStringLiteral("sites.ini の代わりに FILE のサイト設定を使います。"),
         QStringLiteral("FILE")},
        {QStringLiteral("encoding"),
         QStringLiteral("cp932（既定。ない文字は \"?\" になります）または\n"
                        "utf-8（BOM付き。すべての文字を保ちます）。"),
         QStringLiteral("cp932|utf-8")},
        {QStringLiteral("register"),
         QStringLiteral("プログラムの agencies.db の代わりに FILE の事業所台帳を使います。"),
         QStringLiteral("FILE")},
        {QStringLiteral("resume"),
         QStringLiteral("FILE の横に記録された中断した取得（FILE.resume）を続けます。\n"
                        "サイトと選択はそこから取り、指定するなら一致が必要です。")},
        {QStringLiteral("xlsx"),
         QStringLiteral("取得の終わりに、FILE の横に文字列セルのExcelブックも作ります\n"
                        "（out.csv → out.xlsx、未取得と変更の一覧を含む）。")},
        {QStringLiteral("refresh"),
         QStringLiteral("差分取得: サイト 1 で、一覧の内容が前回と同じ事業所は詳細ページを\n"
                        "取得せず、事業所台帳の前回の内容を書き出します（台帳の記録が\n"
                        "sites.ini の RefreshMaxAgeDays 日より古いものは取得します）。\n"
                        "サイト 2 は市区町村ごとに一ページで読むため、変わりません。")},
    };
}

QList<ExitCodeText> CollectCommand::ExitCodes() const {
    return {
        {kExitRecords, QStringLiteral("すべてのページを取得し、事業所を書き出した")},
        {kExitNothingFound, QStringLiteral("すべてのページを取得したが、事業所はなかった")},
        {kExitUsage, QStringLiteral("使い方または設定の誤り（再開する取得がない場合を含む）")},
        {kExitCancelled, QStringLiteral("キャンセルされた")},
        {kExitOutputFailed,
         QStringLiteral("出力ファイルまたは未取得一覧を作成・書き込みできなかった")},
        {kExitUnreachable,
         QStringLiteral("サイトに接続できなかった、またはサイトが応答しなくなった")},
        {kExitGaps, QStringLiteral("すべての対象を処理したが、取得できなかったページがある"
                                   "（FILE_未取得.csv）")},
    };
}

Result<void> CollectCommand::Read(const QCommandLineParser& parser) {
    const auto fail = [](const char* what) { return Error{QString::fromUtf8(what)}; };
    // Filled from defaults and stored in options_ only at the end. A failed Read leaves the
    // previous options as they were, and reading the same command object twice carries nothing
    // over from the first time.
    CollectOptions o;
    if (parser.isSet(QStringLiteral("site"))) {
        const QString value = parser.value(QStringLiteral("site"));
        // The text is compared before the conversion, so forms such as "01" or "+1", which toInt
        // would accept as 1, are refused.
        if (value != QLatin1String("1") && value != QLatin1String("2"))
            return fail("--site は 1 か 2 です");
        o.site = SiteFromNumber(value.toInt());
    }
    o.outputPath = parser.value(QStringLiteral("out"));
    o.prefectures = SplitNames(parser.value(QStringLiteral("prefectures")));
    o.prefecture = parser.value(QStringLiteral("prefecture")).trimmed();
    o.cities = SplitNames(parser.value(QStringLiteral("cities")));
    o.sitesFile = parser.value(QStringLiteral("sites"));
    o.registerPath = parser.value(QStringLiteral("register"));
    // Kept apart from o.encoding, whose default is Cp932: the value alone could not tell an
    // explicit "--encoding cp932" from none, and --resume has to refuse the former.
    const bool encoding = parser.isSet(QStringLiteral("encoding"));
    if (encoding) {
        const std::optional<OutputEncoding> e =
            OutputEncodingFromName(parser.value(QStringLiteral("encoding")));
        if (!e) return fail("--encoding は cp932 か utf-8 です");
        o.encoding = *e;
    }
    o.resume = parser.isSet(QStringLiteral("resume"));
    o.xlsx = parser.isSet(QStringLiteral("xlsx"));
    o.refresh = parser.isSet(QStringLiteral("refresh"));
    const bool cities = parser.isSet(QStringLiteral("cities"));
    if (o.resume) {
        // The journal holds the site, the selection and the encoding; any given must agree.
        if (o.outputPath.isEmpty()) return fail("--resume には --out が必要です");
        if (encoding) return fail("--resume はファイルを始めたときの文字コードで続けます");
        if (o.refresh) return fail("--resume は始めたときの --refresh の指定のまま続けます");
        // A resumed run may name no selection at all, so only giving both kinds at once is an
        // error here, unlike the stricter check for a new run.
        if (!o.prefecture.isEmpty() && !o.prefectures.isEmpty())
            return fail("--prefectures か --prefecture のどちらかを指定します");
        if (cities && o.prefecture.isEmpty()) return fail("--cities は --prefecture と指定します");
    } else {
        if (!o.site || o.outputPath.isEmpty()) return fail("--site と --out が必要です");
        // Equal means both empty or both filled; exactly one of the two must be given.
        if (o.prefectures.isEmpty() == o.prefecture.isEmpty())
            return fail("--prefectures か --prefecture のどちらかを指定します");
        // An empty city list later means every municipality of the prefecture. Without this check
        // "--prefecture X --cities ," would collect all of X instead of being refused.
        if (cities && (o.prefecture.isEmpty() || o.cities.isEmpty()))
            return fail("--cities は --prefecture と指定し、市区町村を一つ以上挙げます");
    }
    options_ = o;
    return {};
}

int CollectCommand::Run(CommandRun& run) {
    // A copy, since JournalToResume writes the journal's site into it; options_ stays what Read
    // took.
    CollectOptions options = options_;
    std::optional<RunJournal> journal;
    if (options.resume) {
        Result<RunJournal> found = JournalToResume(options);
        if (!found) return run.Fail(kExitUsage, found.ErrorText());
        journal = *found;
    }
    // The site is set by now: Read requires it for a new run and JournalToResume fills it in for a
    // resumed one.
    const Site site = *options.site;
    BrowserEngine* const engine = InstalledBrowserEngine();
    // Declared before the browser, view and controller so that it is destroyed after them.
    const std::unique_ptr<QCoreApplication> app =
        MakeApplication(run.Argc(), run.Argv(), site, engine);

    // Without it every character of the file would be written as "?".
    if (!Cp932ConverterOpens()) return run.Fail(kExitUsage, texts::kCp932ConverterMissing);
    const AppPaths paths = ProgramPaths();
    const Result<SiteSettings> settings = LoadSettings(paths, options.sitesFile);
    if (!settings) return run.Fail(kExitUsage, settings.ErrorText());
    AreaDatabase db;
    if (Result<void> opened = db.Open(paths.referenceDb); !opened)
        return run.Fail(kExitUsage, opened.ErrorText());
    // CompleteCodes works on the journal's selection in place, so it has to come before SameRun
    // compares that selection with the one built from the options.
    if (journal) {
        if (Result<void> codes = CompleteCodes(db, &journal->selection); !codes)
            return run.Fail(kExitUsage, codes.ErrorText());
    }
    AreaSelection selection;
    // A resumed run without a selection skips this and leaves `selection` empty. That does no
    // harm, because only Start receives it; Resume is given the output path and the workbook flag.
    if (!journal || options.HasSelection()) {
        Result<AreaSelection> chosen = SelectionFromOptions(db, options);
        if (!chosen) return run.Fail(kExitUsage, chosen.ErrorText());
        selection = std::move(*chosen);
        if (journal && !journal->SameRun(site, selection))
            return run.Fail(kExitUsage, QStringLiteral("選択が中断した取得のものと異なります"));
    }
    // Stays null for site 1, and Site2Profile is then built with a null browser. Declared ahead of
    // the profiles and the controller so that it outlives them.
    std::unique_ptr<CliBrowser> browser;
    if (site == Site::Two) {
        if (!engine)
            return run.Fail(
                kExitUsage,
                QStringLiteral("サイト 2 に要るブラウザエンジンが読み込まれていません"));
        Result<std::unique_ptr<CliBrowser>> made = engine->NewBrowser();
        if (!made) return run.Fail(kExitUsage, made.ErrorText());
        browser = std::move(*made);
    }
    // May be null when the run is for site 2; only site 1 insists on it. Both profiles are built
    // in either case because the controller takes the pair.
    const PageFetcherFactory* const downloads = InstalledConnections().downloads;
    if (site == Site::One && !downloads)
        return run.Fail(kExitUsage,
                        QStringLiteral("サイト 1 に要る通信ライブラリが読み込まれていません"));

    // The controller is given plain pointers to the view, the database and both profiles, so all
    // of them are declared before it and destroyed after it.
    CliRunView view;
    // Set before the run starts, because a run can already be over when Start or Resume returns.
    view.WhenFinished(finished_);
    const Site1Profile site1(downloads);
    const Site2Profile site2(browser ? browser->Get() : nullptr);
    RunController controller(&view, &db, {&site1, &site2});
    controller.SetSiteSettings(*settings);
    controller.SetWorkDir(paths.workDir);
    controller.SetRegisterPath(options.registerPath.isEmpty() ? paths.agencyRegister
                                                              : options.registerPath);
    StopSignals stopSignals;
    // Without it an interrupt would end the program mid-line instead of like a cancel.
    if (!stopSignals.IsReady())
        return run.Fail(
            kExitUsage,
            QStringLiteral("SIGINT、SIGTERM と SIGHUP を扱えません: %1").arg(stopSignals.Error()));
    // The register may hold the main thread while another program has it locked; a signal
    // ends that wait at once.
    AgencyRegister::SetProcessStopCheck(&StopSignals::Arrived);
    // A signal is a confirmed cancel; for site 2 a second one also stops the browser.
    QObject::connect(&stopSignals, &StopSignals::StopRequested, &controller, [&controller] {
        // Asked before Stop, so that it tells the state the signal found. The message is printed
        // only if the stop had something to act on then, not for each repeated signal.
        const bool first = controller.StopWouldAct();
        controller.Stop(StopReason::Cancel);
        // Said once the run has been told, so that whoever reads it knows the stop is under way.
        if (first) std::fprintf(stderr, "%s\n", texts::kStopping.toUtf8().constData());
    });

    // Resume takes neither site, selection, encoding nor refresh: those belong to the interrupted
    // run, and Read or the checks above have turned away options that contradict it. The workbook
    // flag is passed in both cases since it may be chosen anew.
    const Result<void> started =
        journal ? controller.Resume(options.outputPath, options.xlsx)
                : controller.Start({site, selection, options.outputPath, options.encoding,
                                    options.refresh, options.xlsx});
    if (!started) return run.Fail(kExitUsage, started.ErrorText());
    // A run that ended inside Start or Resume must not enter the event loop: a quit requested
    // before exec() has no effect in Qt, so the loop would wait for an end that has already
    // happened. Otherwise the loop's return value is the exit code.
    return view.Ended() ? view.ExitCode() : app->exec();
}

ProgramPart CollectCommand::Needs() const {
    // A --site given with --resume is taken as it is, without opening the journal; a disagreement
    // between the two is reported by Run.
    const std::optional<Site> site = RunSite(options_);
    // No journal to resume is told without either.
    if (!site) return ProgramPart::None;
    return *site == Site::Two ? ProgramPart::BrowserEngine : ProgramPart::Connections;
}

bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error) {
    CollectCommand command;
    const CommandCall call = ReadCommandArguments(command, args);
    // Help and version requests land here too, so `error` may hold a help text rather than a
    // complaint. `options` is left untouched in these cases.
    if (call.kind != CommandCall::Kind::Run) {
        *error = call.text;
        return false;
    }
    *options = command.RunOptions();
    return true;
}

}  // namespace orvel
