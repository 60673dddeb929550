#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvel::testing {

// Path of a file made for the tests at build time: "ca.pem" (the test CA, to pass as CaFile),
// "server.pem", "selfsigned.pem", "wrongname.pem" and their ".key" files. In orvel_test_https.
std::string TestCertificate(const std::string& name);

// A request as the test server saw it. The header order is lost on the way (see
// RawHttpsCapture for the bytes as sent).
struct HttpsRequest {
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> params;
    std::multimap<std::string, std::string> headers;

    std::string Header(const std::string& name) const;  // "" when absent
    std::string Param(const std::string& name) const;   // "" when absent
};

struct HttpsReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // Announces the whole body but drops the connection after this many bytes (< 0: all).
    long cutAfter = -1;
    // Sends the status and headers, then holds the body back this long.
    int stallMs = 0;
    // The body is sent this many times over, without being held whole (large answers).
    size_t repeat = 1;
};

using HttpsHandler = std::function<HttpsReply(const HttpsRequest&)>;

// An HTTPS server on 127.0.0.1 and a free port, serving GET requests on its own threads.
class HttpsTestServer {
  public:
    enum class Certificate {
        Trusted,     // issued by the test CA for 127.0.0.1
        SelfSigned,  // for 127.0.0.1, issued by nobody the client trusts
        WrongName,   // issued by the test CA for another host name
    };

    // One of the certificates made for the tests (orvel_test_https).
    explicit HttpsTestServer(Certificate certificate = Certificate::Trusted);
    // The PEM certificate chain and key in these files.
    HttpsTestServer(const std::string& certFile, const std::string& keyFile);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Handlers may be set before or after Start. An exact path wins over the fallback, which
    // answers 404 unless set.
    void Handle(const std::string& path, HttpsHandler handler);
    void SetFallback(HttpsHandler handler);

    bool Start();
    void Stop();

    int Port() const { return port_; }
    std::string Origin() const;  // https://127.0.0.1:PORT

    std::vector<HttpsRequest> Requests() const;
    void ClearRequests();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::map<std::string, HttpsHandler> handlers_;
    HttpsHandler fallback_;
    std::vector<HttpsRequest> requests_;
    std::shared_ptr<std::atomic<bool>> stopping_;
};

// A port on 127.0.0.1 where nothing listens (bound for a moment, then released).
int UnusedLocalPort();

}  // namespace orvel::testing
