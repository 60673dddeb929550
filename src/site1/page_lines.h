#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// Reads a downloaded page as UTF-8 (a leading byte-order mark dropped) and splits it into lines
// with SplitLines. A missing file gives no lines.
QStringList LoadPageLines(const QString& path);

}  // namespace orvel
