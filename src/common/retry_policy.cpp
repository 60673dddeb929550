/*
 * Works out how long to wait before a retry, which HTTP statuses are worth one, and when unbroken
 * unanswered pages reach a limit.
 */
#include "common/retry_policy.h"

#include <algorithm>

namespace orvel {

int RetryPolicy::WaitMs(int retry, int retryAfterSeconds) const {
    qint64 wait = retryPauseMs;
    // With a pause of 1000, retry 1 waits 1000 and retry 3 waits 4000, unless kMaxWaitMs is lower.
    for (int k = 1; k < retry && wait < kMaxWaitMs; ++k) wait *= 2;
    if (retryAfterSeconds >= 0) wait = std::max<qint64>(wait, qint64(retryAfterSeconds) * 1000);
    return int(std::min<qint64>(wait, kMaxWaitMs));
}

bool IsTransientStatus(long httpStatus) {
    switch (httpStatus) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

bool FailureStreak::Add(const PageResult& page) {
    if (!page.SiteNotAnswering()) {
        count_ = 0;
        return false;
    }
    ++count_;
    return limit_ > 0 && count_ >= limit_;
}

}  // namespace orvel
