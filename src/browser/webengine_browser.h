#pragma once

#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include "site2/browser.h"

class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;

namespace orvel {

enum class BrowserProfile {
    Persistent,    // the window's: cookies and cache under the local application-data folder
    OffTheRecord,  // a command-line run's: nothing kept, nothing shared with other processes
};

// A page that keeps to itself: it opens no window and no dialog (alerts are dropped, a
// confirm is answered no, a prompt cancelled, leaving the page allowed, no file chosen), and
// refuses top-frame navigations to another origin than the one set.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
  public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent);
    // "scheme://host:port"; empty: any.
    void SetOrigin(const QString& origin) { origin_ = origin; }

  signals:
    // Sent from inside the engine's own call, before the engine acts on the refusal.
    void NavigationRefused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& msg) override;
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }

  private:
    QString origin_;
};

// "scheme://host:port" of `url`, the port spelled out.
QString OriginOf(const QUrl& url);

// The page the site-2 crawl drives: a profile of its own (`profile`), no script-opened windows,
// and every new-window request refused. Opens no window; the window may show it in a view. The
// profile is owned by the page.
BrowserPage* CreateBrowserPage(QObject* parent,
                               BrowserProfile profile = BrowserProfile::Persistent);

// The Browser interface over a Qt WebEngine page (a BrowserPage, for the origin rule). Reports
// only the navigations it issued: the reports of a stopped or replaced navigation, and script
// results that arrive after the page was sent elsewhere, are dropped.
class WebEngineBrowser : public Browser {
    Q_OBJECT
  public:
    explicit WebEngineBrowser(QWebEnginePage* page, QObject* parent = nullptr);
    ~WebEngineBrowser() override;

    void Navigate(const QString& url) override;
    void RunScript(const QString& script) override;
    void Stop() override;
    void Reset() override;
    void SetMaxPageBytes(qint64 bytes) override;

    QWebEnginePage* Page() const { return page_; }

  private:
    enum class Phase {
        Idle,     // nothing pending: stopped, or the page was lost
        Loading,  // a navigation was issued and has not completed
        Loaded,   // it completed; its page may be read
    };

    // Before a load may be issued: nothing, the blank page on its way, or the end of a
    // process that was told to end.
    enum class Settling { None, Blank, Ending };

    void StartLoad();
    void Abandon();
    void EndRenderer();
    void SettleTimedOut();
    void Settled();
    void Complete(const NavigationOutcome& outcome);
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void NavigationRefused(const QUrl& url);
    void DownloadRequested(QWebEngineDownloadRequest* download);
    void RendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void LosePage(const NavigationOutcome& outcome);
    void WatchMemory();

    QWebEnginePage* page_;
    BrowserPage* ownPage_;  // the same page when it is a BrowserPage
    // Raised by every Navigate, Stop, Reset and lost page; a script result of an older one is
    // stale.
    quint64 generation_ = 0;
    Phase phase_ = Phase::Idle;
    // After Navigate: ignore reports until this navigation has started.
    bool awaitingStart_ = false;
    // A page process ended, or a navigation was refused, since the last load told to start.
    bool afterEnd_ = false;
    QString url_;
    // Of the pending or last navigation: where the page tried to go, and whether the answer
    // was a download.
    QString leftFor_;
    bool download_ = false;
    // A load ended without a page, held back a moment in case it was a download.
    NavigationOutcome heldOutcome_;
    QTimer heldOutcomeWait_;
    Settling settling_ = Settling::None;
    bool loadWhenSettled_ = false;  // a Navigate came meanwhile
    QTimer settleWait_;
    // What the page's process may hold while a navigation is pending or its page is read;
    // weighed at short intervals meanwhile.
    qint64 memoryLimit_;
    QTimer memoryWatch_;
};

// The resident size a page process may reach when the largest page read is `maxPageBytes`.
qint64 PageMemoryLimitFor(qint64 maxPageBytes);

// JSON text of a script's value: a string in JSON string notation, "null" for no value.
QString ScriptValueToJson(const QVariant& value);

}  // namespace orvel
