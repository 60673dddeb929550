#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace orvel {

// Where the extractor's records go, and whether the run asks it to stop.
class Site2RecordSink {
  public:
    virtual ~Site2RecordSink() = default;
    // The 17 values of one record in the column order of the site-2 header.
    virtual void WriteRecord(const QStringList& values) = 0;
    virtual bool StopRequested() const = 0;
};

// What the total scan found on a page: the agency count of its first "total_size" piece that
// has a colon, or nothing.
struct AnnouncedTotal {
    bool sawMarker = false;  // some piece carried the marker, with or without a value
    bool found = false;
    int total = 0;
    // The value is a whole number of 0 or more that fits; else `total` is 0 and `text` says
    // what stood there.
    bool isCount = false;
    QString text;
};
// Looks through the pieces until the first "total_size" piece with a value; `stop` is asked
// after every piece passed over.
AnnouncedTotal ScanAnnouncedTotal(const QStringList& pieces, const std::function<bool()>& stop);

// Walks the piece list of one page once and hands every agency to `sink` when its first
// feature flag is reached. `site2Origin` prefixes the detail address in column 17.
void ExtractSite2Records(const QStringList& pieces, const QString& site2Origin,
                         Site2RecordSink& sink);

}  // namespace orvel
