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
#include "common/site_settings.h"
#include "run/run_controller.h"
#include "run/run_journal.h"
#include "run/run_texts.h"

namespace orvel {

namespace {

int Fail(int code, const QString& message) {
    std::fprintf(stderr, "orvel collect: %s\n", message.toUtf8().constData());
    return code;
}

}  // namespace

int RunCollectCommand(int argc, char** argv, const CollectOptions& given) {
    CollectOptions options = given;
    std::optional<RunJournal> journal;
    if (options.resume) {
        // The run to go on with names its site and selection; any given must be the same.
        QString error;
        journal = RunJournal::Load(RunJournal::PathFor(options.outputPath), &error);
        if (!journal) return Fail(kExitUsage, QStringLiteral("nothing to resume: ") + error);
        if (options.site != 0 && options.site != journal->site)
            return Fail(kExitUsage,
                        QStringLiteral("--site %1 differs from the interrupted run's site %2")
                            .arg(options.site)
                            .arg(journal->site));
        options.site = journal->site;
    }
    // No display is needed: site 2's browser renders offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Site 1 needs no GUI at all; site 2's browser engine needs a GUI application.
    const bool wantsBrowser = options.site == 2;
    // Standard error carries the run's status lines; the engine's start-up report and the
    // pages' console messages would drown them.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext*=false\njs*=false"));
    std::unique_ptr<QCoreApplication> app;
    if (wantsBrowser)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QString error;

    // Without it every character of the file would be written as "?".
    if (!Cp932ConverterOpens()) return Fail(kExitUsage, texts::kCp932ConverterMissing);

    const AppPaths paths = ProgramPaths();
    QString sitesFile = options.sitesFile;
    if (sitesFile.isEmpty()) {
        if (!paths.CreateSiteSettings(&error)) return Fail(kExitUsage, error);
        sitesFile = paths.siteSettings;
    }
    SiteSettings settings;
    if (!SiteSettings::Load(sitesFile, &settings, &error)) return Fail(kExitUsage, error);

    AreaDatabase db;
    if (!db.Open(paths.referenceDb, &error)) return Fail(kExitUsage, error);
    SelectionSnapshot selection;
    if (!journal || options.HasSelection()) {
        try {
            if (!SelectionFromOptions(db, options, &selection, &error))
                return Fail(kExitUsage, error);
        } catch (const DatabaseError& e) {
            return Fail(kExitUsage, e.message);
        }
        if (journal && !journal->SameRun(options.site, selection))
            return Fail(kExitUsage,
                        QStringLiteral("the selection differs from the interrupted run's"));
    }

    // The page (and its profile) goes after the browser that drives it.
    std::unique_ptr<QWebEnginePage> page;
    std::unique_ptr<Browser> browser;
    if (options.site == 2) {
        // The engine would end the process at the first page without its helper.
        QString where;
        if (!BrowserHelperFound(&where)) return Fail(kExitUsage, BrowserHelperMissingText(where));
        // A profile of its own, so that runs beside the window or each other share nothing.
        page.reset(CreateBrowserPage(nullptr, BrowserProfile::OffTheRecord));
        browser = std::make_unique<WebEngineBrowser>(page.get());
    }

    CliRunView view;
    RunController controller(&view, &db, browser.get());
    controller.SetSiteSettings(settings);
    controller.SetDbDir(paths.workDir);
    controller.SetOutputEncoding(options.encoding);
    StopSignals stopSignals;
    // Without it an interrupt would end the program mid-line instead of like a cancel.
    if (!stopSignals.IsReady())
        return Fail(
            kExitUsage,
            QStringLiteral("cannot handle SIGINT and SIGTERM: %1").arg(stopSignals.Error()));
    // A signal is a confirmed cancel; for site 2 a second one also stops the browser.
    QObject::connect(&stopSignals, &StopSignals::StopRequested, &controller,
                     [&controller] { controller.CancelClick(); });

    const bool started =
        journal ? controller.ResumeRun(options.outputPath, &error)
                : controller.StartRun(options.site, selection, options.outputPath, &error);
    if (!started) return Fail(kExitUsage, error);
    if (view.Ended()) return view.ExitCode();
    return app->exec();
}

}  // namespace orvel
