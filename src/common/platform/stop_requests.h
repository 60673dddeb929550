#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "common/result.h"

namespace orvel::platform {

// The user's requests to stop a program without a window: Ctrl+C, a request to end from the
// system or another program, and the terminal closing (SIGINT, SIGTERM, SIGHUP here). Each one
// becomes a call of `onStop` on the thread of `context`, as the system's handler itself may do
// next to nothing. One at a time per process; what it replaced comes back when it goes.
class StopRequests {
  public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Nothing is changed when it fails: an error of ErrorKind::BadInput (no text) when another
    // of this process is started, else one naming the step that failed and the reason.
    Result<void> Start(QObject* context, std::function<void()> onStop);
    // Whether a request has arrived since the start. Safe on any thread at any moment.
    static bool Arrived();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvel::platform
