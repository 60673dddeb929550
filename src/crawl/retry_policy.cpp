/*
 * Works out how long to wait before a retry, words durations and try counts for messages, and
 * tells when failures in a row reach the limit.
 */
#include "crawl/retry_policy.h"

#include <algorithm>

namespace orvel {

int RetryPolicy::WaitMs(int retry, int retryAfterSeconds) const {
    qint64 wait = retryPauseMs;
    // Doubling stops at the cap, so a large `retry` cannot overflow; a pause of 2000 gives 8000
    // for retry 3, cap permitting.
    for (int k = 1; k < retry && wait < kMaxWaitMs; ++k) wait *= 2;
    if (retryAfterSeconds >= 0) wait = std::max<qint64>(wait, qint64(retryAfterSeconds) * 1000);
    return int(std::min<qint64>(wait, kMaxWaitMs));
}

QString DurationText(qint64 ms) {
    // Rounds to the nearest second: 59500 ms becomes 60 and reads "1 分 0 秒".
    const qint64 seconds = (std::max<qint64>(ms, 0) + 500) / 1000;
    if (seconds < 60) return QStringLiteral("%1 秒").arg(seconds);
    return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

QString TriesNote(int tries, qint64 elapsedMs) {
    if (tries <= 1) return {};
    return QStringLiteral(" (%1 回試行、%2)").arg(tries).arg(DurationText(elapsedMs));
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
    // Any answer from a working site resets the count, even a 404.
    if (!page.SiteNotAnswering()) {
        count_ = 0;
        return false;
    }
    ++count_;
    return limit_ > 0 && count_ >= limit_;
}

}  // namespace orvel
