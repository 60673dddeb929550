#pragma once

#include <QString>
#include <optional>

namespace orvel {

// The script that reads a site-2 page: the document's markup through encodeURI, or, when that
// markup is longer than `maxBytes` in UTF-8, only its size (a number; -1 when it is too long
// to be serialised at all). The size is measured in the page, so an oversized document never
// leaves it.
QString PageScript(qint64 maxBytes);

// The size the page script gave instead of the markup, when it gave one.
std::optional<qint64> OversizedPage(const QString& resultJson);

}  // namespace orvel
