#include "app/cli/stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace orvel {

namespace {

// The write end for the handler; -1 while no StopSignals exists.
std::atomic<int> g_writeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<bool> g_arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

void OnSignal(int) {
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        g_arrived = true;
        const char byte = 1;
        // Non-blocking: with the socket full, enough stops are pending already.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (g_writeFd.load() >= 0) {
        error_ = QStringLiteral("停止シグナルは既に扱われています");
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        Fail("socketpair", errno);
        return;
    }
    readFd_ = fds[1];
    writeFd_ = fds[0];
    g_arrived = false;
    g_writeFd = writeFd_;

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
        if (!installed_[i]) {
            Fail(kSignalSteps[i], errno);
            return;
        }
    }
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::Drain);
    ready_ = true;
}

bool StopSignals::Arrived() {
    return g_arrived.load();
}

StopSignals::~StopSignals() {
    Release();
}

void StopSignals::Release() {
    for (size_t i = std::size(kSignals); i-- > 0;) {
        if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
        installed_[i] = false;
    }
    delete notifier_;
    notifier_ = nullptr;
    if (writeFd_ >= 0) {
        // Only this one's own: a refused second instance leaves the working one alone.
        g_writeFd = -1;
        ::close(writeFd_);
        writeFd_ = -1;
    }
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
}

void StopSignals::Fail(const char* step, int error) {
    error_ = QStringLiteral("%1: %2").arg(QLatin1String(step),
                                          QString::fromLocal8Bit(std::strerror(error)));
    // Leave the process as it was.
    Release();
}

void StopSignals::Drain() {
    // Every byte is one signal; a second one means more for site 2, so none is merged away.
    char bytes[64];
    int count = 0;
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n > 0) {
            count += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // empty (EAGAIN) or closed
    }
    for (int i = 0; i < count; ++i) emit StopRequested();
}

}  // namespace orvel
