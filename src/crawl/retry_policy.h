#pragma once

#include <QString>

#include "crawl/crawl_events.h"

namespace orvel {

// How a page that did not come is tried again: up to `retries` more tries, waiting
// `retryPauseMs` before the first and twice as long before each further one, or the site's
// Retry-After when that is longer; never more than two minutes.
struct RetryPolicy {
    int retries = 3;
    int retryPauseMs = 2000;

    static constexpr int kMaxWaitMs = 120000;

    // The wait before retry `retry` (1 for the first); `retryAfterSeconds` < 0 when the answer
    // named none.
    int WaitMs(int retry, int retryAfterSeconds) const;
};

// " (4 回試行、4 分 2 秒)": what a gap's reason adds once the page was tried more than once.
QString TriesNote(int tries, qint64 elapsedMs);

// "4 分 2 秒", "12 秒".
QString DurationText(qint64 ms);

// Statuses that say "not now" rather than "never": worth another try.
bool IsTransientStatus(long httpStatus);

// Counts the pages in a row that were gaps because the site did not answer (nothing arrived, or
// 5xx or 429). A page that came through ends the streak.
class FailureStreak {
  public:
    explicit FailureStreak(int limit) : limit_(limit) {}
    // True once `limit` such pages have come in a row (never when the limit is 0).
    bool Add(const PageResult& page);
    int Count() const { return count_; }

  private:
    int limit_;
    int count_ = 0;
};

}  // namespace orvel
