#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

#include "common/result.h"
#include "site1/page_fetcher.h"
#include "site1/stop_check.h"

namespace orvel {

// Downloads site-1 pages with libcurl: a user agent drawn at random for every call, the fixed
// header block, one cookie store for the whole process, redirects followed only within the
// page's own origin, certificates verified, no proxy, HTTP/1.1. One instance is used by one
// thread at a time; it keeps its connection open between calls.
class CurlPageFetcher : public PageFetcher {
  public:
    struct Options {
        // Extra PEM bundle trusted besides the system's CAs; empty for none.
        QString caFile;
        // The system's CA bundle and hashed CA folder: curl's own unless set (empty: none).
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

    // Redirects followed for one page before it counts as a loop.
    static constexpr int kMaxRedirects = 10;

    CurlPageFetcher();
    explicit CurlPageFetcher(const Options& options);
    ~CurlPageFetcher() override;
    CurlPageFetcher(const CurlPageFetcher&) = delete;
    CurlPageFetcher& operator=(const CurlPageFetcher&) = delete;

    // The page at `url`, its body held in memory (at most `maxPageBytes`).
    FetchResult Fetch(const QString& url) override;

    // Several times the system's own bundle; what is larger is no bundle to read.
    static constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

    // The PEM bundle in `path` when it is a regular file of at most kMaxCaFileBytes holding at
    // least one certificate that can be read (as curl reads a CA bundle); otherwise why not.
    static Result<QByteArray> ReadCaFile(const QString& path);

    // Why the extra CA bundle could not be read (downloads then trust the system's CAs only);
    // empty when it was read or none was set.
    QString CaError() const { return caError_; }

  private:
    void BuildTrust();
    void SetFixedOptions();

    void* handle_;             // CURL*
    void* headers_ = nullptr;  // curl_slist*
    void* trust_ = nullptr;    // X509_STORE*: every connection's CAs, read once
    Options options_;
    QString caError_;
    std::array<char, 256> errorBuffer_{};  // CURL_ERROR_SIZE
};

}  // namespace orvel
