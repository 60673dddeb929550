#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvel::testing {

// Holds a page's answer until the test releases it: the server's thread waits in Hold(), the
// test waits in WaitHeld() for the page to be asked, acts, and then calls Release(). No side
// polls; a forgotten release ends the hold after a minute, so that a failing test cannot hang.
class PageGate {
  public:
    // On the server's thread, inside the answer of the page to hold.
    void Hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
    }
    // On the test's thread: true once the page is being held.
    bool WaitHeld(std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Ready to hold again.
    void Reset() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace orvel::testing
