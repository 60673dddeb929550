#pragma once

#include <QString>

#include "area/crawl.h"

namespace orvel {

// What a site-1 worker is given when it starts: the crawl's job. Pages are held in memory.
struct Site1Job {
    CrawlJob crawl;
};

}  // namespace orvel
