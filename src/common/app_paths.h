#pragma once

#include <QString>

#include "common/result.h"

namespace orvel {

// Where the program's files are.
//
// Portable: one writable db/ folder beside the program (the build tree, a copied folder) holds
// everything. Installed: the reference database and the site-settings template come from
// <prefix>/share/orvel; the user's settings live in $XDG_CONFIG_HOME/orvel, the working files
// in $XDG_CACHE_HOME/orvel and the agency register in $XDG_DATA_HOME/orvel.
struct AppPaths {
    bool portable = true;
    QString referenceDb;           // orv_data.db
    QString siteSettings;          // sites.ini
    QString siteSettingsTemplate;  // what a missing sites.ini is made from; empty when portable
    QString areaSettings;          // orv.ini
    QString workDir;               // log1.dat
    QString agencyRegister;        // agencies.db: what earlier runs collected

    static AppPaths Portable(const QString& dbDir);
    // `dataDir`: <prefix>/share/orvel.
    static AppPaths Installed(const QString& dataDir);

    // Makes the site settings from the template when they are missing (installed layout only).
    // An error naming the file or folder that could not be made, and why.
    Result<void> CreateSiteSettings() const;
};

// The layout of a program in `programDir`: portable when a writable db/ stands beside it, else
// installed with the data folder found relative to `programDir`.
AppPaths PathsForProgramIn(const QString& programDir);
// The layout of this program; the work folder exists once this returns.
AppPaths ProgramPaths();

// The folder of the runs' working files: ProgramPaths().workDir.
QString DbDir();

// Removes the scratch files (tmp-XXXXXX.dat) that runs of earlier versions, killed before they
// could, left in the work folder `dir`. Pages are held in memory now; nothing else is touched.
void RemoveLeftoverScratchFiles(const QString& dir);

}  // namespace orvel
