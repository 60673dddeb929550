#pragma once

#include <QStringList>
#include <chrono>

#include "site2/browser.h"

namespace orvel::testing {

// A browser whose events the test sends; it records what it was asked to do.
class FakeBrowser : public Browser {
  public:
    void Navigate(const QString& url) override {
        navigations.append(url);
        navigatedAt.append(std::chrono::steady_clock::now());
    }
    void RunScript(const QString& script) override { scripts.append(script); }
    void SetMaxPageBytes(qint64 bytes) override { maxPageBytes = bytes; }
    void Stop() override {
        ++stops;
        // A report of the stopped navigation that slips through at once.
        if (reportOnStop) emit NavigationCompleted(Status(200));
    }

    static NavigationOutcome Status(int status) {
        NavigationOutcome outcome;
        outcome.httpStatus = status;
        return outcome;
    }
    static NavigationOutcome Refused() {
        NavigationOutcome outcome;
        outcome.failure = NavigationOutcome::Failure::Connection;
        outcome.errorCode = -102;
        outcome.errorText = QStringLiteral("net::ERR_CONNECTION_REFUSED");
        return outcome;
    }

    // A page that came with status 200, or a site that refused the connection.
    void CompleteNavigation(bool failed = false) {
        emit NavigationCompleted(failed ? Refused() : Status(200));
    }
    void CompleteNavigation(const NavigationOutcome& outcome) { emit NavigationCompleted(outcome); }
    // The page script's value.
    void Answer(const QString& json) { emit ScriptCompleted(json); }

    QStringList navigations;
    QList<std::chrono::steady_clock::time_point> navigatedAt;
    QStringList scripts;
    int stops = 0;
    qint64 maxPageBytes = 0;
    bool reportOnStop = false;
};

}  // namespace orvel::testing
