#include <unistd.h>

#include <QCoreApplication>
#include <cstring>

#include "app/cli/collect_command.h"
#include "app/window/window_program.h"

int main(int argc, char** argv) {
    // Chromium will not start as root with its sandbox on; a normal user keeps the sandbox.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser engine shares GL contexts with the widgets; must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    if (argc >= 2 && std::strcmp(argv[1], "collect") == 0) return orvel::RunCollectCommand(argc, argv);
    return orvel::RunWindowProgram(argc, argv);
}
