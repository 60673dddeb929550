#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/https_test_server.h"

namespace orvel::testing {

// Site 1 on a test server, serving
//   /search/zentaku/agent/area/NN                   landing page; sets the session cookie
//   /search/zentaku/agent/area/NN/list?...m_adr[]=C  result list of municipality C (page= n)
//   /search/zentaku/agent/CODE                      detail page of an agency
// A municipality without pages gets a list announcing 0 results; an unknown agency a 404.
class Site1FakeSite {
  public:
    static constexpr const char* kCookieName = "orvel_session";
    static constexpr const char* kCookieValue = "site1-test";

    // Answers every path of `server` that has no handler of its own.
    explicit Site1FakeSite(HttpsTestServer& server);

    void AddListPage(const std::string& cityCode, int page, std::string html);
    void AddDetailPage(const std::string& agencyCode, std::string html);
    // Reads list-C.html (page 1), list-C-pN.html and agent-CODE.html from a folder.
    bool LoadFolder(const std::string& dir);
    // Every page number gets page 1, as a site that ignores the parameter would.
    void SetIgnorePageParameter(bool ignore);
    // Every answer closes its connection, as a site without keep-alive does.
    void SetCloseEachConnection(bool close);
    // Called on the server's thread before each answer; it may block to hold the answer back.
    void SetBeforeAnswer(std::function<void(const HttpsRequest&)> hook);
    // Answers that go before the site's own: `plan` is asked first for every request and may
    // return a reply of its own (a failure, a stall), or nothing for the site's answer.
    using Override = std::function<std::optional<HttpsReply>(const HttpsRequest&)>;
    void SetOverride(Override plan);
    // Fails the first `times` requests whose target contains `part` with `failure`; after that
    // the site answers. Counts are kept per call of this function.
    void FailFirst(const std::string& part, int times, HttpsReply failure);

  private:
    HttpsReply Answer(const HttpsRequest& request);

    std::mutex mutex_;
    std::map<std::string, std::string> lists_;  // "C#page"
    std::map<std::string, std::string> details_;
    bool ignorePage_ = false;
    bool closeEach_ = false;
    std::function<void(const HttpsRequest&)> beforeAnswer_;
    Override override_;
};

}  // namespace orvel::testing
