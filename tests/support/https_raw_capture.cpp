/*
 * Plays the server side of a single TLS exchange so a test can read the request as the client sent
 * it. The constructor opens a loopback port and starts a thread on Serve(), which passes the head
 * through a promise to the future RequestHead() waits on. Each path sets that promise once, as a
 * second set_value would throw.
 */
#include "support/https_raw_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "support/https_test_server.h"

namespace orvel::testing {

RawHttpsCapture::RawHttpsCapture() {
    headFuture_ = head_.get_future();
    listenFd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 in addr lets the kernel pick a free port, which getsockname reads back. On failure
    // the empty head set here lets RequestHead() return at once.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 1) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        head_.set_value({});
        return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

RawHttpsCapture::~RawHttpsCapture() {
    // On Linux this wakes a thread still in poll(). Closing waits for the join, so the descriptor
    // number cannot be reused under Serve().
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string RawHttpsCapture::RequestHead() {
    if (headFuture_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
    // get() uses up the future, so a head can be fetched once; after a timeout the future stays
    // valid.
    return headFuture_.get();
}

void RawHttpsCapture::Serve() {
    std::string head;
    pollfd waiting{listenFd_, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) {
        head_.set_value({});
        return;
    }
    const int fd = accept(listenFd_, nullptr, nullptr);
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                          SSL_CTX_free);
    bool ready =
        fd >= 0 && ctx &&
        SSL_CTX_use_certificate_chain_file(ctx.get(), TestCertificate("server.pem").c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx.get(), TestCertificate("server.key").c_str(),
                                    SSL_FILETYPE_PEM) == 1;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(ready ? SSL_new(ctx.get()) : nullptr, SSL_free);
    if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int got = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            head.append(buffer, size_t(got));
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\nok";
        SSL_write(ssl.get(), reply.data(), int(reply.size()));
        SSL_shutdown(ssl.get());
    }
    ssl.reset();
    if (fd >= 0) close(fd);
    const size_t end = head.find("\r\n\r\n");
    // end + 2 keeps the last header's CR LF and drops the empty line; an incomplete head gives an
    // empty string.
    head_.set_value(end == std::string::npos ? std::string() : head.substr(0, end + 2));
}

}  // namespace orvel::testing
