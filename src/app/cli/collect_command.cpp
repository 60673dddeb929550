#include "app/cli/collect_command.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QWebEnginePage>
#include <cstdio>
#include <memory>

#include "app/cli/cli_run_view.h"
#include "app/cli/collect_options.h"
#include "app/cli/exit_codes.h"
#include "app/cli/stop_signals.h"
#include "area/area_database.h"
#include "browser/browser_helper.h"
#include "browser/webengine_browser.h"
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

int Fail(int code, const QString& message) {
    std::fprintf(stderr, "orvel collect: %s\n", message.toUtf8().constData());
    return code;
}

// With --resume the journal names the run's site and selection; any given must be the same.
Result<RunJournal> JournalToResume(CollectOptions& options) {
    Result<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(options.outputPath));
    if (!journal)
        return Error{QStringLiteral("再開できる取得がありません: ") + journal.ErrorText()};
    if (options.site && *options.site != journal->site)
        return Error{QStringLiteral("--site %1 は中断した取得のサイト %2 と異なります")
                         .arg(SiteNumber(*options.site))
                         .arg(SiteNumber(journal->site))};
    options.site = journal->site;
    return *journal;
}

// Site 1 needs no GUI at all; site 2's browser engine needs a GUI application, offscreen.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, Site site) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the run's status lines; the engine's start-up report and the
    // pages' console messages would drown them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext*=false\njs*=false"));
    if (site == Site::Two) return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

Result<SiteSettings> LoadSettings(const AppPaths& paths, const QString& given) {
    QString error;
    QString file = given;
    if (file.isEmpty()) {
        if (!paths.CreateSiteSettings(&error)) return Error{error};
        file = paths.siteSettings;
    }
    SiteSettings settings;
    if (!SiteSettings::Load(file, &settings, &error)) return Error{error};
    return settings;
}

Result<SelectionSnapshot> Selection(AreaDatabase& db, const CollectOptions& options) {
    SelectionSnapshot selection;
    QString error;
    if (!SelectionFromOptions(db, options, &selection, &error)) return Error{error};
    return selection;
}

// The site-2 browser: a page (and profile) of its own, so that runs beside the window or each
// other share nothing. The page goes after the browser that drives it.
struct CliBrowser {
    std::unique_ptr<QWebEnginePage> page;
    std::unique_ptr<Browser> browser;
};

Result<CliBrowser> MakeBrowser() {
    // The engine would end the process at the first page without its helper.
    QString where;
    if (!BrowserHelperFound(&where)) return Error{BrowserHelperMissingText(where)};
    CliBrowser b;
    b.page.reset(CreateBrowserPage(nullptr, BrowserProfile::OffTheRecord));
    b.browser = std::make_unique<WebEngineBrowser>(b.page.get());
    return b;
}

}  // namespace

int RunCollectCommand(int argc, char** argv, const CollectOptions& given) {
    CollectOptions options = given;
    std::optional<RunJournal> journal;
    if (options.resume) {
        Result<RunJournal> found = JournalToResume(options);
        if (!found) return Fail(kExitUsage, found.ErrorText());
        journal = *found;
    }
    const Site site = *options.site;
    const std::unique_ptr<QCoreApplication> app = MakeApplication(argc, argv, site);

    // Without it every character of the file would be written as "?".
    if (!Cp932ConverterOpens()) return Fail(kExitUsage, texts::kCp932ConverterMissing);
    const AppPaths paths = ProgramPaths();
    const Result<SiteSettings> settings = LoadSettings(paths, options.sitesFile);
    if (!settings) return Fail(kExitUsage, settings.ErrorText());
    AreaDatabase db;
    QString error;
    if (!db.Open(paths.referenceDb, &error)) return Fail(kExitUsage, error);
    SelectionSnapshot selection;
    if (!journal || options.HasSelection()) {
        Result<SelectionSnapshot> chosen = Selection(db, options);
        if (!chosen) return Fail(kExitUsage, chosen.ErrorText());
        selection = *chosen;
        if (journal && !journal->SameRun(site, selection))
            return Fail(kExitUsage, QStringLiteral("選択が中断した取得のものと異なります"));
    }
    CliBrowser browser;
    if (site == Site::Two) {
        Result<CliBrowser> made = MakeBrowser();
        if (!made) return Fail(kExitUsage, made.ErrorText());
        browser = std::move(*made);
    }

    CliRunView view;
    const Site1Profile site1;
    const Site2Profile site2(browser.browser.get());
    RunController controller(&view, &db, {&site1, &site2});
    controller.SetSiteSettings(*settings);
    controller.SetWorkDir(paths.workDir);
    controller.SetRegisterPath(options.registerPath.isEmpty() ? paths.agencyRegister
                                                              : options.registerPath);
    StopSignals stopSignals;
    // Without it an interrupt would end the program mid-line instead of like a cancel.
    if (!stopSignals.IsReady())
        return Fail(
            kExitUsage,
            QStringLiteral("SIGINT、SIGTERM と SIGHUP を扱えません: %1").arg(stopSignals.Error()));
    // The register may hold the main thread while another program has it locked; a signal
    // ends that wait at once.
    AgencyRegister::SetProcessStopCheck(&StopSignals::Arrived);
    // A signal is a confirmed cancel; for site 2 a second one also stops the browser.
    QObject::connect(&stopSignals, &StopSignals::StopRequested, &controller, [&controller] {
        const bool first = controller.StopWouldAct();
        controller.Stop(StopReason::Cancel);
        // Said once the run has been told, so that whoever reads it knows the stop is under way.
        if (first) std::fprintf(stderr, "%s\n", texts::kStopping.toUtf8().constData());
    });

    const Result<void> started =
        journal ? controller.Resume(options.outputPath, options.xlsx)
                : controller.Start({site, selection, options.outputPath, options.encoding,
                                    options.refresh, options.xlsx});
    if (!started) return Fail(kExitUsage, started.ErrorText());
    return view.Ended() ? view.ExitCode() : app->exec();
}

}  // namespace orvel
