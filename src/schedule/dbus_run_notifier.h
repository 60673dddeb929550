#pragma once

#include "schedule/run_notification.h"

namespace orvel {

// The notification through org.freedesktop.Notifications on the session bus; its action opens
// the file with xdg-open.
class DBusRunNotifier : public RunNotifier {
  public:
    // False with `why` when there is no session bus or no notification service on it.
    bool Show(const QString& title, const RunResultText& result, int waitMs,
              QString* why = nullptr) const override;
};

}  // namespace orvel
