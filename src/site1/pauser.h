#pragma once

#include <chrono>
#include <utility>

#include "site1/stop_check.h"

namespace orvel {

// Blocking pause of the site-1 worker; a fake in tests records the pauses instead.
class Pauser {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Pauser() = default;
    virtual void Pause(int ms) = 0;
    // A pause of `ms` counted from `since` (when the last answer arrived): only what is left of
    // it is waited. A fake may take it as a pause of `ms`.
    virtual void PauseSince(int ms, Clock::time_point since) {
        static_cast<void>(since);
        Pause(ms);
    }
    // A pause that a stop request cuts short (the long waits before a retry); false when it
    // was cut short.
    virtual bool PauseUnlessStopped(int ms, const StopCheck& stop) {
        Pause(ms);
        return !StopRequested(stop);
    }
};

// Sleeps in short slices, so that a stop ends any pause within a tenth of a second: `stop`
// for every pause, and the one given to PauseUnlessStopped besides.
class SleepPauser : public Pauser {
  public:
    explicit SleepPauser(StopCheck stop = {}) : stop_(std::move(stop)) {}
    void Pause(int ms) override;
    void PauseSince(int ms, Clock::time_point since) override;
    bool PauseUnlessStopped(int ms, const StopCheck& stop) override;

  private:
    bool SleepUntil(Clock::time_point end, const StopCheck& stop);

    StopCheck stop_;
};

}  // namespace orvel
