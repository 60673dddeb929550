// Which shared libraries the program loads for each kind of call: the browser engine and the
// widgets only for the window and site 2, never for the file jobs or a site-1 run. Read from the
// dynamic loader's own report (LD_DEBUG=files) of the built program run as a child process.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "common/csv_output.h"
#include "register/register_fixture.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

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

// The libraries of the browser engine, Qt Quick and Qml under it, the widgets, and the
// program's own engine library.
QStringList EngineFiles(const QSet<QString>& files) {
    static const QRegularExpression engine(
        QStringLiteral("^(libQt6(WebEngine|Quick|Qml|Widgets|Positioning|PrintSupport)[A-Za-z]*"
                       "|liborvel_engine)\\.so"));
    QStringList found;
    for (const QString& f : files)
        if (engine.match(f).hasMatch()) found << f;
    return found;
}

class ProgramLibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Output(const QString& name, Site site) {
        const QString path = dir_.filePath(name);
        CsvOutput out;
        EXPECT_TRUE(out.Create(path));
        out.WriteCsvLine(site == Site::One ? kSite1Header : kSite2Header);
        const AgencyRecord r = Agency("101", "甲不動産");
        out.WriteCsvLine(site == Site::One ? FormatSite1Record(r) : FormatSite2Record(r));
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

TEST_F(ProgramLibrariesTest, EngineOnlyForTheWindowAndSiteTwo) {
    const QString one = Output("one.csv", Site::One);
    const QString two = Output("two.csv", Site::Two);
    const QString sites = Sites();
    const QString out = dir_.filePath("out.csv");
    struct Case {
        QStringList args;
        bool engine;
    };
    const Case cases[] = {
        {{"--version"}, false},
        {{"--help"}, false},
        {{"history"}, false},
        {{"convert", "--help"}, false},
        {{"convert", one}, false},
        {{"diff", one, one, "--out", dir_.filePath("changes.csv")}, false},
        {{"merge", one, two, "--out", dir_.filePath("all.csv")}, false},
        // As far as its requests, refused.
        {{"collect", "--site", "1", "--out", out, "--prefecture", "鳥取県", "--sites", sites,
          "--register", dir_.filePath("reg.db")},
         false},
        {{"collect", "--site", "2", "--help"}, false},
        {{"schedule", "list"}, false},
        // A schedule that does not exist is told without the engine.
        {{"schedule", "run", "no-such-schedule-here"}, false},
        {{"collect", "--resume", "--out", dir_.filePath("none.csv")}, false},
        // Loaded, then refused for its settings.
        {{"collect", "--site", "2", "--out", out, "--prefecture", "鳥取県", "--sites",
          dir_.filePath("missing.ini")},
         true},
        // Loaded, then refused for want of a display.
        {{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Loaded loaded = RunProgram(c.args);
        ASSERT_GE(loaded.exitCode, 0);
        ASSERT_TRUE(loaded.files.contains(QStringLiteral("libQt6Core.so.6")))
            << loaded.err.toStdString();
        const QStringList engine = EngineFiles(loaded.files);
        if (c.engine) {
            EXPECT_TRUE(engine.contains(QStringLiteral("liborvel_engine.so")))
                << engine.join(' ').toStdString();
            EXPECT_TRUE(engine.contains(QStringLiteral("libQt6WebEngineCore.so.6")))
                << engine.join(' ').toStdString();
        } else {
            EXPECT_EQ(engine, QStringList());
        }
    }
}

}  // namespace
}  // namespace orvel
