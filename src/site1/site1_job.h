#pragma once

#include <QString>
#include <atomic>

#include "area/selection.h"
#include "common/site_settings.h"

namespace orvel {

// What a site-1 run gets from the run controller.
struct Site1Job {
    SiteSettings settings;
    SelectionSnapshot selection;
    QString outputPath;
    QString scratchPath;  // db/tmp.dat
};

// State the worker writes and the main thread reads.
struct Site1Shared {
    std::atomic<bool> workerRunning{false};
    // 0 at start, 1 once a record line is written, 9 when not one download brought a page.
    std::atomic<int> recordsWritten{0};
    // Set by the worker before its final notification when the output file cannot be created.
    QString outputError;
    // Set by the worker before its final notification when an error ended the crawl early (for
    // example a failed database lookup); the lines written until then stay.
    QString crawlError;
};

}  // namespace orvel
