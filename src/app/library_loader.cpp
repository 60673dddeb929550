/*
 * Finds one of the program's shared libraries on disk, loads it and calls its entry by name.
 * LoadEntry() does the search and hands back either an untyped function pointer or the reason it
 * failed. RunInEngine() and LoadConnections() cast that pointer to the entry's type, or print the
 * reason through CannotLoad() and return its exit code.
 */
#include "app/library_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "app/cli/connections.h"
#include "app/cli/exit_codes.h"
#include "app/library_entries.h"
#include "common/platform/process.h"
#include "common/result.h"

namespace orvel {

namespace {

// `file`'s entry `entry`; never unloaded, for a library's threads and exit handlers live until
// the process ends.
Result<QFunctionPointer> LoadEntry(const QString& file, const char* entry) {
    const QString dir = platform::ProgramFolder();
    const QStringList places = {
        dir + QLatin1Char('/') + file,
        QDir::cleanPath(dir + QStringLiteral("/" ORVEL_LIBRARIES_FROM_BIN "/") + file),
    };
    QString tried;
    for (const QString& place : places) {
        if (!QFileInfo::exists(place)) {
            // Only a missing file moves the search on; one that exists but fails to load or lacks
            // the entry ends it with an error.
            tried += QStringLiteral("\n  ") + place;
            continue;
        }
        // Destroying a QLibrary does not unload it, so the pointer stays valid after return.
        QLibrary library(place);
        if (!library.load()) return Error{library.errorString()};
        const QFunctionPointer found = library.resolve(entry);
        if (!found) return Error{library.errorString()};
        return found;
    }
    return Error{QStringLiteral("見つかりません:") + tried};
}

int CannotLoad(const QString& what, const QString& why) {
    std::fputs(QStringLiteral("orvel: %1に要るライブラリを読み込めません: %2\n")
                   .arg(what, why)
                   .toUtf8()
                   .constData(),
               stderr);
    return kExitUsage;
}

}  // namespace

int RunInEngine(int argc, char** argv) {
    const Result<QFunctionPointer> entry =
        LoadEntry(QStringLiteral(ORVEL_ENGINE_FILE), ORVEL_ENGINE_ENTRY);
    if (!entry) return CannotLoad(QStringLiteral("ウィンドウとサイト 2 "), entry.ErrorText());
    // The cast must match the entry's real signature, since lookup by name checks no types.
    return reinterpret_cast<OrvelEngineMain>(*entry)(argc, argv);
}

int LoadConnections() {
    const Result<QFunctionPointer> entry =
        LoadEntry(QStringLiteral(ORVEL_CONNECTIONS_FILE), ORVEL_CONNECTIONS_ENTRY);
    if (!entry) return CannotLoad(QStringLiteral("サイト 1 と通知"), entry.ErrorText());
    InstallConnections(*reinterpret_cast<OrvelConnectionsEntry>(*entry)());
    return 0;
}

}  // namespace orvel
