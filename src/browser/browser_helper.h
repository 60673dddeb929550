#pragma once

#include <QString>

namespace orvel {

// The browser engine runs its pages in a helper process and ends this process at once when it
// cannot find it; without it no site-2 page loads. Looks where the engine looks, in its order:
// only QTWEBENGINEPROCESS_PATH when that is set, else Qt's libexec folder, then the folder of
// the executable. Sets `where` to the helper the engine will start or, when there is none, to
// every place looked at, one per line.
bool BrowserHelperFound(QString* where);

// "'QtWebEngineProcess' ..." with the places looked at, for a box or standard error.
QString BrowserHelperMissingText(const QString& where);

}  // namespace orvel

namespace orvel {

// Before the engine starts: caps the script heap of the engine's page processes, so that a
// page allocating without end has its process ended early instead of growing for gigabytes;
// and keeps the engine's own error reports off standard error. Flags the user set in
// QTWEBENGINE_CHROMIUM_FLAGS are left as they are.
void SetBrowserEngineFlags();

}  // namespace orvel
