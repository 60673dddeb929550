/*
 * Compares two area selections and fills in missing municipality codes. An area is identified by
 * its code; its name serves only to find a code that is absent.
 */
#include "area/selection.h"

#include "area/area_database.h"

namespace orvel {

bool AreaSelection::SameAreas(const AreaSelection& other) const {
    if (PrefectureMode() != other.PrefectureMode() || areas.size() != other.areas.size())
        return false;
    if (!PrefectureMode() && prefecture != other.prefecture) return false;
    // Compared by position, so the same codes in another order count as different.
    for (qsizetype i = 0; i < areas.size(); ++i)
        if (areas[i].code != other.areas[i].code) return false;
    return true;
}

Result<void> CompleteCodes(AreaDatabase& db, AreaSelection* selection) {
    if (selection->PrefectureMode()) return {};
    bool missing = false;
    for (const AreaSelection::Area& area : selection->areas) missing |= area.code.isEmpty();
    if (!missing) return {};
    const Result<QVector<AreaCityRow>> rows = db.CitiesOfArea(selection->prefecture);
    if (!rows) return Error{rows.ErrorText()};
    for (AreaSelection::Area& area : selection->areas) {
        if (!area.code.isEmpty()) continue;
        for (const AreaCityRow& row : *rows) {
            // The match is exact, and the first row with the name wins.
            if (row.cityName == area.name) {
                area.code = row.cityCode;
                break;
            }
        }
        // Codes filled in before this error stay in the selection.
        if (area.code.isEmpty())
            return Error{QStringLiteral("%1の市区町村「%2」は参照データにありません")
                             .arg(selection->prefectureName, area.name)};
    }
    return {};
}

}  // namespace orvel
