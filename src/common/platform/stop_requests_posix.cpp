#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/platform/stop_requests.h"

namespace orvel::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr const char* kSignalSteps[] = {"sigaction(SIGINT)", "sigaction(SIGTERM)",
                                        "sigaction(SIGHUP)"};

// The write end for the handler; -1 while no StopRequests is started.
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

Error StepFailed(const char* step, int error) {
    return Error{QStringLiteral("%1: %2").arg(QLatin1String(step),
                                              QString::fromLocal8Bit(std::strerror(error)))};
}

}  // namespace

struct StopRequests::State {
    ~State() { Release(); }

    // Puts back what Start changed.
    void Release() {
        for (size_t i = std::size(kSignals); i-- > 0;) {
            if (installed[i]) ::sigaction(kSignals[i], &previous[i], nullptr);
            installed[i] = false;
        }
        delete notifier;
        notifier = nullptr;
        if (writeFd >= 0) {
            // Only this one's own: a refused second one leaves the working one alone.
            g_writeFd = -1;
            ::close(writeFd);
            writeFd = -1;
        }
        if (readFd >= 0) ::close(readFd);
        readFd = -1;
    }

    void Drain() {
        // Every byte is one signal; a second one means more for site 2, so none is merged away.
        char bytes[64];
        int count = 0;
        for (;;) {
            const ssize_t n = ::read(readFd, bytes, sizeof bytes);
            if (n > 0) {
                count += int(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;  // empty (EAGAIN) or closed
        }
        for (int i = 0; i < count; ++i) onStop();
    }

    std::function<void()> onStop;
    QSocketNotifier* notifier = nullptr;
    int readFd = -1;
    int writeFd = -1;
    struct sigaction previous[std::size(kSignals)] = {};
    bool installed[std::size(kSignals)] = {};
};

StopRequests::StopRequests() = default;
StopRequests::~StopRequests() = default;

bool StopRequests::Arrived() {
    return g_arrived.load();
}

Result<void> StopRequests::Start(QObject* context, std::function<void()> onStop) {
    state_.reset();
    if (g_writeFd.load() >= 0) return Error{QString(), ErrorKind::BadInput};
    auto state = std::make_unique<State>();
    state->onStop = std::move(onStop);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return StepFailed("socketpair", errno);
    state->readFd = fds[1];
    state->writeFd = fds[0];
    g_arrived = false;
    g_writeFd = state->writeFd;

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        state->installed[i] = ::sigaction(kSignals[i], &action, &state->previous[i]) == 0;
        // Leaves the process as it was: the state puts it back as it goes.
        if (!state->installed[i]) return StepFailed(kSignalSteps[i], errno);
    }
    // Owned here, not by `context`: it goes with the handlers.
    state->notifier = new QSocketNotifier(state->readFd, QSocketNotifier::Read);
    State* raw = state.get();
    QObject::connect(state->notifier, &QSocketNotifier::activated, context,
                     [raw] { raw->Drain(); });
    state_ = std::move(state);
    return {};
}

}  // namespace orvel::platform
