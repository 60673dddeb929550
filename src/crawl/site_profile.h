#pragma once

#include <QString>
#include <memory>

#include "area/crawl_plan.h"
#include "area/selection.h"
#include "common/output_layout.h"
#include "common/result.h"
#include "common/site.h"
#include "common/site_settings.h"
#include "crawl/crawl.h"

namespace orvel {

class AreaDatabase;

// Everything the run needs to know of one site, so that it knows none by name: its lines, what
// it needs of the settings, how it paces and plans, and how its crawl is made. Each site's
// folder holds its own; the front (window, command line) hands them to the run.
class SiteProfile {
  public:
    virtual ~SiteProfile() = default;

    virtual Site Id() const = 0;
    virtual const OutputLayout& Layout() const = 0;
    // The keys of [Sites] that are this site's, with their rules and the settings dialog's
    // words for them.
    virtual const QList<SiteSettingKey>& SettingKeys() const = 0;
    // Why a run of this site cannot start with `settings` (its origin empty or refused by its
    // rule, a file it needs that cannot be read), in the user's words.
    virtual Result<void> CheckSettings(const SiteSettings& settings) const = 0;
    // The pauses each target waits at least, for the estimate of the time left.
    virtual int PausePerTargetMs(const SiteSettings& settings) const = 0;
    // Whether a refresh can leave pages out that an earlier run recorded.
    virtual bool CanRefresh() const = 0;
    // Every target of the selection in crawl order; an error when the reference data fails.
    virtual Result<CrawlPlan> BuildPlan(AreaDatabase& db, const AreaSelection& selection) const = 0;
    // A new crawl; none when the site cannot be crawled here (site 2 without a browser).
    virtual std::unique_ptr<Crawl> MakeCrawl() const = 0;
};

// The keys of all of `profiles`, for reading sites.ini.
inline QList<SiteSettingKey> SettingKeysOf(const QList<const SiteProfile*>& profiles) {
    QList<SiteSettingKey> keys;
    for (const SiteProfile* profile : profiles) keys += profile->SettingKeys();
    return keys;
}

}  // namespace orvel
