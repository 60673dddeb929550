#pragma once

#include <QString>
#include <array>

namespace orvel {

// Service labels of a site-2 agency; label n belongs to the agency's n-th feature flag.
extern const std::array<QString, 27> FeatureLabels;

}  // namespace orvel
