#include "app/cli/collect_options.h"

#include <algorithm>

#include "area/area_database.h"

namespace orvel {

const char kCollectUsage[] =
    "usage: orvel collect --site 1|2 --out FILE\n"
    "                     (--prefectures NAME[,NAME...] | --prefecture NAME "
    "[--cities NAME[,NAME...]])\n"
    "                     [--sites FILE]\n";

namespace {

QStringList SplitNames(const QString& text) {
    QStringList names;
    for (const QString& name : text.split(QLatin1Char(','))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty()) names << trimmed;
    }
    return names;
}

// Checked rows in list order, as the window's check list would give them.
bool CheckRows(const QStringList& rows, const QStringList& names, const QString& what,
               QList<SelectionSnapshot::Item>* checked, QString* error) {
    QList<int> indexes;
    for (const QString& name : names) {
        const int index = static_cast<int>(rows.indexOf(name));
        if (index < 0) {
            *error = QStringLiteral("unknown %1: %2").arg(what, name);
            return false;
        }
        if (!indexes.contains(index)) indexes << index;
    }
    std::sort(indexes.begin(), indexes.end());
    for (int index : indexes) checked->append({index, rows[index]});
    return true;
}

}  // namespace

bool ParseCollectOptions(const QStringList& args, CollectOptions* options, QString* error) {
    CollectOptions o;
    bool haveCities = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& flag = args[i];
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(flag);
            return false;
        }
        const QString value = args[++i];
        if (flag == QLatin1String("--site")) {
            if (value != QLatin1String("1") && value != QLatin1String("2")) {
                *error = QStringLiteral("--site takes 1 or 2");
                return false;
            }
            o.site = value.toInt();
        } else if (flag == QLatin1String("--out")) {
            o.outputPath = value;
        } else if (flag == QLatin1String("--prefectures")) {
            o.prefectures = SplitNames(value);
        } else if (flag == QLatin1String("--prefecture")) {
            o.prefecture = value.trimmed();
        } else if (flag == QLatin1String("--cities")) {
            o.cities = SplitNames(value);
            haveCities = true;
        } else if (flag == QLatin1String("--sites")) {
            o.sitesFile = value;
        } else {
            *error = QStringLiteral("unknown option %1").arg(flag);
            return false;
        }
    }
    if (o.site == 0 || o.outputPath.isEmpty()) {
        *error = QStringLiteral("--site and --out are required");
        return false;
    }
    if (o.prefectures.isEmpty() == o.prefecture.isEmpty()) {
        *error = QStringLiteral("give either --prefectures or --prefecture");
        return false;
    }
    if (haveCities && (o.prefecture.isEmpty() || o.cities.isEmpty())) {
        *error =
            QStringLiteral("--cities goes with --prefecture and names at least one municipality");
        return false;
    }
    *options = o;
    return true;
}

bool SelectionFromOptions(AreaDatabase& db, const CollectOptions& options,
                          SelectionSnapshot* selection, QString* error) {
    const QStringList prefectures = db.PrefectureNames();
    SelectionSnapshot s;
    if (!options.prefectures.isEmpty()) {
        s.areaIndex = 0;
        s.areaText = QStringLiteral("（全都道府県）");
        if (!CheckRows(prefectures, options.prefectures, QStringLiteral("prefecture"), &s.checked,
                       error))
            return false;
    } else {
        const int index = static_cast<int>(prefectures.indexOf(options.prefecture));
        if (index < 0) {
            *error = QStringLiteral("unknown prefecture: %1").arg(options.prefecture);
            return false;
        }
        s.areaIndex = index + 1;
        s.areaText = options.prefecture;
        const QStringList cities = db.CityNames(s.areaIndex);
        const QStringList wanted = options.cities.isEmpty() ? cities : options.cities;
        if (!CheckRows(cities, wanted, QStringLiteral("municipality of ") + options.prefecture,
                       &s.checked, error))
            return false;
    }
    *selection = s;
    return true;
}

}  // namespace orvel
