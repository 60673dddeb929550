#include "site1/pauser.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvel {

namespace {

constexpr std::chrono::milliseconds kSlice(100);

}  // namespace

void SleepPauser::Pause(int ms) {
    PauseUnlessStopped(ms, {});
}

bool SleepPauser::PauseUnlessStopped(int ms, const StopCheck& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!StopRequested(stop) && !StopRequested(stop_)) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
    return false;
}

}  // namespace orvel
