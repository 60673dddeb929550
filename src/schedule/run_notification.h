#pragma once

#include <QString>

#include "run/run_outcome.h"
#include "run/run_view.h"

namespace orvel {

// How a scheduled run ended, in one line for the list and the notification, and the file a
// user would open next.
struct RunResultText {
    QString line;
    QString openPath;  // the change report, else the output; empty when there is neither
};
RunResultText ResultTextOf(RunOutcome outcome, const RunSummary& summary);

// The desktop notification at the end of a scheduled run. Its action opens `openPath`.
class RunNotifier {
  public:
    virtual ~RunNotifier() = default;
    // False with `why` when it cannot be shown. With an action, waits up to `waitMs` for the
    // user to take it or close the notification.
    virtual bool Show(const QString& title, const RunResultText& result, int waitMs,
                      QString* why = nullptr) const = 0;
};

}  // namespace orvel
