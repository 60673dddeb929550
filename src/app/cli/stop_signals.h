#pragma once

#include <QObject>
#include <QString>

#include "common/platform/stop_requests.h"

namespace orvel {

// Turns the user's requests to stop (Ctrl+C, a request to end, a closed terminal) into a
// signal on the main thread. One at a time per process; the actions it replaced come back when
// it goes.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the handler could not be set up; Error() says why. Nothing was changed then.
    bool IsReady() const { return ready_; }
    // Whether a signal has arrived since the handler was set up. Safe on any thread at any
    // moment: for a wait on the main thread that would hear StopRequested only once it is over.
    static bool Arrived();
    QString Error() const { return error_; }

  signals:
    // Once per signal that arrived.
    void StopRequested();

  private:
    platform::StopRequests requests_;
    bool ready_ = false;
    QString error_;
};

}  // namespace orvel
