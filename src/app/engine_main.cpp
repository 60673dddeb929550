// The part of the program that needs the browser engine or Qt Widgets: the window and site-2
// runs. Built as a library of its own, which the program loads only for them. It holds the
// connections library's part too, for a run started from the window or a scheduled run.
#include <QApplication>
#include <QCoreApplication>
#include <QWebEnginePage>
#include <cstdio>
#include <memory>

#include "app/cli/browser_engine.h"
#include "app/cli/command_line.h"
#include "app/cli/connections.h"
#include "app/library_entries.h"
#include "app/window/window_program.h"
#include "browser/browser_helper.h"
#include "browser/webengine_browser.h"
#include "common/platform/process.h"

extern "C" const orvel::Connections* orvel_connections();

namespace orvel {
namespace {

// A page (and profile) of its own, so that runs beside the window or each other share nothing.
class WebEngineCliBrowser final : public CliBrowser {
  public:
    WebEngineCliBrowser()
        : page_(CreateBrowserPage(nullptr, BrowserProfile::OffTheRecord)),
          browser_(std::make_unique<WebEngineBrowser>(page_.get())) {}
    Browser* Get() override { return browser_.get(); }

  private:
    // The page goes after the browser that drives it.
    std::unique_ptr<QWebEnginePage> page_;
    std::unique_ptr<Browser> browser_;
};

class WebEngine final : public BrowserEngine {
  public:
    std::unique_ptr<QCoreApplication> Application(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }
    Result<std::unique_ptr<CliBrowser>> NewBrowser() override {
        // The engine would end the process at the first page without its helper.
        QString where;
        if (!BrowserHelperFound(&where)) return Error{BrowserHelperMissingText(where)};
        return std::unique_ptr<CliBrowser>(std::make_unique<WebEngineCliBrowser>());
    }
};

}  // namespace
}  // namespace orvel

extern "C" ORVEL_LIBRARY_EXPORT int orvel_engine_main(int argc, char** argv) {
    // Chromium will not start as root with its sandbox on; a normal user keeps the sandbox.
    if (orvel::platform::RunsAsSuperUser() &&
        qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Read once, when the engine starts.
    orvel::SetBrowserEngineFlags();
    // The browser engine shares GL contexts with the widgets; must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static orvel::WebEngine engine;
    orvel::InstallBrowserEngine(&engine);
    orvel::InstallConnections(*orvel_connections());

    orvel::StandardStreams output;
    const orvel::ProgramCall call = orvel::ReadProgramArguments(argc, argv, output);
    switch (call.kind) {
        case orvel::ProgramCall::Kind::Done:
            return call.exitCode;
        case orvel::ProgramCall::Kind::Command:
            return orvel::RunCommand(*orvel::FindCommand(call.command), call.arguments, output,
                                     argc, argv);
        case orvel::ProgramCall::Kind::Window:
            break;
    }
    // Qt would abort, advising to reinstall; the command line needs no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(
            orvel::NoDisplayMessage(
                QStringLiteral("画面がありません（DISPLAY も WAYLAND_DISPLAY もありません）。"))
                .toUtf8()
                .constData(),
            stderr);
        return orvel::kExitNoDisplay;
    }
    return orvel::RunWindowProgram(argc, argv);
}
