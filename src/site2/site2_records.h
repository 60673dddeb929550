#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// Where the extractor's records go, and whether the run asks it to stop.
class Site2RecordSink {
  public:
    virtual ~Site2RecordSink() = default;
    // The 17 values of one record in the column order of the site-2 header.
    virtual void WriteRecord(const QStringList& values) = 0;
    virtual bool StopRequested() const = 0;
};

// Walks the piece list of one page once and hands every agency to `sink` when its first
// feature flag is reached. `site2Origin` prefixes the detail address in column 17.
void ExtractSite2Records(const QStringList& pieces, const QString& site2Origin,
                         Site2RecordSink& sink);

}  // namespace orvel
