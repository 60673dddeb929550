#pragma once

#include <QString>
#include <QStringList>

#include "area/selection.h"

namespace orvel {

class AreaDatabase;

struct CollectOptions {
    int site = 0;
    QString outputPath;
    QStringList prefectures;  // prefecture mode
    QString prefecture;       // municipality mode
    QStringList cities;       // empty: every municipality of `prefecture`
    QString sitesFile;        // empty: the program's own sites.ini
};

extern const char kCollectUsage[];

// `args` without the program name and "collect". False with `error` on a usage error.
bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error);

// The selection the window would hold for these options. False with `error` naming an unknown
// prefecture or municipality.
bool SelectionFromOptions(AreaDatabase& db, const CollectOptions& options,
                          SelectionSnapshot* selection, QString* error);

}  // namespace orvel
