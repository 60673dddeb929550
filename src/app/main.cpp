#include <QCoreApplication>
#include <QLoggingCategory>

#include "app/cli/command_line.h"
#include "app/library_loader.h"

namespace {

// The browser engine's own category: its set-up report at every start is on by default. Set
// here, in the program, so that the engine library's runs keep it too.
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
// "qt.webenginecontext.info=true". Set for the engine alone: the rules make Qt look for its
// logging files at once, a start-up cost every other command would pay for nothing.
int RunInQuietEngine(int argc, char** argv) {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    return orvel::RunInEngine(argc, argv);
}

}  // namespace

// The program links neither the browser engine nor Qt Widgets, nor libcurl nor Qt D-Bus: the
// window and site-2 runs are in the engine library, the site-1 downloader and the desktop
// notification in the connections library, each loaded only for what uses it, so that every
// other command starts small.
int main(int argc, char** argv) {
    defaultHandler = qInstallMessageHandler(EngineStartNoiseFollowsItsCategory);

    // Read before any application object exists: which one to make depends on it, and help,
    // version and usage errors need no display.
    orvel::StandardStreams output;
    const orvel::ProgramCall call = orvel::ReadProgramArguments(argc, argv, output);
    switch (call.kind) {
        case orvel::ProgramCall::Kind::Done:
            return call.exitCode;
        case orvel::ProgramCall::Kind::Command: {
            orvel::Command& command = *orvel::FindCommand(call.command);
            switch (orvel::CommandNeeds(command, call.arguments)) {
                case orvel::ProgramPart::None:
                    break;
                case orvel::ProgramPart::Connections:
                    if (const int failed = orvel::LoadConnections()) return failed;
                    break;
                case orvel::ProgramPart::BrowserEngine:
                    return RunInQuietEngine(argc, argv);
            }
            return orvel::RunCommand(command, call.arguments, output, argc, argv);
        }
        case orvel::ProgramCall::Kind::Window:
            break;
    }
    return RunInQuietEngine(argc, argv);
}
