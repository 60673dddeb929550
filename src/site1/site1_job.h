#pragma once

#include <QString>

#include "area/crawl.h"

namespace orvel {

// What a site-1 worker is given when it starts: the crawl's job and the file each page is
// downloaded to before it is read.
struct Site1Job {
    CrawlJob crawl;
    QString scratchPath;
};

}  // namespace orvel
