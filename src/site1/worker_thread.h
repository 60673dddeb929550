#pragma once

#include <QThread>
#include <atomic>
#include <memory>

#include "common/crawl_events.h"
#include "site1/site1_job.h"

namespace orvel {

class PageFetcher;
class Pauser;

// A site-1 worker as the run controller sees it: a thread that reports what it does by
// signals (queued to the receiver's thread) and stops when asked. `CrawlFinished` is its last
// signal; it never waits for the receiver.
class Site1Worker : public QThread {
    Q_OBJECT
  public:
    using QThread::QThread;

    // Cooperative stop, from any thread; the crawl notices it at its next check.
    void RequestStop() {
        stop_ = true;
        requestInterruption();
    }
    bool StopRequested() const { return stop_.load() || isInterruptionRequested(); }

  signals:
    void TargetStarted(int index);
    void TargetFinished(const orvel::TargetDone& done);
    void StatusChanged(const QString& text);
    void RecordWritten();
    void PageDone(const orvel::PageResult& page);
    void CrawlFinished(const orvel::CrawlSummary& summary);

  private:
    std::atomic<bool> stop_{false};
};

// The site-1 worker: the whole crawl of a job on its own thread. On every path (an exception
// included) it closes the output, deletes the scratch file and sends `CrawlFinished`.
class TMyThread : public Site1Worker {
    Q_OBJECT
  public:
    // Downloads with libcurl (trusting `job.settings.caFile` besides the system's CAs) and
    // pauses by sleeping.
    explicit TMyThread(Site1Job job, QObject* parent = nullptr);
    // With a fetcher and a pauser of the caller's choice; either may be null for the default.
    TMyThread(Site1Job job, std::unique_ptr<PageFetcher> fetcher, std::unique_ptr<Pauser> pauser,
              QObject* parent = nullptr);
    ~TMyThread() override;

  protected:
    void run() override;

  private:
    Site1Job job_;
    std::unique_ptr<PageFetcher> fetcher_;
    std::unique_ptr<Pauser> pauser_;
};

}  // namespace orvel
