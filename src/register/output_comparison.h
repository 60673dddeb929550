#pragma once

#include <QString>
#include <QStringList>

#include "common/result.h"
#include "common/site.h"

namespace orvel {

// A comparison of two output files, told alike wherever it is asked for.

// Before anything is read: a report that would replace one of the `files` compared is refused
// (BadInput), and so is one where something other than a regular file is (Failed).
Result<void> CheckComparisonReport(const QString& reportPath, const QStringList& files);

// Two files of different sites cannot be compared.
QString DifferentSitesText(const QString& olderPath, Site olderSite, const QString& newerPath,
                           Site newerSite);

// What a comparison tells at its end; ends with "\n".
QString ComparedText(int added, int changed, int removed, const QString& reportPath);

}  // namespace orvel
