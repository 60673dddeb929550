// The selection settings file (db/orv.ini): reading it, restoring the check list from it, and
// writing back what was read.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/window/area_settings.h"
#include "fuzz_support.h"

using namespace orvel;

namespace {

// One folder for the run; each input gets file names of its own, so that no cached copy of an
// earlier file is read.
const QTemporaryDir& Folder() {
    // Writing the settings syncs the file to disk; in memory that costs nothing.
    static const QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                       ? QStringLiteral("/dev/shm/orvel-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/orvel-fuzz-XXXXXX"));
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qint64 serial = 0;
    ++serial;
    FUZZ_CHECK(Folder().isValid());
    const QString path = Folder().filePath(QStringLiteral("orv-%1.ini").arg(serial));
    const QString again = Folder().filePath(QStringLiteral("orv-%1-again.ini").arg(serial));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    AreaSettings read;
    FUZZ_CHECK(AreaSettings::Read(path, &read));
    // The prefecture list and a few municipality lists' lengths.
    for (int rows : {0, 1, 47, 62}) {
        const RestoredChecks r = RestoreChecks(read.selArea, rows);
        FUZZ_CHECK(r.checked.size() == rows);
        FUZZ_CHECK(r.selectedRow >= 0 && (rows == 0 ? r.selectedRow == 0 : r.selectedRow < rows));
        FUZZ_CHECK(r.all == !r.checked.contains(false));
    }

    // What the window writes at closing reads back the same at the next start.
    FUZZ_CHECK(read.Write(again));
    AreaSettings back;
    FUZZ_CHECK(AreaSettings::Read(again, &back));
    FUZZ_CHECK(back.selMode == read.selMode && back.area == read.area);
    FUZZ_CHECK(back.selArea == read.selArea);

    QFile::remove(path);
    QFile::remove(again);
    return 0;
}
