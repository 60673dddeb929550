#include "site1/pauser.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace orvel {
namespace {

// A stop asked during a long pause ends it at once, whichever of the two stops is asked.
TEST(SleepPauserTest, AStopEndsAnyPause) {
    for (bool pauserStop : {true, false}) {
        SCOPED_TRACE(pauserStop ? "the pauser's own stop" : "the stop of the call");
        std::atomic<bool> stop{false};
        const StopCheck check = [&stop] { return stop.load(); };
        SleepPauser pauser(pauserStop ? check : StopCheck{});
        std::thread asker([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        QElapsedTimer clock;
        clock.start();
        if (pauserStop)
            pauser.Pause(30000);
        else
            EXPECT_FALSE(pauser.PauseUnlessStopped(30000, check));
        asker.join();
        EXPECT_LT(clock.elapsed(), 5000);
        // Once stopped, a pause does not wait at all.
        EXPECT_FALSE(pauser.PauseUnlessStopped(30000, check));
    }
    SleepPauser plain;
    EXPECT_TRUE(plain.PauseUnlessStopped(1, {}));
}

// A pause counted from an earlier moment waits only what is left of it.
TEST(SleepPauserTest, APauseSinceAnEarlierMomentWaitsWhatIsLeft) {
    SleepPauser pauser;
    QElapsedTimer clock;
    clock.start();
    pauser.PauseSince(30000, Pauser::Clock::now() - std::chrono::seconds(30));
    EXPECT_LT(clock.elapsed(), 5000);
    clock.restart();
    pauser.PauseSince(200, Pauser::Clock::now());
    EXPECT_GE(clock.elapsed(), 200);
}

}  // namespace
}  // namespace orvel
