// Which shared libraries the program loads for each kind of call: the browser engine and the
// widgets only for the window and site 2, never for the file jobs or a site-1 run; libcurl and
// Qt D-Bus only for a site-1 run; libxlsxwriter only when a workbook is written. Read from the
// dynamic loader's own report (LD_DEBUG=files) of the built program run as a child process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "register/register_fixture.h"
#include "support/output_files.h"

namespace orvel {
namespace {

using testing::Agency;

struct Loaded {
    int exitCode = -1;
    QSet<QString> files;  // every file the loader opened, by the name it was asked for
    QString err;
};

Loaded RunProgram(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), args);
    Loaded loaded;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return loaded;
    loaded.exitCode = process.exitCode();
    loaded.err = QString::fromUtf8(process.readAllStandardError());
    static const QRegularExpression file(QStringLiteral("\\bfile=(\\S+)"));
    for (auto it = file.globalMatch(loaded.err); it.hasNext();) {
        const QString path = it.next().captured(1);
        loaded.files << path.section(QLatin1Char('/'), -1);
    }
    return loaded;
}

// The files of `files` whose names `pattern` matches.
QStringList Matching(const QSet<QString>& files, const char* pattern) {
    const QRegularExpression re(QString::fromLatin1(pattern));
    QStringList found;
    for (const QString& f : files)
        if (re.match(f).hasMatch()) found << f;
    found.sort();
    return found;
}

// The browser engine, Qt Quick and Qml under it, the widgets, and the program's engine library.
const char* const kEngine =
    "^(libQt6(WebEngine|Quick|Qml|Widgets|Positioning|PrintSupport)[A-Za-z]*|liborvel_engine)\\.so";
// The site-1 downloader, the desktop notification, and the program's connections library.
const char* const kConnections = "^(libcurl|libssl|libQt6DBus|libdbus-1|liborvel_connections)\\.so";
const char* const kWorkbook = "^libxlsxwriter\\.so";

class ProgramLibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Output(const QString& name, Site site) {
        const QString path = dir_.filePath(name);
        testing::WriteOutput(path, site, OutputEncoding::Cp932, {Agency("101", "甲不動産")});
        return path;
    }

    // Site settings whose site-1 origin refuses every connection, nothing paced.
    QString Sites() {
        const QString path = dir_.filePath("sites.ini");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "[Sites]\nSite1Origin=https://127.0.0.1:1\n[Pacing]\nLandingPauseMs=0\n"
            "ListPauseMs=0\nDetailPauseMs=0\nRetryPauseMs=0\n");
        return path;
    }

    QTemporaryDir dir_;
};

TEST_F(ProgramLibrariesTest, EachCallLoadsWhatItUsesAlone) {
    const QString one = Output("one.csv", Site::One);
    const QString two = Output("two.csv", Site::Two);
    const QString sites = Sites();
    const QString out = dir_.filePath("out.csv");
    enum Loads { None = 0, Engine = 1, Connections = 2, Workbook = 4 };
    struct Case {
        QStringList args;
        int loads;
    };
    const Case cases[] = {
        {{"--version"}, None},
        {{"--help"}, None},
        {{"history", "--register", dir_.filePath("reg.db")}, None},
        {{"convert", "--help"}, None},
        {{"convert", one}, Workbook},
        {{"diff", one, one, "--out", dir_.filePath("changes.csv")}, None},
        {{"merge", one, two, "--out", dir_.filePath("all.csv")}, None},
        // As far as its requests, refused.
        {{"collect", "--site", "1", "--out", out, "--prefecture", "鳥取県", "--sites", sites,
          "--register", dir_.filePath("reg.db")},
         Connections},
        {{"collect", "--site", "2", "--help"}, None},
        {{"schedule", "list"}, None},
        // A schedule that does not exist is told without the engine.
        {{"schedule", "run", "no-such-schedule-here"}, None},
        {{"collect", "--resume", "--out", dir_.filePath("none.csv")}, None},
        // Loaded, then refused for its settings.
        {{"collect", "--site", "2", "--out", out, "--prefecture", "鳥取県", "--sites",
          dir_.filePath("missing.ini")},
         Engine},
        // Loaded, then refused for want of a display.
        {{}, Engine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Loaded loaded = RunProgram(c.args);
        ASSERT_GE(loaded.exitCode, 0);
        ASSERT_TRUE(loaded.files.contains(QStringLiteral("libQt6Core.so.6")))
            << loaded.err.toStdString();
        const QStringList engine = Matching(loaded.files, kEngine);
        if (c.loads & Engine) {
            // It holds the connections and everything else: what it loads is its own business.
            EXPECT_TRUE(engine.contains(QStringLiteral("liborvel_engine.so")))
                << engine.join(' ').toStdString();
            EXPECT_TRUE(engine.contains(QStringLiteral("libQt6WebEngineCore.so.6")))
                << engine.join(' ').toStdString();
            continue;
        }
        EXPECT_EQ(engine, QStringList());
        const QStringList connections = Matching(loaded.files, kConnections);
        if (c.loads & Connections) {
            EXPECT_TRUE(connections.contains(QStringLiteral("liborvel_connections.so")));
            EXPECT_TRUE(connections.contains(QStringLiteral("libcurl.so.4")));
        } else {
            EXPECT_EQ(connections, QStringList());
        }
        const QStringList workbook = Matching(loaded.files, kWorkbook);
        if (c.loads & Workbook)
            EXPECT_FALSE(workbook.isEmpty());
        else
            EXPECT_EQ(workbook, QStringList());
    }
}

// A copy of the program without its libraries beside it (nor installed relative to it): what
// needs none still runs, and what needs one says which and why, before it touches anything.
TEST_F(ProgramLibrariesTest, WithoutItsLibrariesSaysWhichIsMissing) {
    const QString bin = dir_.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(ORVEL_BIN_DIR "/orvel", bin + "/orvel"));
    const QString out = dir_.filePath("out.csv");
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--version"}, 0, ""},
        {{"collect", "--site", "1", "--out", out, "--prefecture", "鳥取県"},
         2,
         "サイト 1 と通知に要るライブラリを読み込めません"},
        {{"collect", "--site", "2", "--out", out, "--prefecture", "鳥取県"},
         2,
         "ウィンドウとサイト 2 に要るライブラリを読み込めません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(bin + "/orvel", c.args);
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), c.exitCode) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
        // The reason names the file looked for.
        if (c.exitCode != 0) {
            EXPECT_TRUE(errors.contains(QStringLiteral("liborvel_")));
        }
        EXPECT_FALSE(QFile::exists(out));
    }
}

}  // namespace
}  // namespace orvel
