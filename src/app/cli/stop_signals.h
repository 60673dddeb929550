#pragma once

#include <signal.h>

#include <QObject>
#include <QString>
#include <iterator>

class QSocketNotifier;

namespace orvel {

// Turns SIGINT, SIGTERM and SIGHUP (a closed terminal) into a signal on the main thread (a signal
// handler may do next to nothing itself, so it only writes a byte to a socket pair). One at a time
// per process; the actions it replaced come back when it goes.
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
    void Fail(const char* step, int error);
    void Release();  // puts back what the constructor changed
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
    bool ready_ = false;
    QString error_;
    int readFd_ = -1;
    int writeFd_ = -1;
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr const char* kSignalSteps[] = {"sigaction(SIGINT)", "sigaction(SIGTERM)",
                                                   "sigaction(SIGHUP)"};
    struct sigaction previous_[std::size(kSignals)] = {};
    bool installed_[std::size(kSignals)] = {};
};

}  // namespace orvel
