#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>

#include "app/cli/command_line.h"
#include "app/cli/exit_codes.h"
#include "app/window/window_program.h"
#include "browser/browser_helper.h"
#include "common/platform/process.h"

namespace {

// The browser engine's own category: its set-up report at every start is on by default.
Q_LOGGING_CATEGORY(engineStart, "qt.webenginecontext")

QtMessageHandler defaultHandler = nullptr;

// Set by the user to see what Qt and the engine report.
const bool userLoggingRules = qEnvironmentVariableIsSet("QT_LOGGING_RULES");

// Standard error is for the run's status lines and messages, which a user reads. Qt's own
// warnings there ("QStandardPaths: XDG_RUNTIME_DIR not set…") ask nothing of a user; they are
// kept for a debug build and for a user who set logging rules.
bool QtNoise(QtMsgType type) {
#ifdef NDEBUG
    return !userLoggingRules && (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg);
#else
    Q_UNUSED(type);
    return false;
#endif
}

// What the engine says at every start when it has no GPU or no sandbox to use (some with a line
// end of its own), under Qt's default category; a user has nothing to do about it. It follows
// the engine's category.
void EngineStartNoiseFollowsItsCategory(QtMsgType type, const QMessageLogContext& context,
                                        const QString& message) {
    if (QtNoise(type)) return;
    static const char* const noise[] = {
        "Sandboxing disabled by user.",
        "WebEngineContext used before QtWebEngineCore::initialize() or OpenGL context creation "
        "failed.",
        "No suitable graphics backend found",
    };
    if (!engineStart().isInfoEnabled())
        for (const char* text : noise)
            if (message.trimmed() == QLatin1String(text)) return;
    defaultHandler(type, context, message);
}

// Off unless QT_LOGGING_RULES (which Qt reads after these) turns it on, e.g.
// "qt.webenginecontext.info=true".
void QuietEngineStart() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    defaultHandler = qInstallMessageHandler(EngineStartNoiseFollowsItsCategory);
}

}  // namespace

int main(int argc, char** argv) {
    // Chromium will not start as root with its sandbox on; a normal user keeps the sandbox.
    if (orvel::platform::RunsAsSuperUser() &&
        qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Read once, when the engine starts.
    orvel::SetBrowserEngineFlags();
    // The browser engine shares GL contexts with the widgets; must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QuietEngineStart();

    // Read before any application object exists: which one to make depends on it, and help,
    // version and usage errors need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    orvel::StandardStreams output;
    const orvel::ProgramCall call = orvel::ReadProgramArguments(arguments, output);
    switch (call.kind) {
        case orvel::ProgramCall::Kind::Done:
            return call.exitCode;
        case orvel::ProgramCall::Kind::Command:
            return orvel::RunCommand(*orvel::FindCommand(call.command), call.arguments, output,
                                     argc, argv);
        case orvel::ProgramCall::Kind::Window:
            break;
    }
    // Qt would abort, advising to reinstall; the command line needs no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(
            orvel::NoDisplayMessage(
                QStringLiteral("画面がありません（DISPLAY も WAYLAND_DISPLAY もありません）。"))
                .toUtf8()
                .constData(),
            stderr);
        return orvel::kExitNoDisplay;
    }
    return orvel::RunWindowProgram(argc, argv);
}
