/*
 * Turns the settings and the chosen areas into what a site-1 run needs: checked settings, a
 * numbered plan of targets and a crawl. The setting keys begin as one shared list, and each
 * profile takes its own copy, in which CaFile gains a check that reads the bundle. That check and
 * the default crawl maker both hold the bare `fetchers` pointer, so the factory must outlive the
 * profile, its keys and its crawls.
 */
#include "site1/site1_profile.h"

#include <algorithm>

#include "area/area_database.h"
#include "site1/page_fetcher.h"
#include "site1/pauser.h"
#include "site1/site1_layout.h"
#include "site1/worker_thread.h"

namespace orvel {

namespace {

// Site1Profile::Keys(), the CA bundle read by `fetchers` as its downloads will read it.
QList<SiteSettingKey> KeysReadBy(const PageFetcherFactory* fetchers) {
    QList<SiteSettingKey> keys = Site1Profile::Keys();
    for (SiteSettingKey& key : keys) {
        // Without fetchers the check stays empty, and CheckSettings then tests only the form of
        // CaFile.
        if (!fetchers || key.name != Site1Profile::kCaFileKey) continue;
        key.startProblem = [fetchers](const QString& value) {
            // Downloads would quietly trust the system's CAs alone and fail on every page.
            const Result<QByteArray> ca = fetchers->ReadCaFile(value);
            return ca ? QString() : ca.ErrorText();
        };
    }
    return keys;
}

}  // namespace

Site1Profile::Site1Profile(const PageFetcherFactory* fetchers)
    : keys_(KeysReadBy(fetchers)), makeCrawl_([fetchers]() -> std::unique_ptr<Crawl> {
          // Without fetchers the maker returns null, which a caller of MakeCrawl must expect.
          // Otherwise each call gives a new crawl, and the worker with its fetcher is made only
          // when that crawl starts.
          if (!fetchers) return nullptr;
          return std::make_unique<Site1ThreadCrawl>(
              [fetchers](const CrawlJob& job) { return new Site1Worker(job, *fetchers); });
      }) {}

Site1Profile::Site1Profile(CrawlMaker makeCrawl, const PageFetcherFactory* fetchers)
    : keys_(KeysReadBy(fetchers)), makeCrawl_(std::move(makeCrawl)) {}

const OutputLayout& Site1Profile::Layout() const {
    return Site1Layout();
}

const QList<SiteSettingKey>& Site1Profile::Keys() {
    static const QList<SiteSettingKey> keys = {
        {kOriginKey,
         SiteSettingKey::Kind::Origin,
         QStringLiteral("%1のアドレス").arg(SiteName(Site::One)),
         QStringLiteral("会員検索ページをブラウザーで開き、アドレス欄の最初の \"/\" の前まで "
                        "(https:// とホスト名、あればポート) を写してください。"),
         [](const QString& value) { return OriginProblem(value, {QStringLiteral("https")}); },
         {}},
        // Read when a site-1 run starts (by the profile's fetchers, SettingKeys): a site-2 run
        // never looks at it.
        {kCaFileKey,
         SiteSettingKey::Kind::File,
         QStringLiteral("CA 証明書ファイル"),
         QStringLiteral(
             "任意: システムの証明書に加えて信頼する CA 証明書ファイル (PEM、1件以上)。"),
         {},
         {}},
    };
    return keys;
}

Result<void> Site1Profile::CheckSettings(const SiteSettings& settings) const {
    // A missing origin ends the check before any other key is looked at; after that the first key
    // that fails gives the error.
    if (Result<QString> origin = settings.RequiredOrigin(kOriginKey); !origin)
        return Error{origin.ErrorText()};
    for (const SiteSettingKey& key : keys_) {
        if (Result<void> checked = settings.Check(key); !checked) return checked;
        const QString value = settings.Value(key.name);
        // The bundle is read only after the setting's form has passed; an empty CaFile is valid,
        // as the setting is optional.
        if (key.name != kCaFileKey || value.isEmpty() || !key.startProblem) continue;
        if (const QString problem = key.startProblem(value); !problem.isEmpty())
            return Error{QStringLiteral("サイト設定 CaFile の証明書ファイルを読めません。\n%1")
                             .arg(problem)};
    }
    return {};
}

int Site1Profile::PausePerTargetMs(const SiteSettings& settings) const {
    return settings.landingPauseMs + settings.listPauseMs;
}

Result<CrawlPlan> Site1Profile::BuildPlan(AreaDatabase& db, const AreaSelection& selection) const {
    CrawlPlan plan;
    const auto add = [&plan](int areaCode, const QString& cityCode, const QString& label) {
        // The number comes from the size before the append, so targets count 1, 2, 3 without gaps
        // even when a municipality is left out.
        plan.targets.append({areaCode, QString(), cityCode, label, int(plan.targets.size()) + 1});
    };
    if (selection.PrefectureMode()) {
        for (const AreaSelection::Area& area : selection.areas) {
            const int areaCode = area.code.toInt();
            const Result<QVector<AreaCityRow>> rows = db.CitiesOfArea(areaCode);
            if (!rows) return Error{rows.ErrorText()};
            for (const AreaCityRow& row : *rows)
                add(areaCode, row.cityCode, area.name + QStringLiteral(" - ") + row.cityName);
        }
    } else {
        // Each municipality in the order chosen; one the prefecture does not have is left out.
        const Result<QVector<AreaCityRow>> rows = db.CitiesOfArea(selection.prefecture);
        if (!rows) return Error{rows.ErrorText()};
        for (const AreaSelection::Area& area : selection.areas) {
            // Here an area's code is a city code, compared as text, while in prefecture mode it is
            // the prefecture's number.
            const bool known = std::any_of(rows->begin(), rows->end(), [&area](const auto& row) {
                return row.cityCode == area.code;
            });
            if (known)
                add(selection.prefecture, area.code,
                    selection.prefectureName + QStringLiteral(" - ") + area.name);
        }
    }
    // If no municipality was known, the plan is empty and the maximum 0, which is not reported as
    // an error.
    plan.progressMaximum = int(plan.targets.size());
    return plan;
}

std::unique_ptr<Crawl> Site1Profile::MakeCrawl() const {
    return makeCrawl_();
}

}  // namespace orvel
