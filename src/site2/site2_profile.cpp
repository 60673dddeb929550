/*
 * Describes site 2 to the crawl: the origin setting it needs, and the plan that turns a selection
 * of areas into numbered targets. Both ways of selecting end in the same kind of city rows, from
 * which one loop makes the targets. A failed database lookup is passed on as an error, without a
 * partial plan.
 */
#include "site2/site2_profile.h"

#include "area/area_database.h"
#include "common/text_utils.h"
#include "site2/site2_crawl.h"
#include "site2/site2_layout.h"

namespace orvel {

const OutputLayout& Site2Profile::Layout() const {
    return Site2Layout();
}

const QList<SiteSettingKey>& Site2Profile::Keys() {
    static const QList<SiteSettingKey> keys = {
        {kOriginKey,
         SiteSettingKey::Kind::Origin,
         QStringLiteral("%1のアドレス").arg(SiteName(Site::Two)),
         QStringLiteral("会員検索ページをブラウザーで開き、アドレス欄の最初の \"/\" の前まで "
                        "(http:// か https:// とホスト名、あればポート) を写してください。"),
         [](const QString& value) {
             return OriginProblem(value, {QStringLiteral("http"), QStringLiteral("https")});
         },
         {}},
    };
    return keys;
}

// The origin is required first, so its error comes before those of the key-by-key checks; the
// first failure is the one returned.
Result<void> Site2Profile::CheckSettings(const SiteSettings& settings) const {
    const Result<QString> origin = settings.RequiredOrigin(kOriginKey);
    if (!origin) return Error{origin.ErrorText()};
    for (const SiteSettingKey& key : Keys())
        if (Result<void> checked = settings.Check(key); !checked) return checked;
    return {};
}

Result<CrawlPlan> Site2Profile::BuildPlan(AreaDatabase& db, const AreaSelection& selection) const {
    QVector<AreaCityRow> rows;
    if (selection.PrefectureMode()) {
        QVector<int> areaCodes;
        for (const AreaSelection::Area& area : selection.areas) areaCodes << area.code.toInt();
        Result<QVector<AreaCityRow>> found = db.CitiesOfAreas(areaCodes);
        if (!found) return Error{found.ErrorText()};
        rows = std::move(*found);
    } else {
        const Result<QString> alpha = db.AreaAlpha(selection.prefecture);
        if (!alpha) return Error{alpha.ErrorText()};
        const QString prefectureName = TrimText(selection.prefectureName);
        QStringList codes;
        for (const AreaSelection::Area& area : selection.areas) codes << area.code;
        Result<QVector<AreaCityRow>> found = db.CitiesByCode(selection.prefecture, codes);
        if (!found) return Error{found.ErrorText()};
        rows = std::move(*found);
        // These rows all belong to the one selected prefecture, so its code, alpha and name are
        // filled in from the selection; the target loop below reads them from the row in both
        // modes.
        for (AreaCityRow& row : rows) {
            row.areaCode = selection.prefecture;
            row.areaAlpha = *alpha;
            row.areaName = prefectureName;
        }
    }
    CrawlPlan plan;
    // Targets are numbered from 1: the size is read before the append, so the first gets 0 + 1.
    for (const AreaCityRow& row : rows)
        plan.targets.append({row.areaCode, row.areaAlpha, row.cityCode, row.areaName + row.cityName,
                             int(plan.targets.size()) + 1});
    plan.progressMaximum = int(plan.targets.size());
    return plan;
}

// Gives null when there is no browser, so the caller must test the result.
std::unique_ptr<Crawl> Site2Profile::MakeCrawl() const {
    if (!browser_) return nullptr;
    return std::make_unique<Site2Crawl>(browser_);
}

}  // namespace orvel
