#pragma once

#include <future>
#include <string>
#include <thread>

namespace orvel::testing {

// Takes one HTTPS connection on 127.0.0.1 (test certificate for 127.0.0.1), keeps the request
// head byte for byte, answers "200 ok" and closes. For checking what a client sends in which
// order.
class RawHttpsCapture {
  public:
    RawHttpsCapture();
    ~RawHttpsCapture();
    RawHttpsCapture(const RawHttpsCapture&) = delete;
    RawHttpsCapture& operator=(const RawHttpsCapture&) = delete;

    int Port() const { return port_; }
    std::string Origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The request line and headers up to the empty line; waits up to 10 s for them, "" after.
    std::string RequestHead();

  private:
    void Serve();

    int listenFd_ = -1;
    int port_ = 0;
    std::promise<std::string> head_;
    std::future<std::string> headFuture_;
    std::thread thread_;
};

}  // namespace orvel::testing
