// A stand-in org.freedesktop.Notifications service for tests, on the session bus it is given.
// Usage: notification_standin RECORD action|close
// Appends one line per notification to RECORD ("summary<TAB>body<TAB>actions"), then answers
// it as a user would: takes its default action, or closes it. Prints "ready" once registered.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QFile>
#include <QTimer>
#include <QVariantMap>
#include <cstdio>

// Its slots and signals are exported as they stand, so their parameter types and order form the
// D-Bus signatures that clients call. The class info sets the interface name; without it Qt would
// derive one from the class name and calls to the standard interface would not match.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    Notifications(QString record, bool takeAction)
        : record_(std::move(record)), takeAction_(takeAction) {}

  public slots:
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    uint Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        QFile file(record_);
        // Line breaks in the body become spaces, so that they do not split the notification's
        // line.
        if (file.open(QIODevice::Append))
            file.write((summary + '\t' + QString(body).replace('\n', ' ') + '\t' +
                        actions.join(',') + '\n')
                           .toUtf8());
        file.close();
        // Ids start at 1, since 0 is not a valid notification id. A request to replace an earlier
        // notification gets a new id as well.
        const uint id = ++last_;
        // Deferred to the event loop so that the reply with the id leaves first; a signal sent
        // from inside this call would name an id the client does not know yet.
        QTimer::singleShot(0, this, [this, id] {
            if (takeAction_)
                emit ActionInvoked(id, QStringLiteral("default"));
            else
                emit NotificationClosed(id, 2);
        });
        return id;
    }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
    // Qt returns the reference parameters as further output values after the return value, which
    // gives the order name, vendor, version, spec.
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("orvel tests");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("stand-in");
    }

  signals:
    void ActionInvoked(uint id, const QString& key);
    void NotificationClosed(uint id, uint reason);

  private:
    QString record_;
    bool takeAction_;
    uint last_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    Notifications service(QString::fromLocal8Bit(argv[1]), qstrcmp(argv[2], "action") == 0);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, so a client that sees the service appear also
    // finds the object.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot register: %s\n",
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in blocks; without the flush a parent waiting for this line
    // would not get it while the loop runs.
    std::fflush(stdout);
    return app.exec();
}

#include "notification_standin.moc"
