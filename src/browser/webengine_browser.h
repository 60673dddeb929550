#pragma once

#include <QString>

#include "site2/browser.h"

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace orvel {

enum class BrowserProfile {
    Persistent,    // the window's: cookies and cache under the local application-data folder
    OffTheRecord,  // a command-line run's: nothing kept, nothing shared with other processes
};

// The page the site-2 crawl drives: a profile of its own (`profile`), no script-opened windows,
// and every new-window request refused. Opens no window; the window may show it in a view. The
// profile is owned by the page.
QWebEnginePage* CreateBrowserPage(QObject* parent,
                                  BrowserProfile profile = BrowserProfile::Persistent);

// The Browser interface over a Qt WebEngine page. Reports only the navigations it issued: the
// reports of a stopped or replaced navigation, and script results that arrive after the page
// was sent elsewhere, are dropped.
class WebEngineBrowser : public Browser {
    Q_OBJECT
  public:
    explicit WebEngineBrowser(QWebEnginePage* page, QObject* parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const QString& url) override;
    void RunScript(const QString& script) override;
    void Stop() override;

    QWebEnginePage* Page() const { return page_; }

  private:
    void LoadingChanged(const QWebEngineLoadingInfo& info);

    QWebEnginePage* page_;
    // Raised by every Navigate and Stop; a script result of an older one is stale.
    quint64 generation_ = 0;
    // After Navigate: ignore reports until this navigation has started.
    bool awaitingStart_ = false;
    // After Stop: ignore reports until the next Navigate.
    bool stopped_ = false;
};

// JSON text of a script's value: a string in JSON string notation, "null" for no value.
QString ScriptValueToJson(const QVariant& value);

}  // namespace orvel
