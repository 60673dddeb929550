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
    // Going on with an interrupted run: the targets before `firstTarget` are done, and the output
    // keeps its first `outputBytes` bytes (its header included). A fresh run starts at 0 and
    // creates the file.
    int firstTarget = 0;
    qint64 outputBytes = 0;
};

}  // namespace orvel
