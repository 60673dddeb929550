#pragma once

#include <QList>
#include <QString>

#include "area/selection.h"
#include "common/site.h"

namespace orvel {

class AreaDatabase;

// One unit a crawl visits: a municipality (or a ward of a designated city).
struct CrawlTarget {
    int prefectureCode = 0;    // AreaCode; site 1 puts it in its paths
    QString prefectureKey;     // AreaAlpha; site 2 puts it in its paths
    QString municipalityCode;  // CItyCode
    QString label;             // the area as the status line shows it
    int progress = 0;          // progress bar position once this target has started

    friend bool operator==(const CrawlTarget&, const CrawlTarget&) = default;
};

// Every target of a run in crawl order, and the progress bar's maximum.
struct CrawlPlan {
    QList<CrawlTarget> targets;
    int progressMaximum = 0;

    friend bool operator==(const CrawlPlan&, const CrawlPlan&) = default;
};

// The plan for `site` from the selection and the reference database. Built on the main
// thread before a run starts; throws DatabaseError when a lookup fails.
//
// Site 1 walks the ticked rows in list order, each prefecture's municipalities by ID
// ("東京都 - 千代田区"). Site 2 takes the municipalities in code order ("東京都千代田区"). Both
// count progress by target.
CrawlPlan BuildCrawlPlan(AreaDatabase& db, const SelectionSnapshot& selection, Site site);

}  // namespace orvel
