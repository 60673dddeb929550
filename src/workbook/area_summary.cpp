/*
 * Sorts addresses into areas and keeps running counts for each. AddRecord and AddChange both go
 * through CountsOf, which finds the area and remembers its names, so records and changes at the
 * same place share one entry. Rows then turns the entries into a table, its level of detail picked
 * from the prefectures met so far.
 */
#include "workbook/area_summary.h"

#include "common/site.h"

namespace orvel {

void AreaCounts::Add(const AreaCounts& other) {
    records += other.records;
    site1Only += other.site1Only;
    site2Only += other.site2Only;
    both += other.both;
    added += other.added;
    changed += other.changed;
    removed += other.removed;
}

// The three site counts need no look: AddRecord raises one only after raising `records`.
bool AreaCounts::IsEmpty() const {
    return records == 0 && added == 0 && changed == 0 && removed == 0;
}

AreaCounts& AreaTally::CountsOf(QStringView address) {
    const AddressArea area = areas_.Locate(address);
    if (area.prefecture > 0) {
        prefectureNames_.insert(area.prefecture, area.prefectureName);
        if (area.municipality >= 0)
            municipalityNames_.insert(area.municipality, area.municipalityName);
    }
    // An address with no prefecture gets municipality -1, and a new key starts with its counts at
    // 0.
    return counts_[{area.prefecture, area.prefecture > 0 ? area.municipality : -1}];
}

void AreaTally::AddRecord(QStringView address, QStringView listed) {
    AreaCounts& counts = CountsOf(address);
    ++counts.records;
    if (listed.isEmpty()) return;
    if (listed == SiteName(Site::One))
        ++counts.site1Only;
    else if (listed == SiteName(Site::Two))
        ++counts.site2Only;
    else if (listed == QStringLiteral("両方"))
        ++counts.both;
}

void AreaTally::AddChange(QStringView address, QStringView kind) {
    AreaCounts& counts = CountsOf(address);
    if (kind == QStringLiteral("新規"))
        ++counts.added;
    else if (kind == QStringLiteral("変更"))
        ++counts.changed;
    else if (kind == QStringLiteral("掲載終了"))
        ++counts.removed;
}

AreaTally::Table AreaTally::Rows() const {
    Table table;
    // Names from changes count too: records all in one prefecture plus one removal in another give
    // a table per prefecture.
    table.byMunicipality = prefectureNames_.size() == 1;
    if (table.byMunicipality) table.prefectureName = prefectureNames_.begin().value();
    AreaCounts unknown;
    // The map runs in (prefecture, municipality) order; the unknown prefecture 0 first.
    for (auto it = counts_.constBegin(); it != counts_.constEnd(); ++it) {
        const auto [prefecture, municipality] = it.key();
        table.total.Add(it.value());
        if (prefecture == 0 || (table.byMunicipality && municipality < 0)) {
            unknown.Add(it.value());
            continue;
        }
        const QString name = table.byMunicipality ? municipalityNames_.value(municipality)
                                                  : prefectureNames_.value(prefecture);
        // Keys of one prefecture lie side by side, so (13, 1) and (13, 4) add up in one row of a
        // table per prefecture.
        if (table.rows.isEmpty() || table.rows.last().name != name) table.rows << Row{name, {}};
        table.rows.last().counts.Add(it.value());
    }
    if (!unknown.IsEmpty()) table.rows << Row{kUnknownArea, unknown};
    return table;
}

}  // namespace orvel
