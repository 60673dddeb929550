#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvel {

// Whether the page has its end: the closing of the document, or the list's footer. Without it
// the page was cut short on the way.
bool HasPageEnd(const QStringList& lines);

// The lines of a page's body, read as UTF-8 (a leading byte-order mark dropped) and split with
// SplitLines.
QStringList PageLines(QByteArray body);

// Reads a downloaded page as UTF-8 (a leading byte-order mark dropped) and splits it into lines
// with SplitLines. A missing file gives no lines.
QStringList LoadPageLines(const QString& path);

}  // namespace orvel
