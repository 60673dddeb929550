#pragma once

#include <QObject>
#include <QString>

namespace orvel {

// How a navigation ended, as far as the engine tells.
struct NavigationOutcome {
    // Why no page could be had at all; an HTTP error status is a page like any other.
    enum class Failure {
        None,
        Connection,   // refused, reset, cut short
        Dns,          // the host name did not resolve
        Certificate,  // the site's certificate did not verify
        Http,         // the engine's own refusal or a broken answer (a redirect loop, a bad port)
    };

    Failure failure = Failure::None;
    int errorCode = 0;   // the engine's, when it failed
    QString errorText;   // the engine's, when it failed: "net::ERR_CONNECTION_REFUSED"
    int httpStatus = 0;  // of the page's answer; 0 when the engine named none

    bool Failed() const { return failure != Failure::None; }
};

// The embedded browser as the site-2 crawl uses it. Events arrive on the main thread.
class Browser : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual void Navigate(const QString& url) = 0;
    virtual void RunScript(const QString& script) = 0;
    // Abandons the pending navigation; it reports no completion.
    virtual void Stop() = 0;

  signals:
    void NavigationCompleted(const orvel::NavigationOutcome& outcome);
    // The script's value as JSON text: a string in JSON string notation, "null" for no value.
    void ScriptCompleted(const QString& resultJson);
};

}  // namespace orvel
