#pragma once

#include <QString>

namespace orvel {

// What became of one download.
struct FetchResult {
    enum class Outcome {
        Answered,   // a complete answer, of any status, is in the target file
        NoAnswer,   // nothing complete came (refused, reset, time-out, cut short, handshake)
        Refused,    // no use trying again: a certificate, a redirect loop, a bad address
        TooLarge,   // the answer passed the size limit and was abandoned
        Cancelled,  // abandoned on a stop request
    };
    Outcome outcome = Outcome::NoAnswer;
    long httpStatus = 0;
    int retryAfterSeconds = -1;  // the answer's Retry-After, when it named one
    // Why it is not a page, in plain words with the library's own detail; empty when answered.
    QString reason;

    bool Arrived() const { return outcome == Outcome::Answered; }
};

// Fetches one page into a file. After a call the file holds the body just fetched, or it does
// not exist.
class PageFetcher {
  public:
    virtual ~PageFetcher() = default;
    virtual FetchResult Fetch(const QString& url, const QString& targetPath) = 0;
};

}  // namespace orvel
