#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "area/selection.h"
#include "common/csv_output.h"
#include "common/site.h"

namespace orvel {

class AreaDatabase;

struct CollectOptions {
    std::optional<Site> site;  // none: from the journal of --resume
    QString outputPath;
    QStringList prefectures;  // prefecture mode
    QString prefecture;       // municipality mode
    QStringList cities;       // empty: every municipality of `prefecture`
    QString sitesFile;        // empty: the program's own sites.ini
    QString registerPath;     // empty: the program's own agencies.db
    OutputEncoding encoding = OutputEncoding::Cp932;
    bool resume = false;   // go on with the run recorded beside `outputPath`
    bool xlsx = false;     // a workbook beside the output at the end
    bool refresh = false;  // site 1: detail pages of unchanged entries from the register

    // A selection was given (with --resume it is optional).
    bool HasSelection() const { return !prefectures.isEmpty() || !prefecture.isEmpty(); }
};

// What the program's arguments ask for.
struct CommandLine {
    enum class Action {
        OpenWindow,
        Collect,     // `collect` holds the run's options
        Convert,     // `arguments`: the program's name, "convert" and what follows
        Merge,       // `arguments`: the program's name, "merge" and what follows
        Print,       // help or version: `text` goes to standard output, exit 0
        UsageError,  // `text` (the synopsis and what is wrong) goes to standard error, exit 2
        History,     // `arguments` are the command's own
        Diff,
    };
    Action action = Action::OpenWindow;
    CollectOptions collect;
    QString text;
    QStringList arguments = {};  // what follows the command's name
};

// `arguments` as the program got them, its own name first.
CommandLine ParseCommandLine(const QStringList& arguments);

// `args` without the program name and "collect". False with `error` on a usage error (and on
// --help or --version, which start no run).
bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error);

// The selection the window would hold for these options. False with `error` naming an unknown
// prefecture or municipality.
bool SelectionFromOptions(AreaDatabase& db, const CollectOptions& options,
                          SelectionSnapshot* selection, QString* error);

}  // namespace orvel
