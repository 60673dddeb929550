#include "app/window/window_program.h"

#include <QApplication>
#include <QIcon>

#include "app/window/main_window.h"
#include "app/window/qt_translations.h"
#include "app/window/single_instance.h"
#include "app/window/window_texts.h"

namespace orvel {

int RunWindowProgram(int argc, char** argv) {
    // Another instance: leave at once, showing nothing.
    SingleInstance guard;
    if (!guard.TryAcquire()) return 1;

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(window_texts::kTitle);
    QApplication::setApplicationName(QStringLiteral("orvel"));
    QApplication::setApplicationVersion(QStringLiteral(ORVEL_VERSION));
    // Desktops match the window to its menu entry and icon by these.
    QApplication::setDesktopFileName(QStringLiteral(ORVEL_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(ORVEL_APP_ID)));
    const std::unique_ptr<QTranslator> qtTexts = InstallQtTranslations();

    TFrmMain window;
    window.show();
    app.exec();
    return 0;
}

}  // namespace orvel
