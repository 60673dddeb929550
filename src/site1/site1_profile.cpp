#include "site1/site1_profile.h"

#include "area/area_database.h"
#include "site1/curl_page_fetcher.h"
#include "site1/site1_layout.h"
#include "site1/worker_thread.h"

namespace orvel {

Site1Profile::Site1Profile(CrawlMaker makeCrawl) : makeCrawl_(std::move(makeCrawl)) {
    if (!makeCrawl_) makeCrawl_ = [] { return std::make_unique<Site1ThreadCrawl>(); };
}

const OutputLayout& Site1Profile::Layout() const {
    return Site1Layout();
}

Result<void> Site1Profile::CheckSettings(const SiteSettings& settings) const {
    if (Result<QString> origin =
            settings.RequiredOrigin(QStringLiteral("Site1Origin"), settings.site1Origin);
        !origin)
        return Error{origin.ErrorText()};
    if (!settings.caFile.isEmpty()) {
        // Downloads would quietly trust the system's CAs alone and fail on every page.
        if (const Result<QByteArray> ca = CurlPageFetcher::ReadCaFile(settings.caFile); !ca)
            return Error{QStringLiteral("サイト設定 CaFile の証明書ファイルを読めません。\n%1")
                             .arg(ca.ErrorText())};
    }
    return {};
}

int Site1Profile::PausePerTargetMs(const SiteSettings& settings) const {
    return settings.landingPauseMs + settings.listPauseMs;
}

Result<CrawlPlan> Site1Profile::BuildPlan(AreaDatabase& db,
                                          const SelectionSnapshot& selection) const {
    CrawlPlan plan;
    const auto add = [&plan](int areaCode, const QString& cityCode, const QString& label) {
        plan.targets.append({areaCode, QString(), cityCode, label, int(plan.targets.size()) + 1});
    };
    for (const SelectionSnapshot::Item& item : selection.checked) {
        if (selection.PrefectureMode()) {
            // Row i of the prefecture list is AreaCode i + 1.
            const int areaCode = item.index + 1;
            const Result<QVector<AreaCityRow>> rows = db.CitiesOfArea(areaCode);
            if (!rows) return Error{rows.ErrorText()};
            for (const AreaCityRow& row : *rows)
                add(areaCode, row.cityCode, item.text + QStringLiteral(" - ") + row.cityName);
        } else {
            // A ticked municipality is visited once, under its first code.
            const Result<QVector<AreaCityRow>> rows =
                db.CitiesNamed(selection.areaIndex, item.text);
            if (!rows) return Error{rows.ErrorText()};
            if (!rows->isEmpty())
                add(selection.areaIndex, rows->first().cityCode,
                    selection.areaText + QStringLiteral(" - ") + item.text);
        }
    }
    plan.progressMaximum = int(plan.targets.size());
    return plan;
}

std::unique_ptr<Crawl> Site1Profile::MakeCrawl() const {
    return makeCrawl_();
}

}  // namespace orvel
