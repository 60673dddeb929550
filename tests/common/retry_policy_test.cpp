/*
 * Checks how long to wait before a failed page is tried again, which HTTP statuses deserve another
 * try, and when failures in a row should end a crawl. The streak is fed one page result at a time,
 * so the order of its calls is part of what is checked.
 */
#include "crawl/retry_policy.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(RetryPolicyTest, WaitsDoubleAndTheSitesRetryAfterWinsWhenLonger) {
    // The base is 2000 ms and doubles with each retry, while the site's delay comes in seconds, -1
    // for none. Retry 3 gives 2000 * 4 = 8000 ms, which beats a delay of 5 s.
    const RetryPolicy policy{3, 2000};
    const struct {
        int retry;
        int retryAfter;
        int wait;
    } cases[] = {
        {1, -1, 2000},    {2, -1, 4000},    {3, -1, 8000},       // 2, 4, 8 s
        {1, 10, 10000},   {3, 5, 8000},     {2, 0, 4000},        // the longer of the two
        {12, -1, 120000}, {1, 500, 120000}, {40, 9999, 120000},  // never past two minutes
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.WaitMs(c.retry, c.retryAfter), c.wait) << c.retry << " " << c.retryAfter;
    EXPECT_EQ((RetryPolicy{3, 0}).WaitMs(2, -1), 0);
}

TEST(RetryPolicyTest, OnlyPassingStatusesAreWorthAnotherTry) {
    for (long status : {408, 429, 500, 502, 503, 504}) EXPECT_TRUE(IsTransientStatus(status));
    for (long status : {0, 200, 301, 400, 401, 403, 404, 410, 501, 505})
        EXPECT_FALSE(IsTransientStatus(status)) << status;
}

PageResult Page(bool arrived, long status) {
    PageResult page;
    page.arrived = arrived;
    page.httpStatus = status;
    return page;
}

TEST(FailureStreakTest, CountsSilentPagesInARowAndStopsAtTheLimit) {
    FailureStreak streak(3);
    EXPECT_FALSE(streak.Add(Page(false, 0)));
    EXPECT_FALSE(streak.Add(Page(true, 503)));
    EXPECT_FALSE(streak.Add(Page(true, 404)));  // a missing page: the site does answer
    // The 404 cleared the two failures counted before it, so three new ones are needed to reach
    // the limit.
    EXPECT_EQ(streak.Count(), 0);
    EXPECT_FALSE(streak.Add(Page(true, 429)));
    EXPECT_FALSE(streak.Add(Page(false, 0)));
    EXPECT_TRUE(streak.Add(Page(true, 500)));
    EXPECT_EQ(streak.Count(), 3);

    // A limit of 0 switches the stop off.
    FailureStreak never(0);
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(never.Add(Page(false, 0)));
}

}  // namespace
}  // namespace orvel
