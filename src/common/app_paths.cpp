#include "common/app_paths.h"

#include <QCoreApplication>
#include <QTemporaryFile>

namespace orvel {

QString DbDir() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/db");
}

QString DbFile(const QString& name) {
    return DbDir() + QLatin1Char('/') + name;
}

QString UniqueScratchPath(const QString& dir) {
    QTemporaryFile file(dir + QStringLiteral("/tmp-XXXXXX.dat"));
    file.setAutoRemove(false);
    if (file.open()) return file.fileName();
    // The folder cannot take a file now; the downloads will say so. The process id still keeps
    // this run apart from the others.
    return dir + QStringLiteral("/tmp-%1.dat").arg(QCoreApplication::applicationPid());
}

}  // namespace orvel
