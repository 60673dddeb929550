#include "site1/worker_thread.h"

#include <QFile>
#include <exception>

#include "area/area_database.h"
#include "common/curl_page_fetcher.h"
#include "common/pauser.h"
#include "site1/site1_crawl.h"

namespace orvel {

namespace {

// The host as the crawl sees it: every step runs on the main thread while the worker waits.
class SynchronizedHost : public Site1Host {
  public:
    SynchronizedHost(TMyThread& thread, Site1Host& host) : thread_(thread), host_(host) {}

    void ResetProgress(int areaCount) override {
        thread_.Synchronize([&] { host_.ResetProgress(areaCount); });
    }
    QStringList LookupCities(const QString& areaKey) override {
        QStringList cities;
        thread_.Synchronize([&] { cities = host_.LookupCities(areaKey); });
        return cities;
    }
    void StepProgress() override {
        thread_.Synchronize([&] { host_.StepProgress(); });
    }
    void ShowCrawlStatus(const QString& text) override {
        thread_.Synchronize([&] { host_.ShowCrawlStatus(text); });
    }
    void FinalNotification() override {
        thread_.Synchronize([&] { host_.FinalNotification(); });
    }

  private:
    TMyThread& thread_;
    Site1Host& host_;
};

QString DescribeException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("予期しないエラーが発生しました。");
    }
}

}  // namespace

TMyThread::TMyThread(Site1Job job, Site1Shared* shared, Site1Host* host, QObject* parent)
    : TMyThread(std::move(job), shared, host, nullptr, nullptr, parent) {}

TMyThread::TMyThread(Site1Job job, Site1Shared* shared, Site1Host* host,
                     std::unique_ptr<PageFetcher> fetcher, std::unique_ptr<Pauser> pauser,
                     QObject* parent)
    : QThread(parent),
      job_(std::move(job)),
      shared_(shared),
      host_(host),
      fetcher_(std::move(fetcher)),
      pauser_(std::move(pauser)) {
    if (!fetcher_) {
        CurlPageFetcher::Options options;
        options.caFile = job_.settings.caFile;
        fetcher_ = std::make_unique<CurlPageFetcher>(options);
    }
    if (!pauser_) pauser_ = std::make_unique<SleepPauser>();
}

TMyThread::~TMyThread() = default;

void TMyThread::SetFreeOnTerminate(bool freeOnTerminate) {
    if (freeConnection_) disconnect(freeConnection_);
    freeConnection_ = {};
    if (freeOnTerminate)
        freeConnection_ = connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TMyThread::Terminate() {
    terminated_ = true;
    requestInterruption();
}

void TMyThread::Synchronize(const std::function<void()>& step) {
    if (QThread::currentThread() == thread()) {
        step();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

void TMyThread::run() {
    Execute();
}

void TMyThread::Execute() {
    shared_->workerRunning = true;
    shared_->recordsWritten = 0;
    SynchronizedHost host(*this, *host_);
    Site1Crawl crawl(job_, *shared_, host, *fetcher_, *pauser_, [this] { return Terminated(); });
    try {
        crawl.CrawlSelection();
    } catch (...) {
        shared_->crawlError = DescribeException(std::current_exception());
    }
    crawl.CloseOutput();
    QFile::remove(job_.scratchPath);
    if (shared_->recordsWritten == 0 && crawl.DownloadsTried() > 0 && crawl.PagesArrived() == 0)
        shared_->recordsWritten = 9;
    shared_->workerRunning = false;
    try {
        host.FinalNotification();
    } catch (...) {
        // Nothing is left to tell it to.
    }
}

}  // namespace orvel
