#pragma once

#include <QByteArray>
#include <QString>

#include "common/site_settings.h"

namespace orvel {

// What became of one download.
struct FetchResult {
    enum class Outcome {
        Answered,   // a complete answer, of any status; its body is in `body`
        NoAnswer,   // nothing complete came (refused, reset, time-out, cut short, handshake)
        Refused,    // no use trying again: a certificate, a redirect loop, a bad address
        TooLarge,   // the answer passed the size limit and was abandoned
        OffSite,    // a redirect pointed away from the page's origin and was not followed
        Cancelled,  // abandoned on a stop request
    };
    Outcome outcome = Outcome::NoAnswer;
    long httpStatus = 0;
    int retryAfterSeconds = -1;  // the answer's Retry-After, when it named one
    // Why it is not a page, in plain words with the library's own detail; empty when answered.
    QString reason;
    // The answer's body as it came, of any status; empty unless answered.
    QByteArray body;

    bool Arrived() const { return outcome == Outcome::Answered; }
};

// Fetches one page, its body held in memory.
class PageFetcher {
  public:
    virtual ~PageFetcher() = default;
    virtual FetchResult Fetch(const QString& url) = 0;
};

}  // namespace orvel
