#include "app/cli/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "support/event_wait.h"

namespace orvel {
namespace {

using testing::WaitUntil;

void OwnHandler(int) {}

sighandler_t CurrentHandler(int signal) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// The program's own handlers before and after, so that a signal the test misroutes cannot end
// the test program.
class StopSignalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OwnHandler);
    }
    void TearDown() override {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    }
};

TEST_F(StopSignalsTest, EachSignalIsOneStopRequestAndTheOldActionsComeBack) {
    {
        StopSignals stop;
        ASSERT_TRUE(stop.IsReady()) << stop.Error().toStdString();
        EXPECT_FALSE(StopSignals::Arrived());
        int requests = 0;
        QObject::connect(&stop, &StopSignals::StopRequested, [&] { ++requests; });
        // A closed terminal (SIGHUP) stops the run like the others.
        std::raise(SIGINT);
        // Known at once, before the event loop has looked.
        EXPECT_TRUE(StopSignals::Arrived());
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        // All arrive before the event loop looks: none is merged into another.
        EXPECT_TRUE(WaitUntil([&] { return requests == 3; })) << requests;
        EXPECT_NE(CurrentHandler(SIGINT), OwnHandler);
        EXPECT_NE(CurrentHandler(SIGHUP), OwnHandler);
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(CurrentHandler(signal), OwnHandler);
}

TEST_F(StopSignalsTest, HandlerNeverBlocksNorChangesErrno) {
    StopSignals stop;
    ASSERT_TRUE(stop.IsReady()) << stop.Error().toStdString();
    int requests = 0;
    QObject::connect(&stop, &StopSignals::StopRequested, [&] { ++requests; });
    // Far more than the socket holds while nobody reads: a blocking write would hang here, and
    // the failed writes set errno under the interrupted code.
    for (int i = 0; i < 20000; ++i) {
        errno = EDOM;
        std::raise(SIGINT);
        ASSERT_EQ(errno, EDOM) << "after signal " << i;
    }
    ASSERT_TRUE(WaitUntil([&] { return requests > 0; }));
    // Still working once drained.
    const int drained = requests;
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return requests == drained + 1; }));
}

TEST_F(StopSignalsTest, FailedSetUpIsReportedAndChangesNothing) {
    {
        // No descriptor left for the socket pair.
        struct rlimit limit = {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        struct rlimit lowered = limit;
        lowered.rlim_cur = rlim_t(lowestFree);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        StopSignals stop;
        setrlimit(RLIMIT_NOFILE, &limit);
        EXPECT_FALSE(stop.IsReady());
        EXPECT_TRUE(stop.Error().startsWith("socketpair")) << stop.Error().toStdString();
        EXPECT_EQ(CurrentHandler(SIGINT), OwnHandler);
        EXPECT_EQ(CurrentHandler(SIGTERM), OwnHandler);
    }
    {
        // A second one while the first holds the handler; the first goes on working.
        StopSignals first;
        ASSERT_TRUE(first.IsReady());
        int requests = 0;
        QObject::connect(&first, &StopSignals::StopRequested, [&] { ++requests; });
        {
            StopSignals second;
            EXPECT_FALSE(second.IsReady());
            EXPECT_FALSE(second.Error().isEmpty());
        }
        std::raise(SIGINT);
        EXPECT_TRUE(WaitUntil([&] { return requests == 1; }));
    }
    EXPECT_EQ(CurrentHandler(SIGINT), OwnHandler);
}

}  // namespace
}  // namespace orvel
