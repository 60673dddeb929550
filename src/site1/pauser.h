#pragma once

#include <utility>

#include "site1/stop_check.h"

namespace orvel {

// Blocking pause of the site-1 worker; a fake in tests records the pauses instead.
class Pauser {
  public:
    virtual ~Pauser() = default;
    virtual void Pause(int ms) = 0;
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
    bool PauseUnlessStopped(int ms, const StopCheck& stop) override;

  private:
    StopCheck stop_;
};

}  // namespace orvel
