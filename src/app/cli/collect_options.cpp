#include "app/cli/collect_options.h"

#include <algorithm>

#include "area/area_database.h"

namespace orvel {

namespace {

// Checked rows in list order, as the window's check list would give them.
bool CheckRows(const QStringList& rows, const QStringList& names, const QString& what,
               QList<SelectionSnapshot::Item>* checked, QString* error) {
    QList<int> indexes;
    for (const QString& name : names) {
        const int index = static_cast<int>(rows.indexOf(name));
        if (index < 0) {
            *error = QStringLiteral("%1「%2」はありません").arg(what, name);
            return false;
        }
        if (!indexes.contains(index)) indexes << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes) checked->append({index, rows[index]});
    return true;
}

}  // namespace

bool SelectionFromOptions(AreaDatabase& db, const CollectOptions& options,
                          SelectionSnapshot* selection, QString* error) {
    const Result<QStringList> names = db.PrefectureNames();
    if (!names) {
        *error = names.ErrorText();
        return false;
    }
    const QStringList& prefectures = *names;
    SelectionSnapshot s;
    if (!options.prefectures.isEmpty()) {
        s.areaIndex = 0;
        s.areaText = QStringLiteral("（全都道府県）");
        if (!CheckRows(prefectures, options.prefectures, QStringLiteral("都道府県"), &s.checked,
                       error))
            return false;
    } else {
        const int index = static_cast<int>(prefectures.indexOf(options.prefecture));
        if (index < 0) {
            *error = QStringLiteral("都道府県「%1」はありません").arg(options.prefecture);
            return false;
        }
        s.areaIndex = index + 1;
        s.areaText = options.prefecture;
        const Result<QStringList> found = db.CityNames(s.areaIndex);
        if (!found) {
            *error = found.ErrorText();
            return false;
        }
        const QStringList& cities = *found;
        const QStringList wanted = options.cities.isEmpty() ? cities : options.cities;
        if (!CheckRows(cities, wanted, options.prefecture + QStringLiteral("の市区町村"),
                       &s.checked, error))
            return false;
    }
    *selection = s;
    return true;
}

}  // namespace orvel
