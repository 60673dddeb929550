#pragma once

#include <QObject>
#include <QString>

namespace orvel {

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
    // `failed`: the page could not be reached at all (connection, DNS, certificate); an HTTP
    // error status is not a failure.
    void NavigationCompleted(bool failed);
    // The script's value as JSON text: a string in JSON string notation, "null" for no value.
    void ScriptCompleted(const QString& resultJson);
};

}  // namespace orvel
