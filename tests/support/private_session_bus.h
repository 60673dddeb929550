#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvel::testing {

// A session bus of the test's own (dbus-daemon --session), and on it, when asked, the
// stand-in notification service (notification_standin). Both end with this object.
class PrivateSessionBus {
  public:
    ~PrivateSessionBus() {
        for (QProcess* p : {&standIn_, &daemon_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }

    // False when dbus-daemon is missing or does not start.
    bool Start() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(10000)) return false;
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(10000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    QString Address() const { return address_; }

    // `record`: the file it notes each notification in; `takeAction`: it takes the default
    // action of each, else closes it.
    bool StartNotificationService(const QString& program, const QString& record, bool takeAction) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        standIn_.setProcessEnvironment(env);
        standIn_.start(program,
                       {record, takeAction ? QStringLiteral("action") : QStringLiteral("close")});
        if (!standIn_.waitForStarted(10000)) return false;
        while (!standIn_.canReadLine())
            if (!standIn_.waitForReadyRead(10000)) return false;
        return standIn_.readLine().trimmed() == "ready";
    }

  private:
    QProcess daemon_;
    QProcess standIn_;
    QString address_;
};

}  // namespace orvel::testing
