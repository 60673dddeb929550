#pragma once

#include <QString>

#include "crawl/recorded_details.h"
#include "register/agency_register.h"

namespace orvel {

// The register's site-1 detail pages, read through a read-only connection of its own, so that
// the crawl's thread can read while the main thread records. The agencies of a municipality
// are those of its base (AgencyRegister).
class RecordedDetailReader : public RecordedDetails {
  public:
    // Opens `registerPath` on the calling thread; a file that cannot be read gives nothing.
    explicit RecordedDetailReader(const QString& registerPath);

    QHash<QString, RecordedDetail> Of(const QString& municipality) override;

  private:
    AgencyRegister reg_;
};

}  // namespace orvel
