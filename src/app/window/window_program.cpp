#include "app/window/window_program.h"

#include <QIcon>
#include <QMessageBox>
#include <QScopeGuard>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/window/main_window.h"
#include "app/window/qt_translations.h"
#include "app/window/single_instance.h"
#include "app/window/window_texts.h"

namespace orvel {

namespace {

// What Qt says while the application connects to the display, held until it is known to have
// connected: when it cannot, Qt ends the process with English advice to reinstall, which helps
// no one here.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage>& Held() {
    static QList<HeldMessage> held;
    return held;
}

void WhileTheDisplayOpens(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type != QtFatalMsg) {
        Held().append({type, context.category, message});
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    const QString why = display.isEmpty() ? QStringLiteral("画面に接続できません。")
                                          : QStringLiteral("画面 DISPLAY=%1 に接続できません。")
                                                .arg(QString::fromLocal8Bit(display));
    std::fputs(NoDisplayMessage(why).toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(kExitNoDisplay);
}

}  // namespace

QString NoDisplayMessage(const QString& why) {
    return QStringLiteral(
               "orvel: ウィンドウを開けません。%1\n"
               "画面なしで取得するには \"orvel collect\" を使います"
               "（orvel collect --help）。\n")
        .arg(why);
}

const QString WindowApplication::kUnknownException =
    QStringLiteral("予期しないエラーが発生しました。");

WindowApplication::WindowApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: desktops would append it to every box's and dialog's title. The main
    // window names itself.
    setApplicationName(QStringLiteral("orvel"));
    setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    // Desktops match the window to its menu entry and icon by these.
    setDesktopFileName(QStringLiteral(ORVEL_APP_ID));
    setWindowIcon(QIcon::fromTheme(QStringLiteral(ORVEL_APP_ID)));
}

bool WindowApplication::notify(QObject* receiver, QEvent* event) {
    // Qt cannot carry an exception through its event loop; it is shown here and the loop goes on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Recover(QString::fromUtf8(e.what()));
    } catch (...) {
        Recover(kUnknownException);
    }
    return false;
}

void WindowApplication::Recover(const QString& text) {
    ShowException(text);
    if (!afterException_) return;
    // Nothing may leave notify: Qt would end the program.
    try {
        afterException_(text);
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(kUnknownException);
    }
}

void WindowApplication::ShowException(const QString& text) {
    QMessageBox box(QMessageBox::Critical, window_texts::kTitle, text, QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

int RunWindowProgram(int argc, char** argv) {
    // Another instance: leave at once, showing nothing.
    SingleInstance guard;
    if (!guard.TryAcquire()) return 1;

    const QtMessageHandler before = qInstallMessageHandler(WhileTheDisplayOpens);
    WindowApplication app(argc, argv);
    qInstallMessageHandler(before);
    for (const HeldMessage& m : std::exchange(Held(), {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations();
    // One that escapes the window's making or the loop itself is shown, and the program ends.
    try {
        TFrmMain window;
        app.SetAfterException([&window](const QString& text) { window.RecoverAfterError(text); });
        const auto unhook = qScopeGuard([&app] { app.SetAfterException({}); });
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        WindowApplication::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        WindowApplication::ShowException(WindowApplication::kUnknownException);
    }
    return 0;
}

}  // namespace orvel
