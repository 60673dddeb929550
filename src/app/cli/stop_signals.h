#pragma once

#include <QObject>

class QSocketNotifier;

namespace orvel {

// Turns SIGINT and SIGTERM into a signal on the main thread (a signal handler may do next to
// nothing itself, so it only writes a byte to a socket pair).
class StopSignals : public QObject {
    Q_OBJECT
  public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

  signals:
    void StopRequested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace orvel
