#pragma once

#include <QList>
#include <QString>

namespace orvel {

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

}  // namespace orvel
