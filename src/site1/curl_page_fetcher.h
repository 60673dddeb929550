#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

#include "site1/page_fetcher.h"

namespace orvel {

// Downloads site-1 pages with libcurl: a user agent drawn at random for every call, the fixed
// header block, one cookie store for the whole process, redirects followed only within the
// page's own origin, certificates verified, no proxy, HTTP/1.1. One instance is used by one
// thread at a time; it keeps its connection open between calls.
class CurlPageFetcher : public PageFetcher {
  public:
    // Redirects followed for one page before it counts as a loop.
    static constexpr int kMaxRedirects = 10;

    CurlPageFetcher();
    explicit CurlPageFetcher(const FetcherOptions& options);
    ~CurlPageFetcher() override;
    CurlPageFetcher(const CurlPageFetcher&) = delete;
    CurlPageFetcher& operator=(const CurlPageFetcher&) = delete;

    // The page at `url`, its body held in memory (at most `maxPageBytes`).
    FetchResult Fetch(const QString& url) override;

    // Why the extra CA bundle could not be read (downloads then trust the system's CAs only);
    // empty when it was read or none was set.
    QString CaError() const { return caError_; }

  private:
    void BuildTrust();
    void SetFixedOptions();

    void* handle_;             // CURL*
    void* headers_ = nullptr;  // curl_slist*
    void* trust_ = nullptr;    // X509_STORE*: every connection's CAs, read once
    FetcherOptions options_;
    QString caError_;
    std::array<char, 256> errorBuffer_{};  // CURL_ERROR_SIZE
};

// Makes CurlPageFetchers.
class CurlPageFetcherFactory : public PageFetcherFactory {
  public:
    std::unique_ptr<PageFetcher> NewFetcher(const FetcherOptions& options) const override {
        return std::make_unique<CurlPageFetcher>(options);
    }
    Result<QByteArray> ReadCaFile(const QString& path) const override;
};

}  // namespace orvel
