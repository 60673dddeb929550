/*
 * Reads the program's and its commands' arguments and produces help, version and usage error
 * texts, so that each command only declares what it takes. ReadProgramArguments splits off the
 * command name and leaves the rest unread; ReadCommandArguments then parses that rest against the
 * command's own options and hands it to Command::Read. RunCommand acts on the outcome: it prints,
 * reports an error or calls Run. The command objects are shared for the life of the process and
 * keep what Read stored, which is why reading precedes both Needs and Run.
 */
#include "app/cli/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>
#include <utility>

#include "app/cli/collect_command.h"
#include "app/cli/convert_command.h"
#include "app/cli/diff_command.h"
#include "app/cli/exit_codes.h"
#include "app/cli/history_command.h"
#include "app/cli/merge_command.h"
#include "app/cli/schedule_command.h"

namespace orvel {

namespace {

// Continuation lines line up under the program name, after "使い方: " (8 columns wide).
const QString kUsageIndent(8, QLatin1Char(' '));

const char kProgramUsage[] =
    "使い方: orvel [--help | --version]\n"
    "        orvel COMMAND [ARGUMENT...]\n"
    "        orvel COMMAND --help\n";
const char kProgramAbout[] =
    "不動産事業所の公開情報をCSVファイルに取得するウィンドウを開きます。\n"
    "コマンドを付けると、ウィンドウを開かずにそのコマンドを行います。\n";

// The program and every command take it.
const QCommandLineOption& HelpOption() {
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("このヘルプを表示します。"));
    return option;
}

const QCommandLineOption& VersionOption() {
    static const QCommandLineOption option({QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("バージョンを表示します。"));
    return option;
}

QString VersionText() {
    // The version is joined to the text at compile time, so ORVEL_VERSION has to be defined as a
    // string literal.
    return QStringLiteral("orvel " ORVEL_VERSION "\n");
}

using Rows = QList<std::pair<QString, QString>>;

// A list of a help under `heading`, laid out as Qt's option list would be: each entry's
// description in one column. A description may span lines; they line up under its first.
QString ListHelp(const QString& heading, const Rows& rows) {
    // The longest name sets the description column for the whole list.
    qsizetype width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    // Two leading spaces, the name column, then a gap of two: with a longest name of 10
    // characters, descriptions and their continuation lines start after 14.
    const QString indent(2 + width + 2, QLatin1Char(' '));
    QString help = heading + QLatin1Char('\n');
    for (const auto& [name, description] : rows) {
        QString text = description;
        text.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent);
        help += QStringLiteral("  ") + name.leftJustified(width + 2) + text + QLatin1Char('\n');
    }
    return help;
}

QString OptionsHelp(const QList<QCommandLineOption>& options) {
    Rows rows;
    for (const QCommandLineOption& option : options) {
        QStringList dashed;
        // One-letter names get a single dash and longer ones two, so the names h and help are
        // shown as "-h, --help".
        for (const QString& name : option.names())
            dashed << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString text = dashed.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty()) text += QStringLiteral(" <%1>").arg(option.valueName());
        rows.append({text, option.description()});
    }
    return ListHelp(QStringLiteral("オプション:"), rows);
}

QString CommandHelp(const Command& command, const QList<QCommandLineOption>& options) {
    QString help = UsageText(command) + QLatin1Char('\n') + command.About() + QLatin1Char('\n');
    if (const QList<CommandArgument> arguments = command.Arguments(); !arguments.isEmpty()) {
        Rows rows;
        for (const CommandArgument& argument : arguments)
            rows.append({argument.name, argument.description});
        help += ListHelp(QStringLiteral("引数:"), rows) + QLatin1Char('\n');
    }
    // `options` comes from the caller rather than from command.Options(), so that the added help
    // and version options are listed too.
    help += OptionsHelp(options) + QLatin1Char('\n') + QStringLiteral("終了コード:\n");
    for (const ExitCodeText& exit : command.ExitCodes())
        help += QStringLiteral("  %1  %2\n").arg(exit.code).arg(exit.meaning);
    return help;
}

QString ProgramHelp(const QList<QCommandLineOption>& options) {
    Rows commands;
    for (const Command* command : Commands())
        commands.append({QStringLiteral("orvel ") + command->Name(), command->Summary()});
    return QString::fromUtf8(kProgramUsage) + QLatin1Char('\n') + QString::fromUtf8(kProgramAbout) +
           QLatin1Char('\n') + ListHelp(QStringLiteral("コマンド:"), commands) + QLatin1Char('\n') +
           OptionsHelp(options);
}

// Qt's parser errors (untranslated: there is no application object yet) in Japanese.
QString ParserError(const QCommandLineParser& parser) {
    // Unknown options are handled first, from the parser's list of names, which avoids picking
    // apart Qt's sentence. The separator closes and reopens the quotes: a and b come out as 'a',
    // 'b'.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("不明なオプション '%1'").arg(unknown.join(QStringLiteral("', '")));
    const QString text = parser.errorText();
    // Qt quotes the option concerned in its message; the text between the first and the last quote
    // is carried over. Without a pair of quotes the argument stays empty.
    const qsizetype open = text.indexOf(QLatin1Char('\''));
    const qsizetype close = text.lastIndexOf(QLatin1Char('\''));
    const QString argument =
        open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
    if (text.startsWith(QLatin1String("Missing value")))
        return QStringLiteral("'%1' の後に値がありません").arg(argument);
    if (text.startsWith(QLatin1String("Unexpected value")))
        return QStringLiteral("'%1' は値を取りません").arg(argument);
    // A message of another form is passed on in Qt's wording rather than lost.
    return text;
}

QString UsageErrorText(const QString& usage, const QString& who, const QString& what) {
    return usage + who + QStringLiteral(": ") + what + QLatin1Char('\n');
}

QString Who(const Command& command) {
    return QStringLiteral("orvel ") + command.Name();
}

}  // namespace

// Function-local statics, so the pointers stay valid until the program ends and repeated calls
// give the same objects. The list's order is the order in the program's help.
const QList<Command*>& Commands() {
    static CollectCommand collect;
    static HistoryCommand history;
    static DiffCommand diff;
    static ConvertCommand convert;
    static MergeCommand merge;
    static ScheduleCommand schedule;
    static const QList<Command*> all = {&collect, &history, &diff, &convert, &merge, &schedule};
    return all;
}

Command* FindCommand(const QString& name) {
    for (Command* command : Commands())
        if (command->Name() == name) return command;
    return nullptr;
}

QString UsageText(const Command& command) {
    // split() returns at least one element even for an empty text, so first() has something to
    // return.
    const QStringList lines = command.Synopsis().split(QLatin1Char('\n'));
    QString usage = QStringLiteral("使い方: ") + lines.first() + QLatin1Char('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        usage += kUsageIndent + lines[i] + QLatin1Char('\n');
    return usage;
}

ProgramCall ReadProgramArguments(int argc, char** argv, CommandOutput& output) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return ReadProgramArguments(arguments, output);
}

// Expects the program's name as the first element, which Qt's parser skips.
ProgramCall ReadProgramArguments(const QStringList& arguments, CommandOutput& output) {
    const QList<QCommandLineOption> options = {HelpOption(), VersionOption()};
    QCommandLineParser parser;
    parser.addOptions(options);
    // What follows the command is the command's.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // Both helpers write their text at once and return Done with the exit code, so the caller has
    // nothing left to do but exit.
    const auto usageError = [&](const QString& what) {
        output.Err(UsageErrorText(QString::fromUtf8(kProgramUsage), QStringLiteral("orvel"), what));
        return ProgramCall{ProgramCall::Kind::Done, {}, {}, kExitUsage};
    };
    const auto print = [&](const QString& text) {
        output.Out(text);
        return ProgramCall{ProgramCall::Kind::Done, {}, {}, 0};
    };
    // parse() only reports failure. Qt's process() would print its own message and end the
    // program, and it needs an application object.
    if (!parser.parse(arguments)) return usageError(ParserError(parser));
    const QStringList rest = parser.positionalArguments();
    if (!rest.isEmpty()) {
        if (!FindCommand(rest.first()))
            return usageError(QStringLiteral("不明なコマンド '%1'").arg(rest.first()));
        // For "orvel collect --help" the parser leaves both words as positional, so the command is
        // collect and its arguments are just --help.
        return {ProgramCall::Kind::Command, rest.first(), rest.mid(1)};
    }
    if (parser.isSet(HelpOption())) return print(ProgramHelp(options));
    if (parser.isSet(VersionOption())) return print(VersionText());
    return {};
}

// Writes nothing itself: texts come back in the CommandCall, so callers can print them, ignore
// them or pass them on as an error.
CommandCall ReadCommandArguments(Command& command, const QStringList& arguments) {
    QList<QCommandLineOption> options = command.Options();
    options << HelpOption();
    if (command.TakesVersion()) options << VersionOption();
    QCommandLineParser parser;
    parser.addOptions(options);
    const auto usageError = [&](const QString& what) {
        return CommandCall{CommandCall::Kind::UsageError,
                           UsageErrorText(UsageText(command), Who(command), what)};
    };
    // The parser takes the first for the program's name.
    if (!parser.parse(QStringList{Who(command)} + arguments))
        return usageError(ParserError(parser));
    // Asked for help, a half-written command line still gets it.
    if (parser.isSet(HelpOption()))
        return {CommandCall::Kind::Print, CommandHelp(command, options)};
    // TakesVersion is asked first because Qt warns when isSet is called for an option that was
    // never added.
    if (command.TakesVersion() && parser.isSet(VersionOption()))
        return {CommandCall::Kind::Print, VersionText()};
    const QStringList given = parser.positionalArguments();
    const QList<CommandArgument> wanted = command.Arguments();
    // The first surplus argument sits at index wanted.size(): with two wanted and three given, it
    // is the one at index 2.
    if (given.size() > wanted.size())
        return usageError(QStringLiteral("余分な引数 '%1'").arg(given.at(wanted.size())));
    // Arguments fill from the left, so the first unfilled one is at index given.size(). If that
    // one is optional, the command itself judges in Read whether it was needed.
    if (given.size() < wanted.size() && !wanted[given.size()].optional) {
        QStringList missing;
        for (qsizetype i = given.size(); i < wanted.size(); ++i)
            if (!wanted[i].optional) missing << wanted[i].name;
        return usageError(
            QStringLiteral("%1 が必要です").arg(missing.join(QStringLiteral(" と "))));
    }
    // Called last, once the options have parsed and the positional arguments are counted, so a
    // command's Read checks only values and combinations.
    if (const Result<void> read = command.Read(parser); !read) return usageError(read.ErrorText());
    return {};
}

ProgramPart CommandNeeds(Command& command, const QStringList& arguments) {
    // The text of a failed reading is dropped; RunCommand reads the same arguments again and
    // prints it. Such a call needs no library of its own.
    if (ReadCommandArguments(command, arguments).kind != CommandCall::Kind::Run)
        return ProgramPart::None;
    return command.Needs();
}

int RunCommand(Command& command, const QStringList& arguments, CommandOutput& output, int& argc,
               char** argv) {
    const CommandCall call = ReadCommandArguments(command, arguments);
    switch (call.kind) {
        case CommandCall::Kind::Print:
            output.Out(call.text);
            return 0;
        case CommandCall::Kind::UsageError:
            output.Err(call.text);
            return kExitUsage;
        case CommandCall::Kind::Run:
            break;
    }
    CommandRun run(command, output, argc, argv);
    return command.Run(run);
}

int RunCommand(Command& command, const QStringList& arguments, CommandOutput& output) {
    // An application object keeps references to argc and argv for as long as it lives, so these
    // are static rather than locals. The name is a writable array because argv holds char*, and
    // the list ends with a null pointer as main's does.
    static char name[] = "orvel";
    static char* argv[] = {name, nullptr};
    static int argc = 1;
    return RunCommand(command, arguments, output, argc, argv);
}

std::unique_ptr<QCoreApplication> CommandRun::CoreApplication() {
    // Qt allows one application object at a time. A null result therefore means that one exists
    // and the caller has nothing to keep.
    if (QCoreApplication::instance()) return nullptr;
    return std::make_unique<QCoreApplication>(argc_, argv_);
}

// Returns the code it was given so that a command can report and leave in one statement, as in
// `return run.Fail(...)`.
int CommandRun::Fail(int code, const QString& what) {
    Err(Who(command_) + QStringLiteral(": ") + what + QLatin1Char('\n'));
    return code;
}

int CommandRun::UsageError(const QString& what) {
    Err(UsageErrorText(UsageText(command_), Who(command_), what));
    return kExitUsage;
}

}  // namespace orvel
