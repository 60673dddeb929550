#include "common/app_paths.h"

#include <QCoreApplication>

namespace orvel {

QString DbDir() { return QCoreApplication::applicationDirPath() + QStringLiteral("/db"); }

QString DbFile(const QString& name) { return DbDir() + QLatin1Char('/') + name; }

}  // namespace orvel
