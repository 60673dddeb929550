/*
 * Works out which folders hold the program's databases, settings and working files, and prepares
 * them. A probe for a writable db folder beside the executable chooses between two layouts, each
 * filled in by its own factory. Nothing is cached, so every request for the paths probes the disk
 * again. Making the user's site settings is a separate step on the chosen layout.
 */
#include "common/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace orvel {

namespace {

// Starts with a slash because it is appended straight to a standard location: ~/.config becomes
// ~/.config/orvel.
const QString kAppFolder = QStringLiteral("/orvel");

}  // namespace

AppPaths AppPaths::Portable(const QString& dbDir) {
    AppPaths p;
    p.portable = true;
    p.referenceDb = dbDir + QStringLiteral("/orv_data.db");
    p.siteSettings = dbDir + QStringLiteral("/sites.ini");
    p.areaSettings = dbDir + QStringLiteral("/orv.ini");
    // siteSettingsTemplate stays empty, as CreateSiteSettings returns before using it in this
    // layout.
    p.workDir = dbDir;
    p.agencyRegister = dbDir + QStringLiteral("/agencies.db");
    return p;
}

AppPaths AppPaths::Installed(const QString& dataDir) {
    const QString config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + kAppFolder;
    AppPaths p;
    p.portable = false;
    p.referenceDb = dataDir + QStringLiteral("/orv_data.db");
    p.siteSettingsTemplate = dataDir + QStringLiteral("/sites.ini");
    p.siteSettings = config + QStringLiteral("/sites.ini");
    p.areaSettings = config + QStringLiteral("/orv.ini");
    p.workDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + kAppFolder;
    // Kept like the user's documents: losing it loses the comparison with earlier runs.
    p.agencyRegister = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       kAppFolder + QStringLiteral("/agencies.db");
    return p;
}

Result<void> AppPaths::CreateSiteSettings() const {
    // An existing file is kept whatever it holds, so the user's edits survive.
    if (portable || QFileInfo::exists(siteSettings)) return {};
    const QString folder = QFileInfo(siteSettings).absolutePath();
    // Qt's mkpath says nothing of why; the user needs the folder and the reason.
    std::error_code made;
    // Despite its name, `made` is set on failure; a folder that already exists leaves it clear.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(folder).toStdString()), made);
    if (made)
        return Error{
            QStringLiteral("サイト設定ファイルを作成できません: フォルダ %1 を作れません (%2)")
                .arg(folder, QString::fromLocal8Bit(made.message()))};
    QFile source(siteSettingsTemplate);
    // QFile::copy never overwrites, so a file that appeared since the check above gives an error
    // and keeps its contents.
    if (!source.copy(siteSettings))
        return Error{QStringLiteral("サイト設定ファイルを作成できません: %1 (%2: %3)")
                         .arg(siteSettings, siteSettingsTemplate, source.errorString())};
    // The template is installed read-only; the copy is the user's to edit.
    QFile::setPermissions(siteSettings, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return {};
}

AppPaths PathsForProgramIn(const QString& programDir) {
    const QFileInfo db(programDir + QStringLiteral("/db"));
    // A read-only db folder counts as none and selects the installed layout.
    if (db.isDir() && db.isWritable()) return AppPaths::Portable(db.absoluteFilePath());
    // Relative, so that any prefix and a staged install work alike.
    return AppPaths::Installed(
        QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(ORVEL_DATA_FROM_BIN)));
}

AppPaths ProgramPaths() {
    const AppPaths paths = PathsForProgramIn(QCoreApplication::applicationDirPath());
    // In the installed layout the cache folder may not exist yet.
    QDir().mkpath(paths.workDir);
    return paths;
}

QString DbDir() {
    return ProgramPaths().workDir;
}

void RemoveLeftoverScratchFiles(const QString& dir) {
    // Stricter than the wildcard below: tmp-a1B2.dat matches, while tmp-.dat and tmp-a-b.dat are
    // kept.
    const QRegularExpression name(QStringLiteral("^tmp-[A-Za-z0-9]+\\.dat$"));
    const QDir folder(dir);
    for (const QFileInfo& file :
         folder.entryInfoList({QStringLiteral("tmp-*.dat")}, QDir::Files | QDir::Hidden)) {
        // Only the program's own names, and never through a link.
        if (file.isSymLink() || !name.match(file.fileName()).hasMatch()) continue;
        QFile::remove(file.filePath());
    }
}

}  // namespace orvel
