#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "app/cli/collect_command.h"
#include "app/cli/collect_options.h"
#include "app/cli/diff_command.h"
#include "app/cli/exit_codes.h"
#include "app/cli/history_command.h"
#include "app/window/window_program.h"

int main(int argc, char** argv) {
    // Chromium will not start as root with its sandbox on; a normal user keeps the sandbox.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser engine shares GL contexts with the widgets; must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Read before any application object exists: which one to make depends on it, and help,
    // version and usage errors need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const orvel::CommandLine command = orvel::ParseCommandLine(arguments);
    switch (command.action) {
        case orvel::CommandLine::Action::Print:
            std::fputs(command.text.toUtf8().constData(), stdout);
            return 0;
        case orvel::CommandLine::Action::UsageError:
            std::fputs(command.text.toUtf8().constData(), stderr);
            return orvel::kExitUsage;
        case orvel::CommandLine::Action::Collect:
            return orvel::RunCollectCommand(argc, argv, command.collect);
        case orvel::CommandLine::Action::History:
            return orvel::RunHistoryCommand(argc, argv, command.arguments);
        case orvel::CommandLine::Action::Diff:
            return orvel::RunDiffCommand(argc, argv, command.arguments);
        case orvel::CommandLine::Action::OpenWindow:
            break;
    }
    return orvel::RunWindowProgram(argc, argv);
}
