#pragma once

#include <signal.h>

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace orvel {

// Turns SIGINT and SIGTERM into a signal on the main thread (a signal handler may do next to
// nothing itself, so it only writes a byte to a socket pair). One at a time per process; the
// actions it replaced come back when it goes.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // False when the handler could not be set up; Error() says why. Nothing was changed then.
    bool IsReady() const { return ready_; }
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
    struct sigaction previousInt_ = {};
    struct sigaction previousTerm_ = {};
    bool intInstalled_ = false;
    bool termInstalled_ = false;
};

}  // namespace orvel
