#pragma once

#include <functional>

namespace orvel {

// Asked between steps of a crawl; true once the run is to stop. An empty check never stops.
using StopCheck = std::function<bool()>;

inline bool StopRequested(const StopCheck& stop) {
    return stop && stop();
}

}  // namespace orvel
