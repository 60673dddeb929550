#include "app/window/hidden_browser.h"

#include <QWebEngineView>

#include "browser/webengine_browser.h"

namespace orvel {

Browser* CreateHiddenBrowser(QWidget* window, QWidget** view) {
    auto* webView = new QWebEngineView(window);
    webView->setGeometry(-10, -10, 5, 5);
    QWebEnginePage* page = CreateBrowserPage(nullptr);
    auto* browser = new WebEngineBrowser(page, window);
    // The page lives as long as the browser that drives it; the view only shows it.
    page->setParent(browser);
    webView->setPage(page);
    *view = webView;
    return browser;
}

}  // namespace orvel
