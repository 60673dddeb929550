#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QStandardPaths>

#include "browser/browser_helper.h"

// Widget and browser tests need a QApplication; the browser engine needs shared GL contexts
// before it.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    orvel::SetBrowserEngineFlags();  // as the program does
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Keeps the browser profile of the tests away from the user's own; each test program has
    // its own (the application name is the program's).
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
