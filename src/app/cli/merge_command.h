#pragma once

#include <QStringList>

namespace orvel {

// `orvel merge SITE1.csv SITE2.csv --out ALL.csv [--encoding cp932|utf-8] [--xlsx]`: both
// sites' outputs as one list, one row per office. `arguments` are the program's name, "merge"
// and what follows. Prints its help, usage errors and the end summary; returns the exit code
// (0 merged, 2 usage error or an input that is not an output file, 4 not written).
int RunMergeCommand(const QStringList& arguments);

}  // namespace orvel
