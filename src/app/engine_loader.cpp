#include "app/engine_loader.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "app/cli/exit_codes.h"
#include "app/engine_entry.h"
#include "common/platform/process.h"

namespace orvel {

namespace {

int CannotLoad(const QString& why) {
    std::fputs(QStringLiteral("orvel: ウィンドウとサイト 2 に要るライブラリを読み込めません: %1\n")
                   .arg(why)
                   .toUtf8()
                   .constData(),
               stderr);
    return kExitUsage;
}

}  // namespace

int RunInEngine(int argc, char** argv) {
    const QString dir = platform::ProgramFolder();
    // Beside the program in the build folder; relative to it where installed.
    const QStringList places = {
        dir + QStringLiteral("/" ORVEL_ENGINE_FILE),
        QDir::cleanPath(dir + QStringLiteral("/" ORVEL_ENGINE_FROM_BIN "/" ORVEL_ENGINE_FILE)),
    };
    QString tried;
    for (const QString& place : places) {
        if (!QFileInfo::exists(place)) {
            tried += QStringLiteral("\n  ") + place;
            continue;
        }
        // Never unloaded: the engine's threads and exit handlers live until the process ends.
        QLibrary library(place);
        if (!library.load()) return CannotLoad(library.errorString());
        const auto entry = reinterpret_cast<OrvelEngineMain>(library.resolve(ORVEL_ENGINE_ENTRY));
        if (!entry) return CannotLoad(library.errorString());
        return entry(argc, argv);
    }
    return CannotLoad(QStringLiteral("見つかりません:") + tried);
}

}  // namespace orvel
