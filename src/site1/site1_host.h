#pragma once

#include <QString>
#include <QStringList>

namespace orvel {

// The steps the site-1 worker has run on the main thread; it waits for each one.
class Site1Host {
  public:
    virtual ~Site1Host() = default;
    // Progress bar (and taskbar) to 0 of `areaCount`.
    virtual void ResetProgress(int areaCount) = 0;
    // "CItyCode,CityName" entries for a prefecture code in decimal (prefecture mode) or a
    // municipality name (municipality mode).
    virtual QStringList LookupCities(const QString& areaKey) = 0;
    virtual void StepProgress() = 0;
    virtual void ShowCrawlStatus(const QString& text) = 0;
    // The worker's last call, after it has cleared its running flag.
    virtual void FinalNotification() = 0;
};

}  // namespace orvel
