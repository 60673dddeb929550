// The program's own arguments: help, version and usage errors, run as a child process without a
// display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace orvel {
namespace {

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program with `args`, without a display unless `display` names one.
Ran Orvel(const QStringList& args, const QString& display = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

struct Case {
    const char* name;
    QStringList args;
    int exitCode;
    const char* out;    // standard output contains it; nullptr: empty
    const char* err;    // standard error contains it; nullptr: empty
    bool usage = true;  // standard error, if any, begins with the usage
};

TEST(CommandLineTest, HelpVersionAndUsageErrors) {
    const char* version = "orvel " ORVEL_VERSION "\n";
    const Case cases[] = {
        {"help", {"--help"}, 0, "\nコマンド:\n  orvel collect  ", nullptr},
        {"short help", {"-h"}, 0, "--version", nullptr},
        {"collect help", {"collect", "--help"}, 0, "--prefecture <NAME>", nullptr},
        {"collect options", {"collect", "-h"}, 0, "\nオプション:\n  --site <1|2> ", nullptr},
        // Asked for help, a half-written command line still gets it.
        {"collect help first",
         {"collect", "--site", "3", "--help"},
         0,
         "終了コード:\n  0  ",
         nullptr},
        {"version", {"--version"}, 0, version, nullptr},
        {"collect version", {"collect", "-v"}, 0, version, nullptr},
        {"unknown option", {"--bogus"}, 2, nullptr, "orvel: 不明なオプション 'bogus'"},
        {"unknown command", {"frobnicate"}, 2, nullptr, "'frobnicate'"},
        {"unknown collect option",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "--verbose", "1"},
         2,
         nullptr,
         "orvel collect: 不明なオプション 'verbose'"},
        {"missing value",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures"},
         2,
         nullptr,
         "'--prefectures' の後に値がありません"},
        {"stray argument",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "東京都"},
         2,
         nullptr,
         "余分な引数 '東京都'"},
        {"bad encoding",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "--encoding",
          "sjis"},
         2,
         nullptr,
         "--encoding は cp932 か utf-8 です"},
        {"bad site",
         {"collect", "--site", "3", "--out", "a.csv"},
         2,
         nullptr,
         "--site は 1 か 2 です"},
        {"refresh on a resume",
         {"collect", "--resume", "--out", "a.csv", "--refresh"},
         2,
         nullptr,
         "--resume は始めたときの --refresh の指定のまま続けます"},
        {"collect help on refresh", {"collect", "--help"}, 0, "サイト 2 は市区町村ごとに", nullptr},
        {"help value", {"--help=yes"}, 2, nullptr, "'--help' は値を取りません"},
        // Without a display the window is not tried: Qt would abort.
        {"no display", {}, 2, nullptr, "\"orvel collect\"", false},
        {"history help", {"history", "--help"}, 0, "--limit <N>", nullptr},
        {"diff help", {"diff", "-h"}, 0, "--out <FILE>", nullptr},
        {"history bad site",
         {"history", "--site", "3"},
         2,
         nullptr,
         "orvel history: --site は 1 か 2 です"},
        {"diff without out",
         {"diff", "a.csv", "b.csv"},
         2,
         nullptr,
         "orvel diff: --out が必要です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [exitCode, out, err] = Orvel(c.args);
        EXPECT_EQ(exitCode, c.exitCode) << err.toStdString();
        if (c.out)
            EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        if (c.err) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
            if (c.usage) {
                EXPECT_TRUE(err.startsWith(QStringLiteral("使い方: orvel"))) << err.toStdString();
            }
        } else {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }
}

// What an untranslated text would show: Qt's own parser words, or an English phrase (three words
// in a row; placeholders such as FILE and option names are not words here).
void ExpectJapanese(const QString& text) {
    static const QRegularExpression english(
        QStringLiteral("\\b[A-Za-z][a-z]+ [a-z]{2,} [a-z]{2,}\\b"));
    for (const char* word : {"Unknown option", "is required", "Options:", "Arguments:", "Usage:",
                             "Missing value", "Unexpected value"})
        EXPECT_FALSE(text.contains(QLatin1String(word))) << word << "\n" << text.toStdString();
    // A command with its subcommand ("orvel schedule add") is no phrase.
    static const QRegularExpression commandLine(QStringLiteral("orvel [a-z]+ [a-z]+"));
    const QRegularExpressionMatch found = english.match(QString(text).remove(commandLine));
    EXPECT_FALSE(found.hasMatch()) << found.captured().toStdString() << "\n" << text.toStdString();
}

// The window without a display to open on, none set or one that does not answer: said in
// Japanese (not Qt's advice to reinstall), pointing at the command line, exit 2.
TEST(CommandLineTest, WithoutADisplayToReachTheWindowPointsAtCollect) {
    const struct {
        const char* name;
        QString display;
        QString said;
    } cases[] = {
        {"none set", QString(), QStringLiteral("DISPLAY も WAYLAND_DISPLAY もありません")},
        // Nothing listens there on a test machine.
        {"one that does not answer", QStringLiteral(":9191"),
         QStringLiteral("画面 DISPLAY=:9191 に接続できません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [exitCode, out, err] = Orvel({}, c.display);
        EXPECT_EQ(exitCode, 2) << err.toStdString();
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("orvel: ウィンドウを開けません。")))
            << err.toStdString();
        EXPECT_TRUE(err.contains(c.said)) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("\"orvel collect\""))) << err.toStdString();
        ExpectJapanese(err);
    }
}

// `orvel --help` lists every command with one line; each command's help and usage errors come
// from the real program in Japanese, in one shape: help on standard output with exit 0, a usage
// error as the command's usage and "orvel COMMAND: what is wrong" on standard error with exit 2.
TEST(CommandLineTest, EveryCommandsHelpAndUsageErrorsAreJapanese) {
    const Ran program = Orvel({"--help"});
    ASSERT_EQ(program.exitCode, 0) << program.err.toStdString();
    ExpectJapanese(program.out);
    const QString list =
        program.out.section(QStringLiteral("\nコマンド:\n"), 1).section("\n\n", 0, 0);
    static const QRegularExpression line(QStringLiteral("^  orvel ([a-z]+) +(\\S.*)$"));
    QStringList commands;
    for (const QString& text : list.split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        commands << m.captured(1);
    }
    EXPECT_EQ(commands,
              (QStringList{"collect", "history", "diff", "convert", "merge", "schedule"}));

    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        const Ran help = Orvel({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("使い方: orvel " + command + " "))
            << help.out.toStdString();
        for (const char* heading : {"\nオプション:\n  ", "\n終了コード:\n  0  "})
            EXPECT_TRUE(help.out.contains(QString::fromUtf8(heading))) << help.out.toStdString();
        ExpectJapanese(help.out);
    }

    const struct {
        QStringList args;
        const char* says;
    } errors[] = {
        // Qt's parser, for every command.
        {{"collect", "--bogus"}, "不明なオプション 'bogus'"},
        {{"history", "--bogus"}, "不明なオプション 'bogus'"},
        {{"diff", "--bogus"}, "不明なオプション 'bogus'"},
        {{"convert", "a.csv", "--bogus"}, "不明なオプション 'bogus'"},
        {{"merge", "--bogus", "a.csv"}, "不明なオプション 'bogus'"},
        {{"history", "--limit"}, "'--limit' の後に値がありません"},
        {{"merge", "a.csv", "b.csv", "--xlsx=yes"}, "'--xlsx' は値を取りません"},
        // The arguments each command takes.
        {{"convert"}, "FILE.csv が必要です"},
        {{"diff", "a.csv"}, "NEW.csv が必要です"},
        {{"merge"}, "SITE1.csv と SITE2.csv が必要です"},
        {{"history", "extra"}, "余分な引数 'extra'"},
        {{"merge", "a.csv", "b.csv", "c.csv", "--out", "all.csv"}, "余分な引数 'c.csv'"},
        // What each command checks of its options.
        {{"collect", "--site", "1", "--out", "a.csv"},
         "--prefectures か --prefecture のどちらかを指定します"},
        {{"history", "--site", "3"}, "--site は 1 か 2 です"},
        {{"history", "--limit", "0"}, "--limit は 1 以上の数です"},
        {{"diff", "a.csv", "b.csv"}, "--out が必要です"},
        {{"diff", "a.csv", "b.csv", "--out", "c.csv", "--encoding", "sjis"},
         "--encoding は cp932 か utf-8 です"},
        {{"merge", "a.csv", "b.csv"}, "--out が必要です"},
        {{"merge", "a.csv", "b.csv", "--out", "c.csv", "--encoding", "latin1"},
         "--encoding は cp932 か utf-8 です"},
        // Checked before anything is read.
        {{"diff", "a.csv", "b.csv", "--out", "a.csv"}, "--out が比べるファイルの一つです"},
        {{"convert", "a.csv", "--out", "a.csv"}, "ブックが読むファイルを置き換えることになります"},
        {{"merge", "a.csv", "b.csv", "--out", "b.csv"},
         "--out が入力ファイルを置き換えることになります"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.args.join(' ').toStdString());
        const Ran run = Orvel(e.args);
        const QString command = e.args.first();
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.startsWith("使い方: orvel " + command + " ")) << run.err.toStdString();
        // The usage, then one line saying what is wrong.
        const QString what = run.err.section('\n', -2, -2);
        EXPECT_TRUE(what.startsWith("orvel " + command + ": " + QString::fromUtf8(e.says)))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith('\n'));
        ExpectJapanese(run.err);
    }
}

}  // namespace
}  // namespace orvel
