/*
 * Turns the ticked areas of a selection into the ordered targets of a run, with one builder for
 * each site. Both builders get municipality rows from the database, append their targets in order,
 * and set the progress maximum from the finished list, so it equals the last target's progress.
 */
#include "area/crawl_plan.h"

#include "area/area_database.h"
#include "common/text_utils.h"

namespace orvel {

namespace {

CrawlPlan Site1Plan(AreaDatabase& db, const SelectionSnapshot& selection) {
    CrawlPlan plan;
    // Progress counts targets: one ticked prefecture is many of them.
    const auto add = [&plan](int areaCode, const QString& cityCode, const QString& label) {
        // The size is read before the append, so the first target gets 1 and the third gets 3.
        plan.targets.append({areaCode, QString(), cityCode, label, int(plan.targets.size()) + 1});
    };
    for (const SelectionSnapshot::Item& item : selection.checked) {
        if (selection.PrefectureMode()) {
            // Row i of the prefecture list is AreaCode i + 1.
            const int areaCode = item.index + 1;
            for (const AreaCityRow& row : db.CitiesOfArea(areaCode))
                add(areaCode, row.cityCode, item.text + QStringLiteral(" - ") + row.cityName);
        } else {
            // A ticked municipality is visited once, under its first code.
            const QVector<AreaCityRow> rows = db.CitiesNamed(selection.areaIndex, item.text);
            // A name without rows adds no target, so it takes no step of the progress bar either.
            if (!rows.isEmpty())
                add(selection.areaIndex, rows.first().cityCode,
                    selection.areaText + QStringLiteral(" - ") + item.text);
        }
    }
    plan.progressMaximum = int(plan.targets.size());
    return plan;
}

CrawlPlan Site2Plan(AreaDatabase& db, const SelectionSnapshot& selection) {
    QVector<AreaCityRow> rows;
    if (selection.PrefectureMode()) {
        QVector<int> areaCodes;
        for (const SelectionSnapshot::Item& item : selection.checked) areaCodes << item.index + 1;
        rows = db.CitiesOfAreas(areaCodes);
    } else {
        const QString alpha = db.AreaAlpha(selection.areaIndex);
        const QString prefectureName = TrimText(selection.areaText);
        QStringList names;
        for (const SelectionSnapshot::Item& item : selection.checked) names << TrimText(item.text);
        rows = db.CitiesByName(selection.areaIndex, names);
        // Rows found by name take their area fields from the selection, the same for all of them;
        // the loop below can then build targets without asking which mode filled the rows.
        for (AreaCityRow& row : rows) {
            row.areaCode = selection.areaIndex;
            row.areaAlpha = alpha;
            row.areaName = prefectureName;
        }
    }
    CrawlPlan plan;
    for (const AreaCityRow& row : rows)
        plan.targets.append({row.areaCode, row.areaAlpha, row.cityCode, row.areaName + row.cityName,
                             int(plan.targets.size()) + 1});
    plan.progressMaximum = int(plan.targets.size());
    return plan;
}

}  // namespace

// Any site other than One gets the site-2 plan.
CrawlPlan BuildCrawlPlan(AreaDatabase& db, const SelectionSnapshot& selection, Site site) {
    return site == Site::One ? Site1Plan(db, selection) : Site2Plan(db, selection);
}

}  // namespace orvel
