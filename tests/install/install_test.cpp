// What `cmake --install` and the Debian package put on a machine, and the installed program run
// from there with a home folder of its own.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "support/file_bytes.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"

namespace orvel {
namespace {

using testing::ReadFile;

const QString kAppId = QStringLiteral(ORVEL_APP_ID);

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

Ran RunProgram(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Ran ran;
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.exitCode = process.exitCode();
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

// Every file under `root`, relative to it, sorted.
QStringList FilesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

// What an installation holds, relative to its prefix.
QStringList ExpectedFiles() {
    QStringList files = {
        "bin/orvel",
        ORVEL_LIBRARY_INSTALL_DIR "/liborvel_engine.so",
        ORVEL_LIBRARY_INSTALL_DIR "/liborvel_connections.so",
        "share/orvel/orv_data.db",
        "share/orvel/sites.ini",
        "share/applications/" + kAppId + ".desktop",
        "share/metainfo/" + kAppId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + kAppId + ".svg",
        "share/man/man1/orvel.1.gz",
        "share/lintian/overrides/orvel",
        "share/doc/orvel/copyright",
        "share/doc/orvel/changelog.gz",
    };
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId);
    files.sort();
    return files;
}

// The build installed once under a DESTDIR with the prefix /usr, as a package would place it.
class StagedInstall : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        stage_ = new QTemporaryDir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), stage_->path());
        installed_ = RunProgram(QStringLiteral(ORVEL_CMAKE),
                                {"--install", ORVEL_BUILD_DIR, "--prefix", "/usr"}, env);
    }
    static void TearDownTestSuite() {
        delete stage_;
        stage_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_.exitCode, 0) << installed_.err.toStdString(); }

    static QString Prefix() { return stage_->filePath(QStringLiteral("usr")); }

    static inline QTemporaryDir* stage_ = nullptr;
    static inline Ran installed_;
};

TEST_F(StagedInstall, HoldsTheProgramItsDataTheMenuEntryAndTheIcon) {
    QStringList staged;
    for (const QString& file : ExpectedFiles()) staged << "usr/" + file;
    EXPECT_EQ(FilesUnder(stage_->path()), staged);

    const QString desktop = Prefix() + "/share/applications/" + kAppId + ".desktop";
    // Not even a hint: two main categories would list the entry twice in some menus.
    const Ran validated = RunProgram(QStringLiteral(ORVEL_DESKTOP_FILE_VALIDATE), {desktop});
    EXPECT_EQ(validated.exitCode, 0) << validated.out.toStdString();
    EXPECT_EQ(validated.out, QString()) << validated.out.toStdString();
    const QString entry = QString::fromUtf8(ReadFile(desktop));
    for (const QString& line :
         {QStringLiteral("Name=オルベル事業所取得ソフト"), QStringLiteral("Exec=orvel"),
          "Icon=" + kAppId, QStringLiteral("Categories=Office;")})
        EXPECT_TRUE(entry.split('\n').contains(line)) << line.toStdString();

    // Valid, without warnings, and naming the licence, the home page and the developer.
    const QString metainfoFile = Prefix() + "/share/metainfo/" + kAppId + ".metainfo.xml";
    const Ran metainfo =
        RunProgram(QStringLiteral(ORVEL_APPSTREAMCLI), {"validate", "--no-net", metainfoFile});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.out.toStdString();
    for (const QString& line : metainfo.out.split('\n'))
        EXPECT_FALSE(line.startsWith(QStringLiteral("W:")) || line.startsWith(QStringLiteral("E:")))
            << line.toStdString();
    const QString xml = QString::fromUtf8(ReadFile(metainfoFile));
    for (const char* part :
         {"<project_license>MIT</project_license>", "<url type=\"homepage\">https://",
          "<developer_name>", "<developer id="})
        EXPECT_TRUE(xml.contains(QLatin1String(part))) << part;
}

// The manual page has a section for every command the help names, and in it every option that
// command's help lists: a new command or option is not left out of it.
TEST_F(StagedInstall, ManualPageCoversEveryCommandAndOption) {
    const QString program = Prefix() + "/bin/orvel";
    const Ran page =
        RunProgram(QStringLiteral("gzip"), {"-dc", Prefix() + "/share/man/man1/orvel.1.gz"});
    ASSERT_EQ(page.exitCode, 0) << page.err.toStdString();
    // Sections as ".SH NAME", roff's escaped dashes as plain ones.
    QString manual = page.out;
    manual.replace(QLatin1String("\\-"), QLatin1String("-"));
    const QStringList sections = manual.split(QStringLiteral("\n.SH "));

    const Ran programHelp = RunProgram(program, {"--help"});
    ASSERT_EQ(programHelp.exitCode, 0);
    QStringList commands = {QString()};
    static const QRegularExpression commandLine(QStringLiteral("^(?:使い方: )? *orvel ([a-z]+)"),
                                                QRegularExpression::MultilineOption);
    for (auto it = commandLine.globalMatch(programHelp.out); it.hasNext();) {
        const QString command = it.next().captured(1);
        if (!commands.contains(command)) commands << command;
    }
    ASSERT_GT(commands.size(), 1) << programHelp.out.toStdString();

    static const QRegularExpression optionName(QStringLiteral("^  (?:-[a-z], )?(--[a-z-]+)"),
                                               QRegularExpression::MultilineOption);
    // A command's section is headed ".SH \"orvel COMMAND\""; the program's own part is all before
    // the first of them.
    const auto sectionOf = [&](const QString& command) {
        if (command.isEmpty()) {
            QString before;
            for (const QString& s : sections) {
                if (s.startsWith(QLatin1String("\"orvel "))) break;
                before += s;
            }
            return before;
        }
        for (const QString& s : sections)
            if (s.startsWith("\"orvel " + command + "\"\n")) return s;
        return QString();
    };
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        const QString section = sectionOf(command);
        ASSERT_FALSE(section.isEmpty());
        QStringList args;
        if (!command.isEmpty()) args << command;
        const Ran help = RunProgram(program, args << "--help");
        ASSERT_EQ(help.exitCode, 0);
        const QString options = help.out.section(QStringLiteral("オプション:\n"), 1);
        int count = 0;
        for (auto it = optionName.globalMatch(options); it.hasNext(); ++count) {
            const QString option = it.next().captured(1);
            const QRegularExpression named(QRegularExpression::escape(option) + "(?![a-z-])");
            EXPECT_TRUE(section.contains(named)) << option.toStdString();
        }
        EXPECT_GE(count, 2) << help.out.toStdString();
    }
}

// Run from its own bin/ with nothing of the user's yet: it finds its database, makes the user's
// site settings from the template and names them; once they hold the origin it collects, keeping
// its working files in the user's cache folder.
TEST_F(StagedInstall, RunsWithTheUsersFoldersAndCollects) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
        env.remove(name);
    const QString program = Prefix() + "/bin/orvel";
    const QString out = home.filePath(QStringLiteral("out.csv"));
    const QStringList args = {"collect",      "--site", "1",        "--out",          out,
                              "--prefecture", "東京都", "--cities", "千代田区,中央区"};
    const QString sites = home.filePath(QStringLiteral(".config/orvel/sites.ini"));

    const Ran first = RunProgram(program, args, env);
    EXPECT_EQ(first.exitCode, 2) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QStringLiteral("Site1Origin"))) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(sites)) << first.err.toStdString();
    EXPECT_EQ(ReadFile(sites), ReadFile(Prefix() + "/share/orvel/sites.ini"));

    testing::HttpsTestServer server;
    ASSERT_TRUE(server.Start());
    testing::Site1FakeSite site(server);
    ASSERT_TRUE(site.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
    {
        QFile file(sites);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("[Sites]\nSite1Origin=" + server.Origin() +
                    "\nCaFile=" + testing::TestCertificate("ca.pem") +
                    "\n[Pacing]\nLandingPauseMs=0\nListPauseMs=0\nDetailPauseMs=0\n")
                       .c_str());
    }
    const Ran second = RunProgram(program, args, env);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    QByteArray expected = ReadFile(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/expected-tokyo.csv"));
    EXPECT_EQ(ReadFile(out), expected.replace("{ORIGIN}", server.Origin().c_str()));

    // The scratch file lived in the cache folder and is gone; nothing was put beside the program.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".cache/orvel"))).exists());
    EXPECT_EQ(FilesUnder(home.filePath(QStringLiteral(".cache"))), QStringList());
    EXPECT_EQ(QDir(Prefix() + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("orvel")});

    // Site 2 runs in the library the program loads from its installed place: it gets as far
    // as the settings.
    const QString noSettings = home.filePath(QStringLiteral("none.ini"));
    const Ran site2 = RunProgram(
        program,
        {"collect", "--site", "2", "--out", out, "--prefecture", "東京都", "--sites", noSettings},
        env);
    EXPECT_EQ(site2.exitCode, 2);
    EXPECT_TRUE(site2.err.contains(noSettings)) << site2.err.toStdString();
}

// The package holds the install tree and depends on the libraries the program links, plus what
// it loads at run time; the font, Qt's translations and the file opener are recommended. Lintian
// finds nothing to object to.
TEST(DebianPackage, HoldsTheInstallTreeAndNamesWhatTheProgramNeeds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Ran packed = RunProgram(
        QStringLiteral(ORVEL_CPACK),
        {"-G", "DEB", "-B", dir.path(), "--config", ORVEL_BUILD_DIR "/CPackConfig.cmake"});
    ASSERT_EQ(packed.exitCode, 0) << packed.out.toStdString() << packed.err.toStdString();
    const QStringList debs = QDir(dir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
    const QString deb = dir.filePath(debs.first());

    // "-rwxr-xr-x root/root 123 2024-01-01 00:00 ./usr/bin/orvel"
    const Ran listed = RunProgram(QStringLiteral(ORVEL_DPKG_DEB), {"--contents", deb});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList files;
    for (const QString& line : listed.out.split('\n', Qt::SkipEmptyParts))
        if (line.startsWith('-')) files << line.section(QStringLiteral("./usr/"), 1);
    files.sort();
    EXPECT_EQ(files, ExpectedFiles());

    const Ran fields =
        RunProgram(QStringLiteral(ORVEL_DPKG_DEB), {"--field", deb, "Depends", "Recommends"});
    ASSERT_EQ(fields.exitCode, 0) << fields.err.toStdString();
    const QString depends = fields.out.section(QStringLiteral("Recommends:"), 0, 0);
    const QString recommends = fields.out.section(QStringLiteral("Recommends:"), 1);
    // "Depends: libqt6sql6-sqlite, libxlsxwriter4, libc6 (>= 2.34), …": the packages' names.
    QSet<QString> named;
    for (const QString& entry :
         depends.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        named << entry.trimmed().section(QLatin1Char(' '), 0, 0);
    // libxlsxwriter and the SQLite driver are loaded without being linked: named by hand.
    for (const char* package :
         {"libqt6core6", "libqt6widgets6", "libqt6webenginecore6", "libqt6webenginewidgets6",
          "libqt6sql6", "libcurl4", "libqt6dbus6", "libpcre2-16-0", "libxlsxwriter4",
          "libqt6sql6-sqlite", "libqt6webenginecore6-bin"})
        EXPECT_TRUE(named.contains(QString::fromLatin1(package))) << package << "\n"
                                                                  << fields.out.toStdString();
    for (const char* package : {"fonts-ipafont-gothic", "qt6-translations-l10n", "xdg-utils"})
        EXPECT_TRUE(recommends.contains(QString::fromLatin1(package))) << package;

    // "E: orvel: no-copyright-file", "I: orvel: hardening-no-bindnow [usr/bin/orvel]"
    const Ran lintian = RunProgram(QStringLiteral(ORVEL_LINTIAN),
                                   {"--display-info", "--tag-display-limit", "0", deb});
    EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
    QStringList objections = lintian.out.split('\n', Qt::SkipEmptyParts);
    // The sanitizer build leaves the release hardening out on purpose.
    if (!ORVEL_HARDENED)
        objections.removeIf([](const QString& line) { return line.contains("hardening-"); });
    EXPECT_EQ(objections, QStringList()) << lintian.out.toStdString();
}

}  // namespace
}  // namespace orvel
