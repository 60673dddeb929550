/*
 * Runs a site-1 crawl on a thread of its own and hands its events back to the thread of the object
 * that started it. In the worker's thread the crawl calls SignalEvents, which emits signals, and
 * queued connections bring these to the caller's CrawlEvents. A stop is only a flag that the
 * crawl, the default pauser and a factory-made fetcher are given a check for, and the run still
 * ends with a summary.
 */
#include "site1/worker_thread.h"

#include <exception>

#include "common/app_paths.h"
#include "site1/page_fetcher.h"
#include "site1/pauser.h"
#include "site1/site1_crawl.h"
#include "site1/site1_profile.h"

namespace orvel {

namespace {

// Rethrows to find the type behind the pointer; what() is read in the system's local encoding, and
// anything not derived from std::exception gets a fixed text.
QString DescribeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("予期しないエラーが発生しました。");
    }
}

// The crawl's events, passed on as the worker's signals.
class SignalEvents : public CrawlEvents {
  public:
    explicit SignalEvents(Site1Worker& worker) : worker_(worker) {}
    void TargetStarted(int index) override { emit worker_.TargetStarted(index); }
    void TargetFinished(const TargetDone& done) override { emit worker_.TargetFinished(done); }
    void StatusChanged(const TargetStatus& status) override { emit worker_.StatusChanged(status); }
    void RecordWritten(const WrittenRecord& record) override { emit worker_.RecordWritten(record); }
    void PageDone(const PageResult& page) override { emit worker_.PageDone(page); }
    void PageRetrying(const PageRetry& retry) override { emit worker_.PageRetrying(retry); }
    void Finished(const CrawlSummary& summary) override { emit worker_.CrawlFinished(summary); }

  private:
    Site1Worker& worker_;
};

}  // namespace

// The delegated constructor runs first and moves the job into job_, so the settings are read from
// there and not from the moved-from parameter. fetcher_ is null until the last line.
Site1Worker::Site1Worker(CrawlJob job, const PageFetcherFactory& fetchers,
                         std::unique_ptr<Pauser> pauser, QObject* parent)
    : Site1Worker(std::move(job), nullptr, std::move(pauser), parent) {
    FetcherOptions options;
    options.caFile = Site1Profile::CaFile(job_.settings);
    options.maxPageBytes = job_.settings.maxPageBytes;
    options.pageTimeoutMs = job_.settings.pageTimeoutMs;
    // A stop abandons even a transfer that hangs.
    options.stop = [this] { return isInterruptionRequested(); };
    fetcher_ = fetchers.NewFetcher(options);
}

Site1Worker::Site1Worker(CrawlJob job, std::unique_ptr<PageFetcher> fetcher,
                         std::unique_ptr<Pauser> pauser, QObject* parent)
    : QThread(parent),
      job_(std::move(job)),
      fetcher_(std::move(fetcher)),
      pauser_(std::move(pauser)) {
    // A stop ends any pause within a tenth of a second.
    if (!pauser_)
        pauser_ = std::make_unique<SleepPauser>([this] { return isInterruptionRequested(); });
}

// Defined here, where PageFetcher and Pauser are complete types; the header only declares them,
// and unique_ptr needs the whole type to delete one.
Site1Worker::~Site1Worker() = default;

void Site1Worker::run() {
    SignalEvents events(*this);
    Site1Crawl crawl(job_, events, *fetcher_, *pauser_,
                     [this] { return isInterruptionRequested(); });
    QString error;
    // The crawl is made outside the try so that its counts up to an exception can still be
    // reported. An exception that left run() would end the program.
    try {
        crawl.CrawlSelection();
    } catch (...) {
        error = DescribeException(std::current_exception());
    }
    CrawlSummary summary = crawl.Summary();
    summary.error = error;
    events.Finished(summary);
}

Site1ThreadCrawl::Site1ThreadCrawl(WorkerFactory makeWorker, QObject* parent)
    : QObject(parent), makeWorker_(std::move(makeWorker)) {}

Site1ThreadCrawl::~Site1ThreadCrawl() {
    // The worker never waits for this thread, so waiting for it here cannot deadlock. What it
    // still sends is dropped with this object.
    if (worker_) {
        // Asked to stop first, or the wait would last until the whole crawl was done.
        worker_->requestInterruption();
        worker_->wait();
    }
}

void Site1ThreadCrawl::Start(const CrawlJob& job, CrawlEvents* events) {
    // Pages are held in memory; what killed runs of earlier versions left goes.
    RemoveLeftoverScratchFiles(job.workDir);
    Site1Worker* worker = makeWorker_(job);
    worker->setParent(this);
    // The worker is deleted through the event loop of the thread it was made in, once its thread
    // has finished; worker_ then becomes null by itself.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With `this` as the context, the calls run in this object's thread. `events` is held as a
    // bare pointer and must stay valid until Finished is delivered or this object is gone.
    connect(worker, &Site1Worker::TargetStarted, this,
            [events](int i) { events->TargetStarted(i); });
    connect(worker, &Site1Worker::TargetFinished, this,
            [events](const TargetDone& done) { events->TargetFinished(done); });
    connect(worker, &Site1Worker::StatusChanged, this,
            [events](const TargetStatus& status) { events->StatusChanged(status); });
    connect(worker, &Site1Worker::RecordWritten, this,
            [events](const WrittenRecord& record) { events->RecordWritten(record); });
    connect(worker, &Site1Worker::PageDone, this,
            [events](const PageResult& page) { events->PageDone(page); });
    connect(worker, &Site1Worker::PageRetrying, this,
            [events](const PageRetry& retry) { events->PageRetrying(retry); });
    connect(worker, &Site1Worker::CrawlFinished, this,
            [events](const CrawlSummary& summary) { events->Finished(summary); });
    worker_ = worker;
    // Started last, since a signal sent before it is connected would be lost.
    worker->start();
}

void Site1ThreadCrawl::RequestStop() {
    // Returns at once: the worker ends later and still sends CrawlFinished. With no worker, or one
    // already deleted, nothing happens.
    if (worker_) worker_->requestInterruption();
}

}  // namespace orvel
