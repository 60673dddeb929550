#pragma once

#include <QStringList>

#include "site2/browser.h"

namespace orvel::testing {

// A browser whose events the test sends; it records what it was asked to do.
class FakeBrowser : public Browser {
  public:
    void Navigate(const QString& url) override { navigations.append(url); }
    void RunScript(const QString& script) override { scripts.append(script); }
    void Stop() override { ++stops; }

    // A page that came with status 200.
    void CompleteNavigation() {
        NavigationOutcome outcome;
        outcome.httpStatus = 200;
        emit NavigationCompleted(outcome);
    }

    QStringList navigations;
    QStringList scripts;
    int stops = 0;
};

}  // namespace orvel::testing
