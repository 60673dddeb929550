#pragma once

#include <QString>
#include <cstdio>

#include "workbook/workbook.h"

namespace orvel {

// What a command prints: `out` goes to standard output, `err` to standard error.
struct CommandOutput {
    QString out;
    QString err;
};

// Prints both as UTF-8 and returns `code`.
inline int Emit(const CommandOutput& output, int code) {
    std::fputs(output.out.toUtf8().constData(), stdout);
    std::fputs(output.err.toUtf8().constData(), stderr);
    return code;
}

// The line that tells how many values a workbook cut; empty when none.
inline QString CutValuesLine(qint64 cutValues) {
    if (cutValues <= 0) return {};
    return QStringLiteral("%1 values longer than a cell holds were cut to %2 characters\n")
        .arg(cutValues)
        .arg(kCellMaxChars);
}

}  // namespace orvel
