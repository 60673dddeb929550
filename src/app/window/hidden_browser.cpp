#include "app/window/hidden_browser.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWebEngineView>

#include "browser/webengine_browser.h"

namespace orvel {

Browser* CreateHiddenBrowser(QWidget* window, QWidget** view) {
    // On a desktop's display the view draws through OpenGL once its first page is there, and a
    // window made for plain drawing then has its native window destroyed and made again (mapped
    // twice, ~45 ms apart on X11). A GL child from the start, never shown, has it made for both
    // at once. Other platforms (offscreen) draw the view plainly and have no GL widgets.
    const QString platform = QGuiApplication::platformName();
    if ((platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"))) &&
        QOpenGLContext::globalShareContext())
        (new QOpenGLWidget(window))->hide();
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
