/*
 * Holds one engine pointer for the whole process, null at first; the last install wins.
 */
#include "app/cli/browser_engine.h"

namespace orvel {

namespace {
BrowserEngine* installed = nullptr;
}  // namespace

BrowserEngine* InstalledBrowserEngine() {
    return installed;
}

void InstallBrowserEngine(BrowserEngine* engine) {
    installed = engine;
}

}  // namespace orvel
