#pragma once

#include <QString>

namespace orvel {

// Files live in the db folder beside the executable.
QString DbDir();
QString DbFile(const QString& name);  // DbDir() + "/" + name

// A scratch file name in `dir` that no other run uses ("tmp-XXXXXX.dat"). The file is created
// empty to hold the name; the run removes it when it ends.
QString UniqueScratchPath(const QString& dir);

}  // namespace orvel
