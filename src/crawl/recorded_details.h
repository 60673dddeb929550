#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

namespace orvel {

// A site-1 agency's detail page as an earlier run read it.
struct RecordedDetail {
    QByteArray fingerprint;  // of its result block then
    QDateTime fetched;       // UTC
    QStringList values;      // the line written from it
};

// What earlier runs recorded of site-1 detail pages, for a refresh. Made and used on the
// crawl's own thread.
class RecordedDetails {
  public:
    virtual ~RecordedDetails() = default;
    // The agencies of `municipality` whose detail page was read, by agency code; none when
    // nothing can be read.
    virtual QHash<QString, RecordedDetail> Of(const QString& municipality) = 0;
};

}  // namespace orvel
