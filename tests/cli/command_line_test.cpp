// The program's own arguments: help, version and usage errors, run as a child process without a
// display.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace orvel {
namespace {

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), c.args);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode) << err.toStdString();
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

}  // namespace
}  // namespace orvel
