#include "schedule/run_notification.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QFileInfo>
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
        if (id != id_) return;
        if (key == kAction) QProcess::startDetached(QStringLiteral("xdg-open"), {openPath_});
        loop_->quit();
    }
    void NotificationClosed(uint id, uint /*reason*/) {
        if (id == id_) loop_->quit();
    }

  private:
    uint id_ = 0;
    QString openPath_;
    QEventLoop* loop_;
};

}  // namespace

RunResultText ResultTextOf(RunOutcome outcome, const RunSummary& s) {
    RunResultText result;
    if (QFileInfo::exists(s.changeReportPath))
        result.openPath = s.changeReportPath;
    else if (QFileInfo::exists(s.outputPath))
        result.openPath = s.outputPath;
    switch (outcome) {
        case RunOutcome::Done:
        case RunOutcome::NothingFound:
            break;
        case RunOutcome::Cancelled:
            result.line = QStringLiteral("中断しました（次回の定期取得で続きから取得します）");
            return result;
        case RunOutcome::SiteUnreachable:
        case RunOutcome::SiteStoppedAnswering:
            result.line = QStringLiteral("サイトに接続できませんでした");
            return result;
        case RunOutcome::OutputFailed:
        case RunOutcome::WriteFailed:
        case RunOutcome::Failed:
            result.line = QStringLiteral("取得に失敗しました: %1").arg(s.reason);
            return result;
    }
    if (s.gaps > 0) {
        result.line = QStringLiteral("取得できなかったページが %1 件あります（一覧: %2）")
                          .arg(s.gaps)
                          .arg(s.reportPath);
    } else if (!s.comparisonFailure.isEmpty()) {
        result.line = QStringLiteral("%1件を書き出しました（前回との比較はできませんでした）")
                          .arg(s.recordsWritten);
    } else if (s.targetsCompared > 0) {
        result.line = QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件")
                          .arg(s.added)
                          .arg(s.changed)
                          .arg(s.removed);
    } else {
        result.line =
            QStringLiteral("%1件を書き出しました（初回のため比較なし）").arg(s.recordsWritten);
    }
    return result;
}

bool RunNotification::Show(const QString& title, const RunResultText& result, int waitMs,
                           QString* why) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (why) *why = QStringLiteral("セッションバスがありません");
        return false;
    }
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
    NotificationWatch watch(result.openPath, &loop);
    if (actions) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), &watch,
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), &watch,
                    SLOT(NotificationClosed(uint, uint)));
    }
    const QDBusReply<uint> id =
        notifications.call(QStringLiteral("Notify"), QStringLiteral("orvel"), 0u, QString(), title,
                           body, actionList, QVariantMap(), -1);
    if (!id.isValid()) {
        if (why) *why = id.error().message();
        return false;
    }
    if (!actions || waitMs <= 0) return true;
    watch.SetId(id.value());
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return true;
}

}  // namespace orvel

#include "run_notification.moc"
