#pragma once

#include <QString>
#include <QStringList>

#include "area/selection.h"

namespace orvel {

class AreaDatabase;

// Entries "CItyCode,AreaAlpha,<prefecture name><CityName>" for site 2. Main thread only.
QStringList BuildTargetList(AreaDatabase& db, const SelectionSnapshot& selection);

// Entries "CItyCode,CityName" for the current area key of the site-1 worker: a prefecture
// code in decimal (prefecture mode) or a municipality name (municipality mode). Main thread only.
QStringList LookupCities(AreaDatabase& db, const SelectionSnapshot& selection,
                         const QString& areaKey);

}  // namespace orvel
