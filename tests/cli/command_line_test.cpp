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
    const char* out;  // standard output contains it; nullptr: empty
    const char* err;  // standard error contains it; nullptr: empty
};

TEST(CommandLineTest, HelpVersionAndUsageErrors) {
    const char* version = "orvel " ORVEL_VERSION "\n";
    const Case cases[] = {
        {"help", {"--help"}, 0, "orvel collect --help", nullptr},
        {"short help", {"-h"}, 0, "--version", nullptr},
        {"collect help", {"collect", "--help"}, 0, "--prefecture <NAME>", nullptr},
        // Asked for help, a half-written command line still gets it.
        {"collect help first", {"collect", "--site", "3", "--help"}, 0, "Exit codes", nullptr},
        {"version", {"--version"}, 0, version, nullptr},
        {"collect version", {"collect", "-v"}, 0, version, nullptr},
        {"unknown option", {"--bogus"}, 2, nullptr, "orvel: Unknown option 'bogus'."},
        {"unknown command", {"frobnicate"}, 2, nullptr, "'frobnicate'"},
        {"unknown collect option",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "--verbose", "1"},
         2,
         nullptr,
         "orvel collect: Unknown option 'verbose'."},
        {"missing value",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures"},
         2,
         nullptr,
         "Missing value after '--prefectures'."},
        {"stray argument",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "東京都"},
         2,
         nullptr,
         "unexpected argument '東京都'"},
        {"bad encoding",
         {"collect", "--site", "1", "--out", "a.csv", "--prefectures", "東京都", "--encoding",
          "sjis"},
         2,
         nullptr,
         "--encoding takes cp932 or utf-8"},
        {"bad site",
         {"collect", "--site", "3", "--out", "a.csv"},
         2,
         nullptr,
         "--site takes 1 or 2"},
        {"history help", {"history", "--help"}, 0, "--limit <N>", nullptr},
        {"diff help", {"diff", "-h"}, 0, "--out <FILE>", nullptr},
        {"history bad site", {"history", "--site", "3"}, 2, nullptr, "orvel history: --site takes"},
        {"diff without out", {"diff", "a.csv", "b.csv"}, 2, nullptr, "--out is required"},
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
            EXPECT_TRUE(err.startsWith(QStringLiteral("Usage: orvel"))) << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }
}

}  // namespace
}  // namespace orvel
