/*
 * Acts as site 1 behind an HttpsTestServer: tests store pages and switches, and the fallback set
 * in the constructor sends requests to Answer(), which picks the reply by path. The pages, hooks
 * and flags share one mutex, so a test can change them while requests are being served.
 */
#include "support/https_site1_site.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "support/https_site1_pages.h"

namespace orvel::testing {

namespace {

std::string ListKey(const std::string& cityCode, int page) {
    return cityCode + "#" + std::to_string(page);
}

}  // namespace

Site1FakeSite::Site1FakeSite(HttpsTestServer& server) {
    // The server keeps a lambda holding this, so the site must outlive any request the server may
    // still pass on.
    server.SetFallback([this](const HttpsRequest& request) { return Answer(request); });
}

void Site1FakeSite::AddListPage(const std::string& cityCode, int page, std::string html) {
    std::lock_guard<std::mutex> lock(mutex_);
    lists_[ListKey(cityCode, page)] = std::move(html);
}

void Site1FakeSite::AddDetailPage(const std::string& agencyCode, std::string html) {
    std::lock_guard<std::mutex> lock(mutex_);
    details_[agencyCode] = std::move(html);
}

bool Site1FakeSite::LoadFolder(const std::string& dir) {
    static const std::regex listName(R"(list-([0-9]+)(?:-p([0-9]+))?\.html)");
    static const std::regex agentName(R"(agent-([^.]+)\.html)");
    std::error_code error;
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::smatch m;
        if (std::regex_match(name, m, listName)) {
            // list-13101.html is stored as page 1 and list-13101-p2.html as page 2. The mutex is
            // not held here, because AddListPage takes it itself.
            AddListPage(m[1], m[2].matched ? std::stoi(m[2]) : 1, text.str());
            any = true;
        } else if (std::regex_match(name, m, agentName)) {
            AddDetailPage(m[1], text.str());
            any = true;
        }
    }
    return any && !error;
}

void Site1FakeSite::SetBeforeAnswer(std::function<void(const HttpsRequest&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    beforeAnswer_ = std::move(hook);
}

void Site1FakeSite::SetOverride(Override plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    override_ = std::move(plan);
}

void Site1FakeSite::FailFirst(const std::string& part, int times, HttpsReply failure) {
    // Answer() copies the override for each request, so the counter is shared for all copies to
    // count down together. With times 2, fetch_sub returns 2 and 1 for the failing requests, then
    // 0, and the stored pages are served again.
    auto left = std::make_shared<std::atomic<int>>(times);
    SetOverride([part, left, failure](const HttpsRequest& request) -> std::optional<HttpsReply> {
        if (request.target.find(part) == std::string::npos) return std::nullopt;
        if (left->fetch_sub(1) <= 0) return std::nullopt;
        return failure;
    });
}

void Site1FakeSite::SetIgnorePageParameter(bool ignore) {
    std::lock_guard<std::mutex> lock(mutex_);
    ignorePage_ = ignore;
}

void Site1FakeSite::SetCloseEachConnection(bool close) {
    std::lock_guard<std::mutex> lock(mutex_);
    closeEach_ = close;
}

HttpsReply Site1FakeSite::Answer(const HttpsRequest& request) {
    static const std::regex landing(R"(/search/zentaku/agent/area/[0-9]{2})");
    static const std::regex list(R"(/search/zentaku/agent/area/[0-9]{2}/list)");
    static const std::regex detail(R"(/search/zentaku/agent/([^/]+))");
    std::function<void(const HttpsRequest&)> beforeAnswer;
    Override plan;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        beforeAnswer = beforeAnswer_;
        plan = override_;
    }
    // Runs on the copies with the mutex released, so a hook may wait or call this object's setters
    // without deadlock.
    if (beforeAnswer) beforeAnswer(request);
    // An override's reply goes out as it is, without the Connection header that closeEach_ adds
    // below; nullopt falls through to the stored pages.
    if (plan)
        if (std::optional<HttpsReply> own = plan(request)) return *own;
    HttpsReply reply;
    std::smatch m;
    std::lock_guard<std::mutex> lock(mutex_);
    // regex_match needs the whole path to fit, so /area/13 and /area/13/list cannot be confused.
    if (std::regex_match(request.path, landing)) {
        reply.body = "<html><body><p>エリア</p></body></html>\n";
        reply.headers.push_back(
            {"Set-Cookie", std::string(kCookieName) + "=" + kCookieValue + "; Path=/"});
    } else if (std::regex_match(request.path, list)) {
        int page = 1;
        const std::string pageParam = request.Param("page");
        // While ignorePage_ is set, each page number gets page 1 again.
        if (!pageParam.empty() && !ignorePage_) page = std::stoi(pageParam);
        const auto it = lists_.find(ListKey(request.Param("m_adr[]"), page));
        // An unknown city or page gives status 200 with a count of 0, whereas an unknown agency
        // code ends in the 404 branch.
        reply.body = it != lists_.end() ? it->second : Site1ListPage(0, {});
    } else if (std::regex_match(request.path, m, detail) && details_.count(m[1])) {
        reply.body = details_.at(m[1]);
    } else {
        reply.status = 404;
        reply.body = "<html><body>404 Not Found</body></html>\n";
    }
    if (closeEach_) reply.headers.push_back({"Connection", "close"});
    return reply;
}

}  // namespace orvel::testing
