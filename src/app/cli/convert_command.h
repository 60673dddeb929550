#pragma once

#include <QStringList>

namespace orvel {

// `orvel convert FILE.csv [--out FILE.xlsx]`: a workbook from an output file and the reports
// beside it. `arguments` are the program's name, "convert" and what follows. Prints its help,
// usage errors and result; returns the exit code (0 written, 2 usage error or not an output
// file, 4 the workbook could not be written).
int RunConvertCommand(const QStringList& arguments);

}  // namespace orvel
