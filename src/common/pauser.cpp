/*
 * Blocks the calling thread for a time, in one sleep or in slices between stop checks.
 */
#include "common/pauser.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvel {

void SleepPauser::Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool SleepPauser::PauseUnlessStopped(int ms, const StopCheck& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!StopRequested(stop)) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) return true;
        // Slices bound how late a stop is noticed: 250 ms is slept as about 100, 100 and 50.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
    return false;
}

}  // namespace orvel
