#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "common/result.h"
#include "common/site_settings.h"
#include "site1/stop_check.h"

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

// What a run asks of its downloads.
struct FetcherOptions {
    // Extra PEM bundle trusted besides the system's CAs; empty for none.
    QString caFile;
    // The system's CA bundle and hashed CA folder: the library's own unless set (empty: none).
    std::optional<QString> systemCaFile;
    std::optional<QString> systemCaFolder;
    long connectTimeoutMs = 30000;
    // A transfer that moves no byte for this long is given up.
    long stallTimeoutSeconds = 60;
    // A page (its redirects included) not complete after this long is given up; 0: never.
    long pageTimeoutMs = kDefaultPageTimeoutMs;
    // An answer larger than this is abandoned as soon as it passes the limit; 0: no limit.
    qint64 maxPageBytes = kDefaultMaxPageBytes;
    // Asked about once a second during a transfer; true abandons it.
    StopCheck stop;
};

// Makes the fetchers of a run. The HTTPS one (libcurl, with its many libraries) is in a library
// the program loads only for a site-1 run, so this side names none of it.
class PageFetcherFactory {
  public:
    virtual ~PageFetcherFactory() = default;
    virtual std::unique_ptr<PageFetcher> NewFetcher(const FetcherOptions& options) const = 0;
    // The extra PEM bundle in `path` as its fetchers will read it; otherwise why not.
    virtual Result<QByteArray> ReadCaFile(const QString& path) const = 0;
};

}  // namespace orvel
