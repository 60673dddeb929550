#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <memory>

#include "app/cli/command_output.h"
#include "common/result.h"

namespace orvel {

class Command;

// A positional argument, as a command's help lists it. Every one a command declares is needed.
struct CommandArgument {
    QString name;
    QString description;
    // Needed or not as the command reads the others; the command line lets it be left out.
    bool optional = false;
};

// A line of a command's exit codes in its help.
struct ExitCodeText {
    int code;
    QString meaning;
};

// What a command's Run gets: the process's own argc and argv for an application object, and
// where its texts go.
class CommandRun {
  public:
    CommandRun(const Command& command, CommandOutput& output, int& argc, char** argv)
        : command_(command), output_(output), argc_(argc), argv_(argv) {}

    int& Argc() { return argc_; }
    char** Argv() { return argv_; }
    // An application object (plugins such as the SQL driver need one) for the caller to keep;
    // none when there is one already, as in tests.
    std::unique_ptr<QCoreApplication> CoreApplication();

    void Out(const QString& text) { output_.Out(text); }
    void Err(const QString& text) { output_.Err(text); }
    // "orvel COMMAND: what" on standard error; returns `code`.
    int Fail(int code, const QString& what);
    // The command's usage, then "orvel COMMAND: what", on standard error; returns kExitUsage.
    int UsageError(const QString& what);

  private:
    const Command& command_;
    CommandOutput& output_;
    int& argc_;
    char** argv_;
};

// The parts of the program in libraries of their own, which it loads only for the commands
// that use them; each holds what the one before it holds.
enum class ProgramPart {
    None,
    Connections,    // the site-1 downloader and the desktop notification (connections.h)
    BrowserEngine,  // the window, the browser engine and site-2 runs (browser_engine.h)
};

// One command of the program (`orvel NAME ...`): what its help and `orvel --help` say of it,
// what it takes, and the run. The command line (command_line.h) reads the arguments for it and
// answers --help and the usage errors of every command alike.
class Command {
  public:
    virtual ~Command() = default;

    virtual QString Name() const = 0;
    // One line, for `orvel --help`.
    virtual QString Summary() const = 0;
    // Starting "orvel NAME"; a line break starts another form, or goes on with the last one when
    // the next line is indented.
    virtual QString Synopsis() const = 0;
    // What the command does, for its help; lines end with "\n".
    virtual QString About() const = 0;
    // Without --help, which every command takes.
    virtual QList<QCommandLineOption> Options() const = 0;
    virtual QList<CommandArgument> Arguments() const { return {}; }
    virtual QList<ExitCodeText> ExitCodes() const = 0;
    // Whether --version is among the options.
    virtual bool TakesVersion() const { return false; }

    // Takes what `parser` read (the positional arguments already counted); an Error is a usage
    // error, saying what is wrong.
    virtual Result<void> Read(const QCommandLineParser& parser) = 0;
    // Does what was read; returns the exit code.
    virtual int Run(CommandRun& run) = 0;
    // Which of the program's own libraries what was read runs with. Asked after Read.
    virtual ProgramPart Needs() const { return ProgramPart::None; }
};

}  // namespace orvel
