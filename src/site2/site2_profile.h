#pragma once

#include "crawl/site_profile.h"

namespace orvel {

class Browser;

// Site 2 ("ウサギマーク"): pages built by scripts, read through the hidden browser.
class Site2Profile : public SiteProfile {
  public:
    // `browser` drives the crawls; without one the site cannot be crawled.
    explicit Site2Profile(Browser* browser) : browser_(browser) {}

    static inline const QString kOriginKey = QStringLiteral("Site2Origin");
    // Site2Origin (http(s)://host[:port]).
    static const QList<SiteSettingKey>& Keys();
    static QString Origin(const SiteSettings& settings) { return settings.Origin(kOriginKey); }

    Site Id() const override { return Site::Two; }
    const OutputLayout& Layout() const override;
    const QList<SiteSettingKey>& SettingKeys() const override { return Keys(); }
    Result<void> CheckSettings(const SiteSettings& settings) const override;
    int PausePerTargetMs(const SiteSettings& settings) const override {
        return settings.targetPauseMs;
    }
    // A municipality is one page: nothing to leave out.
    bool CanRefresh() const override { return false; }
    // The municipalities in code order ("東京都千代田区"); progress counts targets.
    Result<CrawlPlan> BuildPlan(AreaDatabase& db, const AreaSelection& selection) const override;
    std::unique_ptr<Crawl> MakeCrawl() const override;

  private:
    Browser* browser_;
};

}  // namespace orvel
