#include "app/window/window_program.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/window/main_window.h"
#include "app/window/qt_translations.h"
#include "app/window/single_instance.h"
#include "app/window/window_texts.h"

namespace orvel {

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
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(kUnknownException);
    }
    return false;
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

    WindowApplication app(argc, argv);
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations();
    // One that escapes the window's making or the loop itself is shown, and the program ends.
    try {
        TFrmMain window;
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
