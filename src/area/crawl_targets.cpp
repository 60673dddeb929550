/*
 * Gives areas to crawl as comma-joined text, built from database rows. One function lists the
 * targets of the whole selection, the other answers for one area key at a time; both branch on
 * whether prefectures or municipalities were ticked.
 */
#include "area/crawl_targets.h"

#include "area/area_database.h"
#include "common/text_utils.h"

namespace orvel {

QStringList BuildTargetList(AreaDatabase& db, const SelectionSnapshot& selection) {
    QStringList targets;
    const QLatin1Char comma(',');
    if (selection.PrefectureMode()) {
        // Item i of the prefecture list is AreaCode i + 1.
        QVector<int> areaCodes;
        for (const SelectionSnapshot::Item& item : selection.checked) areaCodes << item.index + 1;
        for (const AreaCityRow& row : db.CitiesOfAreas(areaCodes)) {
            targets << row.cityCode + comma + row.areaAlpha + comma + row.areaName + row.cityName;
        }
        return targets;
    }

    // Here areaIndex serves as the area code itself, without the + 1 that list items need.
    const int areaCode = selection.areaIndex;
    const QString alpha = db.AreaAlpha(areaCode);
    const QString prefectureName = TrimText(selection.areaText);
    QStringList names;
    for (const SelectionSnapshot::Item& item : selection.checked) names << TrimText(item.text);
    for (const AreaCityRow& row : db.CitiesByName(areaCode, names)) {
        targets << row.cityCode + comma + alpha + comma + prefectureName + row.cityName;
    }
    return targets;
}

QStringList LookupCities(AreaDatabase& db, const SelectionSnapshot& selection,
                         const QString& areaKey) {
    if (selection.PrefectureMode()) {
        bool isCode = false;
        // "31" gives 31 and sets isCode; an empty or non-numeric key clears it, so the 0 that
        // toInt then returns is not looked up.
        const int areaCode = areaKey.toInt(&isCode);
        // A key that is no code matches no prefecture.
        return isCode ? db.CityEntries(areaCode) : QStringList();
    }
    return db.CityEntriesByName(selection.areaIndex, areaKey);
}

}  // namespace orvel
