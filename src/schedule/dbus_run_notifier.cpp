/*
 * Shows a run's result as a desktop notification over D-Bus and, when it carries an action, blocks
 * in a local event loop until the user answers. Show first asks the service for its capabilities,
 * then decides between an action and a plain path in the text. NotificationWatch receives the
 * service's signals and ends the loop, as does a timer.
 */
#include "schedule/dbus_run_notifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QVariantMap>

namespace orvel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAction = QStringLiteral("default");

// Ends `loop` when the user takes the notification's action or it closes; the action opens
// the file.
class NotificationWatch : public QObject {
    Q_OBJECT
  public:
    NotificationWatch(QString openPath, QEventLoop* loop)
        : openPath_(std::move(openPath)), loop_(loop) {}
    void SetId(uint id) { id_ = id; }

  public slots:
    void ActionInvoked(uint id, const QString& key) {
        // The signals are broadcast for every application's notifications, so those with another
        // id are passed over.
        if (id != id_) return;
        if (key == kAction) QProcess::startDetached(QStringLiteral("xdg-open"), {openPath_});
        loop_->quit();
    }
    void NotificationClosed(uint id, uint /*reason*/) {
        if (id == id_) loop_->quit();
    }

  private:
    // 0 until SetId; the service hands out ids above 0, so no signal matches before then.
    uint id_ = 0;
    QString openPath_;
    QEventLoop* loop_;
};

}  // namespace

bool DBusRunNotifier::Show(const QString& title, const RunResultText& result, int waitMs,
                           QString* why) const {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (why) *why = QStringLiteral("セッションバスがありません");
        return false;
    }
    // GetCapabilities doubles as the test for a running service: an error reply ends here, before
    // anything is shown.
    QDBusInterface notifications(kService, kPath, kService, bus);
    // A service that cannot show actions gets the file's name in the text instead.
    const QDBusReply<QStringList> capabilities =
        notifications.call(QStringLiteral("GetCapabilities"));
    if (!capabilities.isValid()) {
        if (why) *why = capabilities.error().message();
        return false;
    }
    const bool actions =
        !result.openPath.isEmpty() && capabilities.value().contains(QStringLiteral("actions"));
    QString body = result.line;
    if (!result.openPath.isEmpty() && !actions) body += QLatin1Char('\n') + result.openPath;
    const QStringList actionList =
        actions ? QStringList{kAction, QStringLiteral("開く")} : QStringList{};
    // Listening before the notification shows: the user may take it at once.
    QEventLoop loop;
    // Declared after the loop, so it is destroyed first and its loop pointer stays valid for its
    // whole life.
    NotificationWatch watch(result.openPath, &loop);
    if (actions) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), &watch,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), &watch,
                    SLOT(NotificationClosed(uint, uint)));
    }
    // 0u asks for a new notification instead of replacing one, and -1 leaves the display time to
    // the service.
    const QDBusReply<uint> id =
        notifications.call(QStringLiteral("Notify"), QStringLiteral("orvel"), 0u, QString(), title,
                           body, actionList, QVariantMap(), -1);
    if (!id.isValid()) {
        if (why) *why = id.error().message();
        return false;
    }
    if (!actions || waitMs <= 0) return true;
    // Signals that arrived since the connect are delivered once the loop runs, so the id is set
    // before exec().
    watch.SetId(id.value());
    // Running out of time still returns true, since the notification was shown.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

}  // namespace orvel

#include "dbus_run_notifier.moc"
