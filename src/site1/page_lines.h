#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvel {

// The lines of a page's body, read as UTF-8 (a leading byte-order mark dropped) and split with
// SplitLines.
QStringList PageLines(QByteArray body);

// Reads a downloaded page as UTF-8 (a leading byte-order mark dropped) and splits it into lines
// with SplitLines. A missing file gives no lines.
QStringList LoadPageLines(const QString& path);

}  // namespace orvel
