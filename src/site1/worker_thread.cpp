#include "site1/worker_thread.h"

#include <QFile>
#include <exception>

#include "common/curl_page_fetcher.h"
#include "common/pauser.h"
#include "site1/site1_crawl.h"

namespace orvel {

namespace {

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
    void StatusChanged(const QString& text) override { emit worker_.StatusChanged(text); }
    void RecordWritten() override { emit worker_.RecordWritten(); }
    void PageDone(const PageResult& page) override { emit worker_.PageDone(page); }
    void Finished(const CrawlSummary& summary) override { emit worker_.CrawlFinished(summary); }

  private:
    Site1Worker& worker_;
};

}  // namespace

TMyThread::TMyThread(Site1Job job, QObject* parent)
    : TMyThread(std::move(job), nullptr, nullptr, parent) {}

TMyThread::TMyThread(Site1Job job, std::unique_ptr<PageFetcher> fetcher,
                     std::unique_ptr<Pauser> pauser, QObject* parent)
    : Site1Worker(parent),
      job_(std::move(job)),
      fetcher_(std::move(fetcher)),
      pauser_(std::move(pauser)) {
    if (!fetcher_) {
        CurlPageFetcher::Options options;
        options.caFile = job_.settings.caFile;
        options.maxPageBytes = job_.settings.maxPageBytes;
        // A stop abandons even a transfer that hangs.
        options.stop = [this] { return StopRequested(); };
        fetcher_ = std::make_unique<CurlPageFetcher>(options);
    }
    if (!pauser_) pauser_ = std::make_unique<SleepPauser>();
}

TMyThread::~TMyThread() = default;

void TMyThread::run() {
    SignalEvents events(*this);
    Site1Crawl crawl(job_, events, *fetcher_, *pauser_, [this] { return StopRequested(); });
    QString error;
    try {
        crawl.CrawlSelection();
    } catch (...) {
        error = DescribeException(std::current_exception());
    }
    crawl.CloseOutput();
    QFile::remove(job_.scratchPath);
    CrawlSummary summary = crawl.Summary();
    summary.error = error;
    events.Finished(summary);
}

}  // namespace orvel
