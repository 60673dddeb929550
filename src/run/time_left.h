#pragma once

#include <QtGlobal>
#include <algorithm>

namespace orvel {

// The seconds a run still needs: for each target still ahead the time a target has taken so far,
// and never less than the pauses those targets must wait anyway, plus a wait known to come (a
// page's retry). -1 until a target is done.
inline int EstimateSecondsLeft(qint64 elapsedMs, int targetsDone, int targetsLeft,
                               int pauseMsPerTarget, qint64 waitMsAhead = 0) {
    if (targetsDone <= 0) return -1;
    const qint64 perTarget = std::max<qint64>(elapsedMs / targetsDone, pauseMsPerTarget);
    return int(std::min<qint64>((perTarget * targetsLeft + waitMsAhead) / 1000, 100LL * 24 * 3600));
}

}  // namespace orvel
