#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/cli/command.h"
#include "app/cli/command_output.h"

namespace orvel {

// The program's commands, in the order `orvel --help` lists them.
const QList<Command*>& Commands();
// The command called `name`; nullptr when there is none.
Command* FindCommand(const QString& name);

// What the program's arguments ask for.
struct ProgramCall {
    enum class Kind {
        Window,   // no command: the window
        Command,  // `command` with `arguments` (what follows its name)
        Done,     // help, version or a usage error, printed; exit with `exitCode`
    };
    Kind kind = Kind::Window;
    QString command;
    QStringList arguments = {};
    int exitCode = 0;
};

// `arguments` as the program got them, its own name first. Prints the program's help, version
// and usage errors (an unknown command among them) to `output`.
ProgramCall ReadProgramArguments(const QStringList& arguments, CommandOutput& output);
// The same from main's own arguments, in the local 8-bit encoding.
ProgramCall ReadProgramArguments(int argc, char** argv, CommandOutput& output);

// What a command's arguments ask for, read without running anything.
struct CommandCall {
    enum class Kind {
        Run,         // the command has read them and is ready to run
        Print,       // help or version: `text` goes to standard output, exit 0
        UsageError,  // `text` (the usage, then what is wrong) goes to standard error, exit 2
    };
    Kind kind = Kind::Run;
    QString text;
};

// `arguments`: what follows the command's name.
CommandCall ReadCommandArguments(Command& command, const QStringList& arguments);

// Which of the program's libraries the run `arguments` (what follows the command's name) ask of
// `command` needs; none for help, version and usage errors, which the program answers alone.
ProgramPart CommandNeeds(Command& command, const QStringList& arguments);

// Reads `arguments` for `command` and runs it, its help and usage errors printed to `output`.
// `argc` and `argv` are the process's, for the application object. Returns the exit code.
int RunCommand(Command& command, const QStringList& arguments, CommandOutput& output, int& argc,
               char** argv);
// The same where an application object is there already (tests).
int RunCommand(Command& command, const QStringList& arguments, CommandOutput& output);

// "使い方: " and the synopsis of `command`, its lines lined up under the first.
QString UsageText(const Command& command);

}  // namespace orvel
