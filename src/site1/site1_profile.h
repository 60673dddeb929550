#pragma once

#include <functional>

#include "crawl/site_profile.h"

namespace orvel {

class PageFetcherFactory;

// Site 1 ("オルベル"): plain HTML over HTTPS, read by a worker thread.
class Site1Profile : public SiteProfile {
  public:
    using CrawlMaker = std::function<std::unique_ptr<Crawl>()>;
    // A run's worker downloads with what `fetchers` makes, which also read the CA bundle. Without
    // it the profile serves its settings, plans and layout, reads no bundle and makes no crawl.
    explicit Site1Profile(const PageFetcherFactory* fetchers = nullptr);
    // Tests put a scripted crawl in the worker crawl's place.
    explicit Site1Profile(CrawlMaker makeCrawl, const PageFetcherFactory* fetchers = nullptr);

    static inline const QString kOriginKey = QStringLiteral("Site1Origin");
    static inline const QString kCaFileKey = QStringLiteral("CaFile");
    // Site1Origin (https://host[:port]) and CaFile (an extra PEM bundle that downloads trust),
    // by their names and forms; SettingKeys also reads the bundle when a run starts.
    static const QList<SiteSettingKey>& Keys();
    static QString Origin(const SiteSettings& settings) { return settings.Origin(kOriginKey); }
    static QString CaFile(const SiteSettings& settings) { return settings.Value(kCaFileKey); }

    Site Id() const override { return Site::One; }
    const OutputLayout& Layout() const override;
    const QList<SiteSettingKey>& SettingKeys() const override { return keys_; }
    // Site1Origin set, and CaFile (when named) a bundle with a certificate the fetchers can read:
    // otherwise every page would fail its certificate check.
    Result<void> CheckSettings(const SiteSettings& settings) const override;
    // The landing page and the list at least.
    int PausePerTargetMs(const SiteSettings& settings) const override;
    bool CanRefresh() const override { return true; }
    // The areas in the order chosen, each prefecture's municipalities by ID ("東京都 - 千代田区");
    // progress counts targets.
    Result<CrawlPlan> BuildPlan(AreaDatabase& db, const AreaSelection& selection) const override;
    std::unique_ptr<Crawl> MakeCrawl() const override;

  private:
    QList<SiteSettingKey> keys_;
    CrawlMaker makeCrawl_;
};

}  // namespace orvel
