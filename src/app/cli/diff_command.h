#pragma once

#include <QStringList>

#include "app/cli/command_output.h"

namespace orvel {

// `orvel diff OLD.csv NEW.csv --out FILE [--encoding cp932|utf-8]`: the change report of two
// output files of one site, the whole file taken as one area. `args`: what follows "diff".
int RunDiffCommand(int argc, char** argv, const QStringList& args);

// The same without an application object; returns the exit code.
int DiffCommand(const QStringList& args, CommandOutput* output);

}  // namespace orvel
