/*
 * Turns each pause into a deadline on the steady clock and sleeps towards it in slices, asking
 * both stop checks before each slice.
 */
#include "site1/pauser.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvel {

namespace {

constexpr std::chrono::milliseconds kSlice(100);

}  // namespace

void SleepPauser::Pause(int ms) {
    SleepUntil(Clock::now() + std::chrono::milliseconds(ms), {});
}

void SleepPauser::PauseSince(int ms, Clock::time_point since) {
    SleepUntil(since + std::chrono::milliseconds(ms), {});
}

bool SleepPauser::PauseUnlessStopped(int ms, const StopCheck& stop) {
    return SleepUntil(Clock::now() + std::chrono::milliseconds(ms), stop);
}

bool SleepPauser::SleepUntil(Clock::time_point end, const StopCheck& stop) {
    while (!StopRequested(stop) && !StopRequested(stop_)) {
        const auto left = end - Clock::now();
        // Reached only when no stop was asked, so a stop gives false even if the deadline has
        // already passed.
        if (left <= Clock::duration::zero()) return true;
        // With 250 ms left, the sleeps are about 100, 100 and 50 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(left, kSlice));
    }
    return false;
}

}  // namespace orvel
