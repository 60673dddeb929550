#include "common/pauser.h"

#include <chrono>
#include <thread>

namespace orvel {

void SleepPauser::Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace orvel
