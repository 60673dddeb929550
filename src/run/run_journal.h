#pragma once

#include <QString>
#include <optional>

#include "area/crawl_plan.h"
#include "area/selection.h"
#include "common/csv_output.h"
#include "common/site.h"

namespace orvel {

// What an interrupted run needs to go on where it stood: kept beside the output as
// "<output>.resume" (JSON), rewritten after every finished target.
struct RunJournal {
    static constexpr int kFormat = 1;

    Site site = Site::One;
    SelectionSnapshot selection;
    CrawlPlan plan;
    OutputEncoding encoding = OutputEncoding::Cp932;
    int targetsDone = 0;     // the first targets of the plan, all of whose pages are done
    qint64 outputBytes = 0;  // the output's size after the last of them
    qint64 reportBytes = 0;  // the gap report's size then (0: no report yet)
    // The run in the agency register (0: none) and the change report's size then.
    qint64 registerRun = 0;
    QString registerPath;
    qint64 changeReportBytes = 0;
    int recordsWritten = 0;  // counts of the run so far
    int pagesTried = 0;
    int pagesArrived = 0;
    int gaps = 0;

    static QString PathFor(const QString& outputPath) { return outputPath + ".resume"; }

    // Written whole or not at all. False with `error`.
    bool Save(const QString& path, QString* error) const;
    // Nothing, with `error`, for a missing, damaged or newer file.
    static std::optional<RunJournal> Load(const QString& path, QString* error);
    static std::optional<RunJournal> Parse(const QByteArray& json, QString* error);

    // The same site and the same ticked rows of the same list.
    bool SameRun(Site otherSite, const SelectionSnapshot& other) const;
};

}  // namespace orvel
