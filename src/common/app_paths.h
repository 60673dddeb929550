#pragma once

#include <QString>

namespace orvel {

// Files live in the db folder beside the executable.
QString DbDir();
QString DbFile(const QString& name);  // DbDir() + "/" + name

}  // namespace orvel
