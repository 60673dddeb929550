/*
 * Checks how the program's paths are chosen, how the user's site settings are first made, and how
 * scratch files of earlier runs are cleared. The fixture points the three XDG variables into a
 * fresh temporary folder, so the paths expected for the user's files lie inside it and real files
 * are left alone. PathsForProgramIn picks a layout from the program's folder, while
 * AppPaths::Installed is given the data folder directly. Each test then runs the operation on real
 * files and checks both the result and what is left on disk.
 */
#include "common/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "common/qstring_printer.h"
#include "support/scoped_env.h"

namespace orvel {
namespace {

using testing::ScopedEnv;

class AppPathsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& relative) const { return dir_.filePath(relative); }

    // Makes the parent folders first, so a test can name a file several levels down without
    // preparing the way. An existing file is replaced, which the tests use to play the user
    // editing the settings.
    static void Write(const QString& path, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay declared before the three ScopedEnv members: members are initialized in order of
    // declaration, and their values are built from dir_.filePath.
    QTemporaryDir dir_;
    ScopedEnv config_{"XDG_CONFIG_HOME", dir_.filePath("config").toUtf8()};
    ScopedEnv cache_{"XDG_CACHE_HOME", dir_.filePath("cache").toUtf8()};
    ScopedEnv data_{"XDG_DATA_HOME", dir_.filePath("data").toUtf8()};
};

TEST_F(AppPathsTest, ADbFolderBesideTheProgramKeepsEverything) {
    // The folder has to exist before the paths are asked for, since its presence beside the
    // program is what selects the portable layout.
    ASSERT_TRUE(QDir().mkpath(Path("app/db")));
    const AppPaths p = PathsForProgramIn(Path("app"));
    EXPECT_TRUE(p.portable);
    EXPECT_EQ(p.referenceDb, Path("app/db/orv_data.db"));
    EXPECT_EQ(p.siteSettings, Path("app/db/sites.ini"));
    EXPECT_EQ(p.areaSettings, Path("app/db/orv.ini"));
    EXPECT_EQ(p.workDir, Path("app/db"));
    EXPECT_EQ(p.agencyRegister, Path("app/db/agencies.db"));

    // Nothing is made from a template there: the file belongs beside the program.
    EXPECT_TRUE(p.CreateSiteSettings());
    EXPECT_FALSE(QFile::exists(p.siteSettings));
}

TEST_F(AppPathsTest, AnInstalledProgramFindsItsDataUnderItsPrefixAndTheUsersFilesInXdgFolders) {
    // A prefix laid out as the install rules lay it out, anywhere.
    const QString prefix = Path("staged/opt/orvel");
    // The install macros are string literals joined to the "/" by the preprocessor. No db folder
    // is made here, so the portable layout is not chosen.
    ASSERT_TRUE(QDir().mkpath(prefix + "/" ORVEL_INSTALL_BINDIR));
    const AppPaths p = PathsForProgramIn(prefix + "/" ORVEL_INSTALL_BINDIR);
    EXPECT_FALSE(p.portable);
    EXPECT_EQ(p.referenceDb, prefix + "/" ORVEL_INSTALL_DATADIR "/orv_data.db");
    EXPECT_EQ(p.siteSettingsTemplate, prefix + "/" ORVEL_INSTALL_DATADIR "/sites.ini");
    EXPECT_EQ(p.siteSettings, Path("config/orvel/sites.ini"));
    EXPECT_EQ(p.areaSettings, Path("config/orvel/orv.ini"));
    EXPECT_EQ(p.workDir, Path("cache/orvel"));
    EXPECT_EQ(p.agencyRegister, Path("data/orvel/agencies.db"));
}

TEST_F(AppPathsTest, SiteSettingsAreMadeFromTheTemplateOnceAndThenLeftToTheUser) {
    const AppPaths p = AppPaths::Installed(Path("share/orvel"));
    Write(p.siteSettingsTemplate, "[Sites]\nSite1Origin=\n");
    Result<void> made = p.CreateSiteSettings();
    ASSERT_TRUE(made) << made.ErrorText().toStdString();
    EXPECT_EQ(Read(p.siteSettings), "[Sites]\nSite1Origin=\n");
    EXPECT_TRUE(QFileInfo(p.siteSettings).permissions() & QFileDevice::WriteOwner);

    Write(p.siteSettings, "[Sites]\nSite1Origin=https://127.0.0.1:1\n");
    // The second call finds a file already there and still succeeds: an existing file counts as
    // done, and the user's edit must survive.
    made = p.CreateSiteSettings();
    ASSERT_TRUE(made) << made.ErrorText().toStdString();
    EXPECT_EQ(Read(p.siteSettings), "[Sites]\nSite1Origin=https://127.0.0.1:1\n");
}

TEST_F(AppPathsTest, AMissingTemplateIsReportedWithTheFileThatCouldNotBeMade) {
    const AppPaths p = AppPaths::Installed(Path("nowhere"));
    const Result<void> made = p.CreateSiteSettings();
    ASSERT_FALSE(made);
    const QString error = made.ErrorText();
    EXPECT_TRUE(error.contains(Path("config/orvel/sites.ini"))) << error.toStdString();
    EXPECT_FALSE(QFile::exists(p.siteSettings));
}

// A home where the settings' folder cannot be made (a file in its place, as a read-only home
// refuses it too): the message names the folder and the system's reason.
TEST_F(AppPathsTest, AFolderThatCannotBeMadeIsNamedWithItsReason) {
    const AppPaths p = AppPaths::Installed(Path("share/orvel"));
    Write(p.siteSettingsTemplate, "[Sites]\n");
    // With a plain file named config, making config/orvel fails with ENOTDIR, and it does so for
    // root too, which a folder without write permission would not.
    Write(Path("config"), "a file where the folder goes");
    const Result<void> made = p.CreateSiteSettings();
    ASSERT_FALSE(made);
    const QString error = made.ErrorText();
    EXPECT_TRUE(error.contains(Path("config/orvel"))) << error.toStdString();
    // Qt gives this text when a device has no error recorded, so finding it would mean that the
    // system's reason was lost on the way.
    EXPECT_FALSE(error.contains(QStringLiteral("Unknown error"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))))
        << error.toStdString();
}

TEST_F(AppPathsTest, LeftoverScratchFilesOfKilledRunsAreRemovedAndNothingElse) {
    const QString work = Path("work");
    for (const char* name : {"work/tmp-a1B2c3.dat", "work/tmp-12345.dat", "work/log1.dat",
                             "work/tmp-notes.txt", "work/out.csv", "work/mytmp-1.dat"})
        Write(Path(name), "x");
    // Both names fit the tmp-*.dat pattern, but one is a folder and the other a link. They must
    // stay, so the name alone does not decide; the entry has to be a regular file.
    ASSERT_TRUE(QDir().mkpath(Path("work/tmp-dir.dat")));
    ASSERT_TRUE(QFile::link(Path("work/out.csv"), Path("work/tmp-link.dat")));
    RemoveLeftoverScratchFiles(work);
    QStringList left = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    EXPECT_EQ(left, QStringList({"log1.dat", "mytmp-1.dat", "out.csv", "tmp-dir.dat",
                                 "tmp-link.dat", "tmp-notes.txt"}));
    RemoveLeftoverScratchFiles(Path("missing"));  // no folder: nothing to do
}

}  // namespace
}  // namespace orvel
