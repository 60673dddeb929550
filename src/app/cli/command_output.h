#pragma once

#include <QString>
#include <cstdio>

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

}  // namespace orvel
