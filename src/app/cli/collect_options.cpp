/*
 * Turns the area names given on the command line into an AreaSelection with codes, using the
 * reference database. SelectionFromOptions handles two modes, whole prefectures or the
 * municipalities of one prefecture, and passes both through Named, which looks up, deduplicates
 * and orders the names. The first unknown name ends the work with a BadInput error.
 */
#include "app/cli/collect_options.h"

#include <algorithm>
#include <functional>

#include "area/area_database.h"

namespace orvel {

namespace {

// The named areas of `known`, in its order, each once; `code` gives an area's code from its row.
Result<QList<AreaSelection::Area>> Named(const QStringList& known, const QStringList& names,
                                         const QString& what,
                                         const std::function<QString(int)>& code) {
    QList<int> rows;
    for (const QString& name : names) {
        const int row = static_cast<int>(known.indexOf(name));
        if (row < 0)
            return Error{QStringLiteral("%1「%2」はありません").arg(what, name),
                         ErrorKind::BadInput};
        // Rows rather than names are collected so that sorting restores the reference order. With
        // A, B, C known, the names C, A, C give rows 2, 0, then 0, 2 after sorting, and so A, C.
        if (!rows.contains(row)) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    QList<AreaSelection::Area> areas;
    for (int row : rows) areas.append({code(row), known[row]});
    return areas;
}

}  // namespace

Result<AreaSelection> SelectionFromOptions(AreaDatabase& db, const CollectOptions& options) {
    const Result<QStringList> prefectures = db.PrefectureNames();
    if (!prefectures) return Error{prefectures.ErrorText()};
    AreaSelection s;
    // In this mode the result's prefecture and prefectureName are left at their defaults; only the
    // areas are filled.
    if (!options.prefectures.isEmpty()) {
        // Prefectures come in code order from 1.
        Result<QList<AreaSelection::Area>> areas =
            Named(*prefectures, options.prefectures, QStringLiteral("都道府県"),
                  [](int row) { return QString::number(row + 1); });
        if (!areas) return Error{areas.ErrorText(), areas.Kind()};
        s.areas = std::move(*areas);
        return s;
    }
    const int row = static_cast<int>(prefectures->indexOf(options.prefecture));
    if (row < 0)
        return Error{QStringLiteral("都道府県「%1」はありません").arg(options.prefecture),
                     ErrorKind::BadInput};
    // Codes count from 1 and rows from 0, so the first name has code 1.
    s.prefecture = row + 1;
    s.prefectureName = options.prefecture;
    const Result<QVector<AreaCityRow>> cities = db.CitiesOfArea(s.prefecture);
    if (!cities) return Error{cities.ErrorText()};
    QStringList names;
    for (const AreaCityRow& city : *cities) names << city.cityName;
    // With no cities given, the full name list is looked up in itself, which selects the whole
    // prefecture through the same path.
    Result<QList<AreaSelection::Area>> areas =
        Named(names, options.cities.isEmpty() ? names : options.cities,
              options.prefecture + QStringLiteral("の市区町村"),
              [&cities](int row) { return cities->at(row).cityCode; });
    if (!areas) return Error{areas.ErrorText(), areas.Kind()};
    s.areas = std::move(*areas);
    return s;
}

}  // namespace orvel
