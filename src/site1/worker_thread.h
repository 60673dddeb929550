#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>

#include "crawl/crawl.h"
#include "crawl/crawl_events.h"

namespace orvel {

class PageFetcher;
class PageFetcherFactory;
class Pauser;

// The site-1 crawl of a job on a thread of its own. It reports by signals (queued to the
// receiver's thread), never waits for the receiver, and stops at its next step once
// requestInterruption() is called. On every path (an exception included) it sends
// `CrawlFinished` last.
class Site1Worker : public QThread {
    Q_OBJECT
  public:
    // Downloads with a fetcher `fetchers` makes (trusting the settings' CaFile besides the
    // system's CAs); a null pauser sleeps.
    Site1Worker(CrawlJob job, const PageFetcherFactory& fetchers,
                std::unique_ptr<Pauser> pauser = nullptr, QObject* parent = nullptr);
    // With a fetcher and a pauser of the caller's choice; a null pauser sleeps.
    Site1Worker(CrawlJob job, std::unique_ptr<PageFetcher> fetcher, std::unique_ptr<Pauser> pauser,
                QObject* parent = nullptr);
    ~Site1Worker() override;

  signals:
    void TargetStarted(int index);
    void TargetFinished(const orvel::TargetDone& done);
    void StatusChanged(const orvel::TargetStatus& status);
    void RecordWritten(const orvel::WrittenRecord& record);
    void PageDone(const orvel::PageResult& page);
    void PageRetrying(const orvel::PageRetry& retry);
    void CrawlFinished(const orvel::CrawlSummary& summary);

  protected:
    void run() override;

  private:
    CrawlJob job_;
    std::unique_ptr<PageFetcher> fetcher_;
    std::unique_ptr<Pauser> pauser_;
};

// Site 1 as a Crawl: each Start makes a worker thread and passes its signals on.
class Site1ThreadCrawl : public QObject, public Crawl {
    Q_OBJECT
  public:
    // Makes the worker (not started).
    using WorkerFactory = std::function<Site1Worker*(const CrawlJob&)>;
    explicit Site1ThreadCrawl(WorkerFactory makeWorker, QObject* parent = nullptr);
    // Stops a worker still running and waits for it: nothing outlives the crawl.
    ~Site1ThreadCrawl() override;

    void Start(const CrawlJob& job, CrawlEvents* events) override;
    void RequestStop() override;
    // A download under way ends at the worker's next check, never sooner.
    bool CanAbandon() const override { return false; }
    void Abandon() override { RequestStop(); }

  private:
    WorkerFactory makeWorker_;
    QPointer<Site1Worker> worker_;
};

}  // namespace orvel
