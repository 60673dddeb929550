#include "browser/browser_helper.h"

#include <QFileInfo>
#include <QLibraryInfo>

namespace orvel {

bool BrowserHelperFound(QString* checkedPath) {
    // The same lookup the engine makes: the environment override first, then Qt's folder.
    QString path = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
    if (path.isEmpty())
        path = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
               QStringLiteral("/QtWebEngineProcess");
    if (checkedPath) *checkedPath = path;
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace orvel
