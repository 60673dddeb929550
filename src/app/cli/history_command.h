#pragma once

#include <QString>
#include <QStringList>

#include "app/cli/command_output.h"

namespace orvel {

// `orvel history [--site 1|2] [--limit N]`: the runs kept in the register, newest first.
// `args`: what follows "history". `argc` and `argv` go to the application object.
int RunHistoryCommand(int argc, char** argv, const QStringList& args);

// The same on the register at `registerPath`; returns the exit code.
int HistoryCommand(const QStringList& args, const QString& registerPath, CommandOutput* output);

}  // namespace orvel
