/*
 * Fills one static table of libxlsxwriter function pointers on first use and hands out its address
 * from then on.
 */
#include "workbook/xlsx_library.h"

#include <QLibrary>

namespace orvel {

namespace {

Result<const XlsxLibrary*> Load() {
    static XlsxLibrary functions;
    // Never unloaded: a workbook may be written again at any time.
    QLibrary library(QStringLiteral(ORVEL_XLSXWRITER_SONAME));
    const auto cannot = [&library] {
        return Error{QStringLiteral("Excel ブックを書くライブラリ %1 を読み込めません (%2)")
                         .arg(QStringLiteral(ORVEL_XLSXWRITER_SONAME), library.errorString())};
    };
    if (!library.load()) return cannot();
// Each name of the list is looked up by its own spelling, and the first one not found ends the
// load, so the table is given out only when complete.
#define ORVEL_XLSX_RESOLVE(name)                                                         \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name)); \
    if (!functions.name) return cannot();
    ORVEL_XLSX_FUNCTIONS(ORVEL_XLSX_RESOLVE)
#undef ORVEL_XLSX_RESOLVE
    return &functions;
}

}  // namespace

Result<const XlsxLibrary*> LoadXlsxLibrary() {
    // The first outcome is kept for the whole run, a failure too: later calls do not try again.
    static const Result<const XlsxLibrary*> loaded = Load();
    return loaded;
}

const XlsxLibrary& Xlsx() {
    return **LoadXlsxLibrary();
}

}  // namespace orvel
