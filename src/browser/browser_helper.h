#pragma once

#include <QString>

namespace orvel {

// The browser engine runs its pages in a helper process; without it no site-2 page loads.
// Sets `checkedPath` to where it was looked for.
bool BrowserHelperFound(QString* checkedPath);

}  // namespace orvel
