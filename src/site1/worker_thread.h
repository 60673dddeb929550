#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "site1/site1_host.h"
#include "site1/site1_job.h"

namespace orvel {

class PageFetcher;
class Pauser;

// The site-1 worker. `run` is `Execute`: the whole crawl on this thread, every host step through
// `Synchronize`, and on every path (an exception included) the ending steps: output closed,
// scratch file deleted, `workerRunning` cleared, then `FinalNotification` on the main thread.
//
// Create it on the main thread, which must keep its event loop running while the worker lives
// (a blocking wait for the worker there would deadlock against `Synchronize`). The host and the
// shared state must outlive the thread.
class TMyThread : public QThread {
    Q_OBJECT
  public:
    // Downloads with libcurl (trusting `job.settings.caFile` besides the system's CAs) and pauses
    // by sleeping.
    TMyThread(Site1Job job, Site1Shared* shared, Site1Host* host, QObject* parent = nullptr);
    // With a fetcher and a pauser of the caller's choice; either may be null for the default.
    TMyThread(Site1Job job, Site1Shared* shared, Site1Host* host,
              std::unique_ptr<PageFetcher> fetcher, std::unique_ptr<Pauser> pauser,
              QObject* parent = nullptr);
    ~TMyThread() override;

    // When set, the object deletes itself (deleteLater) once the thread has finished.
    void SetFreeOnTerminate(bool freeOnTerminate);
    // Cooperative stop request, from any thread; the crawl notices it at its next check.
    void Terminate();
    // Also true after QThread::requestInterruption, so either way of asking stops the crawl.
    bool Terminated() const { return terminated_.load() || isInterruptionRequested(); }

    // Runs `step` on the thread this object lives on and waits for it; an exception thrown
    // there is thrown again here. Runs it directly when called on that thread.
    void Synchronize(const std::function<void()>& step);

  protected:
    void run() override;

  private:
    void Execute();

    Site1Job job_;
    Site1Shared* shared_;
    Site1Host* host_;
    std::unique_ptr<PageFetcher> fetcher_;
    std::unique_ptr<Pauser> pauser_;
    std::atomic<bool> terminated_{false};
    QMetaObject::Connection freeConnection_;
};

}  // namespace orvel
