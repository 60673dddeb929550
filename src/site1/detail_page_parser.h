#pragma once

#include <QString>
#include <QStringList>

#include "site1/stop_check.h"

namespace orvel {

// The full record of an agency from the lines of its detail page. An empty page gives a record
// with only the code and the address filled; a stop keeps what was read so far.
QStringList ParseAgencyDetail(const QStringList& lines, const QString& agencyCode,
                              const QString& detailUrl, const StopCheck& stop);

// Whether the page holds any labelled detail field ("商号", "住所", ...): a page without one is
// not the agency's page, whatever its status.
bool HasDetailField(const QStringList& lines);

}  // namespace orvel
