#include "browser/browser_helper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

namespace orvel {

namespace {

const QString kHelperName = QStringLiteral("QtWebEngineProcess");

// In MiB; a site-2 page of thousands of agencies needs a few tens.
constexpr int kScriptHeapMiB = 512;

}  // namespace

bool BrowserHelperFound(QString* where) {
    QStringList candidates;
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty()) {
        // The engine looks nowhere else then.
        candidates << fromEnv;
    } else {
        candidates << QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QLatin1Char('/') +
                          kHelperName;
        candidates << QCoreApplication::applicationDirPath() + QLatin1Char('/') + kHelperName;
    }
    for (const QString& candidate : candidates) {
        // The engine takes the first that exists; one it cannot run is as good as none.
        const QFileInfo info(candidate);
        if (!info.exists()) continue;
        if (where) *where = candidate;
        return info.isFile() && info.isExecutable();
    }
    if (where) *where = candidates.join(QLatin1Char('\n'));
    return false;
}

void SetBrowserEngineFlags() {
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) return;
    // Only fatal reports of the engine's own logging: its errors ("ERROR:command_buffer_proxy_
    // impl.cc…" without a GPU) say nothing a user can act on.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            QByteArray("--log-level=3 --js-flags=--max-old-space-size=") +
                QByteArray::number(kScriptHeapMiB));
}

QString BrowserHelperMissingText(const QString& where) {
    return QStringLiteral("'%1' のファイルが見つかりません。\n%2").arg(kHelperName, where);
}

}  // namespace orvel
