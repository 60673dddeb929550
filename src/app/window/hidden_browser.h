#pragma once

class QWidget;

namespace orvel {

class Browser;

// `webBrowser1`: a 5x5 web view outside the window's client area, holding the crawl's page.
// Returns the Browser over that page; `view` gets the view. Both are children of `window`.
Browser* CreateHiddenBrowser(QWidget* window, QWidget** view);

}  // namespace orvel
