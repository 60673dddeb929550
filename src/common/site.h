#pragma once

#include <QString>
#include <optional>

namespace orvel {

// The two associations' member-search sites.
enum class Site { One, Two };

// "1" or "2", as the command line and the journal write it.
inline std::optional<Site> SiteFromNumber(int number) {
    if (number == 1) return Site::One;
    if (number == 2) return Site::Two;
    return std::nullopt;
}

inline int SiteNumber(Site site) {
    return site == Site::One ? 1 : 2;
}

// The site's name as the user knows it.
inline QString SiteName(Site site) {
    return site == Site::One ? QStringLiteral("オルベル") : QStringLiteral("ウサギマーク");
}

}  // namespace orvel
