#pragma once

#include <QObject>
#include <QString>

namespace orvel {

// How a navigation ended, as far as the engine tells.
struct NavigationOutcome {
    // Why no page could be had at all; an HTTP error status is a page like any other.
    enum class Failure {
        None,
        Connection,     // refused, reset, cut short
        Dns,            // the host name did not resolve
        Certificate,    // the site's certificate did not verify
        Http,           // the engine's own refusal or a broken answer (a redirect loop, a bad port)
        LeftSite,       // the top frame was sent to another origin; `errorText` names where
        Download,       // the answer was a file to save, not a page
        NoPage,         // the answer kept the old page (204, 205) or the load was abandoned
        RendererEnded,  // the process running the page ended (crash, out of memory, killed)
        TooLarge,       // the page's process outgrew what a page within the size limit needs
    };

    Failure failure = Failure::None;
    int errorCode = 0;   // the engine's, when it failed; the exit code for RendererEnded
    QString errorText;   // the engine's, when it failed: "net::ERR_CONNECTION_REFUSED"
    int httpStatus = 0;  // of the page's answer; 0 when the engine named none
    // For TooLarge: the resident size of the page's process when it was ended, and the limit.
    qint64 memoryBytes = 0;
    qint64 memoryLimit = 0;

    bool Failed() const { return failure != Failure::None; }
};

// The embedded browser as the site-2 crawl uses it. Events arrive on the main thread.
// A navigation ends in one NavigationCompleted; after that, until the next Navigate, Stop or
// Reset, PageLost may still say that its page is gone (its process ended, or it tried to send
// the top frame elsewhere), and then no script result of that page arrives any more.
class Browser : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Top-frame navigations away from the origin of `url` are refused until the next Navigate.
    virtual void Navigate(const QString& url) = 0;
    // Runs `script` where nothing the page defines can reach it.
    virtual void RunScript(const QString& script) = 0;
    // Abandons the pending navigation and leaves the page for a blank one, so that nothing it
    // scheduled (timers, a refresh) runs on; reports nothing more of it.
    virtual void Stop() = 0;
    // As Stop, and ends the process running the page, which may be stuck in a script; the next
    // navigation starts on a fresh one.
    virtual void Reset() { Stop(); }
    // The size of the largest page the crawl reads. A page whose process grows far beyond what
    // such a page needs (a document of hundreds of megabytes) is given up as TooLarge while it
    // loads, before the engine has built all of it.
    virtual void SetMaxPageBytes(qint64 /*bytes*/) {}

  signals:
    void NavigationCompleted(const orvel::NavigationOutcome& outcome);
    // The script's value as JSON text: a string in JSON string notation, "null" for no value.
    void ScriptCompleted(const QString& resultJson);
    void PageLost(const orvel::NavigationOutcome& outcome);
};

}  // namespace orvel
