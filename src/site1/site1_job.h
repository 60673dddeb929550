#pragma once

#include <QList>
#include <QString>

#include "area/crawl_plan.h"
#include "common/csv_output.h"
#include "common/site_settings.h"

namespace orvel {

// What a site-1 run is given when it starts.
struct Site1Job {
    SiteSettings settings;
    QList<CrawlTarget> targets;
    QString outputPath;
    OutputEncoding encoding = OutputEncoding::Cp932;
    QString scratchPath;  // where each page is downloaded to before it is read
};

}  // namespace orvel
