#pragma once

#include <QCoreApplication>
#include <memory>

#include "common/result.h"
#include "site2/browser.h"

namespace orvel {

// A site-2 browser, with the page it drives, kept alive together.
class CliBrowser {
  public:
    virtual ~CliBrowser() = default;
    virtual Browser* Get() = 0;
};

// What a site-2 run needs of the browser engine. The program alone links none of it: the engine
// library installs one before it runs a command, and a command that needs it (ProgramPart)
// is handed to that library.
class BrowserEngine {
  public:
    virtual ~BrowserEngine() = default;
    // The application object the engine needs (a GUI one, offscreen).
    virtual std::unique_ptr<QCoreApplication> Application(int& argc, char** argv) = 0;
    // A browser with a page (and profile) of its own; an Error says why there is none.
    virtual Result<std::unique_ptr<CliBrowser>> NewBrowser() = 0;
};

// nullptr unless the engine library installed one.
BrowserEngine* InstalledBrowserEngine();
void InstallBrowserEngine(BrowserEngine* engine);

}  // namespace orvel
