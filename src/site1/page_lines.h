#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// Splits a page into its text lines the way a string list loads a file: CR LF, LF and a lone
// CR each end a line, and a break at the very end adds no empty line.
QStringList SplitPageLines(const QString& text);

// Reads a downloaded page as UTF-8 (a leading byte-order mark dropped) and splits it into lines.
// A missing file gives no lines.
QStringList LoadPageLines(const QString& path);

}  // namespace orvel
