/*
 * Runs a TLS server from httplib on loopback and answers GET requests with what a test has
 * scripted. One catch-all route copies each request into an HttpsRequest, logs it, picks the
 * handler of the exact path or else the fallback, and turns the returned HttpsReply into a
 * response. The test's thread and the server's threads share the handlers, the fallback and the
 * log, which mutex_ guards. The atomic flag behind stopping_ lets a stalled body end early. Port
 * and Origin give a usable address only after Start has succeeded.
 */
#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace orvel::testing {

// Scans the headers because the map orders its keys case-sensitively: a find for "cookie" would
// miss "Cookie". For a repeated header the first match in map order is returned.
std::string HttpsRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

// For a repeated parameter, find may land on whichever of its values; read params directly when
// they matter.
std::string HttpsRequest::Param(const std::string& name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

struct HttpsTestServer::Impl {
    // A certificate or key that cannot be loaded does not throw here; it shows in is_valid(),
    // which Start checks.
    explicit Impl(const std::string& cert, const std::string& key)
        : server(cert.c_str(), key.c_str()) {}
    httplib::SSLServer server;
};

HttpsTestServer::HttpsTestServer(const std::string& certFile, const std::string& keyFile)
    : impl_(std::make_unique<Impl>(certFile, keyFile)),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {
    // Idle client connections must not hold Stop up for long.
    impl_->server.set_keep_alive_timeout(1);
    impl_->server.set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes; without this each response waits for a
    // delayed acknowledgement.
    impl_->server.set_tcp_nodelay(true);
    impl_->server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        HttpsRequest seen;
        seen.method = req.method;
        seen.path = req.path;
        seen.target = req.target;
        seen.params.insert(req.params.begin(), req.params.end());
        seen.headers.insert(req.headers.begin(), req.headers.end());
        // The handler is copied under the lock but called after it is released, so it may block,
        // or call Handle or Requests, without deadlock.
        HttpsHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Logged before the answer is made, so requests whose reply stalls or is cut short are
            // in the log too.
            requests_.push_back(seen);
            const auto it = handlers_.find(req.path);
            handler = it != handlers_.end() ? it->second : fallback_;
        }
        HttpsReply reply;
        if (handler)
            reply = handler(seen);
        else
            reply.status = 404, reply.body = "<html><body>not found</body></html>\n";
        res.status = reply.status;
        // set_header adds instead of replacing, so a name given twice, such as Set-Cookie, goes
        // out twice.
        for (const auto& [key, value] : reply.headers) res.set_header(key.c_str(), value);
        // Repetition takes precedence over cutAfter and stallMs. An empty body must not get here,
        // as the provider takes the offset modulo its size.
        if (reply.repeat > 1 && !reply.body.empty()) {
            const auto body = std::make_shared<std::string>(reply.body);
            res.set_content_provider(body->size() * reply.repeat, reply.contentType.c_str(),
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         // With a body of 10 bytes and repeat 3, 30 bytes are
                                         // announced; offset 14 gives start 4 and writes 6 bytes,
                                         // up to offset 20. Each write ends on a copy's boundary
                                         // and so cannot pass the announced length.
                                         const size_t start = offset % body->size();
                                         return sink.write(body->data() + start,
                                                           body->size() - start);
                                     });
            return;
        }
        if (reply.cutAfter < 0 && reply.stallMs <= 0) {
            res.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        // The provider runs after this handler has returned, so it holds its own reference to the
        // flag and its own copy of the reply.
        auto stopping = stopping_;
        res.set_content_provider(reply.body.size(), reply.contentType.c_str(),
                                 [reply, stopping](size_t offset, size_t, httplib::DataSink& sink) {
                                     const auto until = std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(reply.stallMs);
                                     // Waits in steps of 10 ms, so that Stop is not held up for
                                     // the whole stall.
                                     while (std::chrono::steady_clock::now() < until && !*stopping)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     if (*stopping) return false;
                                     size_t end = reply.body.size();
                                     // With a body of 100 bytes and cutAfter 40, bytes 0 to 39 are
                                     // sent and the result is false. A cutAfter of 100 or more
                                     // sends the body whole.
                                     if (reply.cutAfter >= 0)
                                         end = std::min(end, size_t(reply.cutAfter));
                                     if (offset < end)
                                         sink.write(reply.body.data() + offset, end - offset);
                                     // Returning false drops the connection before the announced
                                     // length.
                                     return end == reply.body.size();
                                 });
    });
}

HttpsTestServer::~HttpsTestServer() {
    Stop();
}

// The path is compared without its query. A second call for the same path replaces the handler.
void HttpsTestServer::Handle(const std::string& path, HttpsHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
}

void HttpsTestServer::SetFallback(HttpsHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

bool HttpsTestServer::Start() {
    if (!impl_->server.is_valid()) return false;
    // Binding comes before the thread starts, so the port is known, and port_ is written, before a
    // request can arrive.
    port_ = impl_->server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
    for (int waited = 0; !impl_->server.is_running(); ++waited) {
        if (waited > 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The flag is set first because the listening thread ends only after its workers do, and a worker
// may be inside a stalled reply. After the join the thread is no longer joinable, so a second
// call, such as the destructor's, does nothing more.
void HttpsTestServer::Stop() {
    *stopping_ = true;
    if (thread_.joinable()) {
        impl_->server.stop();
        thread_.join();
    }
}

std::string HttpsTestServer::Origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpsRequest> HttpsTestServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpsTestServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

int UnusedLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    // Port 0 asks the system for a free port, and getsockname then writes the chosen one into
    // addr. If either call fails, the result stays 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

}  // namespace orvel::testing
