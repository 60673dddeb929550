#include "site2/site2_crawl.h"

#include "common/csv_output.h"
#include "common/text_utils.h"
#include "run/run_result.h"
#include "site2/browser.h"
#include "site2/debug_copy.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_host.h"
#include "site2/site2_records.h"

namespace orvel {

namespace {

const QString kPageScript = QStringLiteral("encodeURI(document.documentElement.outerHTML)");

}  // namespace

// Writes the extractor's records to the run's file and reports each line.
class Site2Crawl::RecordWriter : public Site2RecordSink {
  public:
    explicit RecordWriter(Site2Crawl& crawl) : crawl_(crawl) {}

    void WriteRecord(const QStringList& values) override {
        if (crawl_.state_ == State::Ended || !crawl_.out_) return;
        crawl_.out_->WriteCsvLine(FormatSite2Record(values));
        crawl_.host_->RecordWritten();
        ++crawl_.targetRecordCount_;
        crawl_.host_->ShowStatus(crawl_.targetName_ + QStringLiteral(" : ") +
                                 QString::number(crawl_.targetRecordCount_) + QLatin1Char('/') +
                                 QString::number(crawl_.targetTotal_) +
                                 QStringLiteral("件 取得中..."));
    }

    bool StopRequested() const override {
        return crawl_.state_ == State::Ended || crawl_.host_->CurrentRunResult() > 0;
    }

  private:
    Site2Crawl& crawl_;
};

Site2Crawl::Site2Crawl(Browser* browser, Site2Host* host, QObject* parent)
    : QObject(parent), browser_(browser), host_(host) {
    pauseTimer_.setSingleShot(true);
    waitTimer_.setSingleShot(true);
    connect(&pauseTimer_, &QTimer::timeout, this, &Site2Crawl::PauseElapsed);
    connect(&waitTimer_, &QTimer::timeout, this, &Site2Crawl::WaitTimedOut);
    connect(browser_, &Browser::NavigationCompleted, this,
            &Site2Crawl::webBrowser1NavigationCompleted);
    connect(browser_, &Browser::ScriptCompleted, this, &Site2Crawl::webBrowser1ExecuteScript);
}

Site2Crawl::~Site2Crawl() = default;

void Site2Crawl::Start(const SiteSettings& settings, const QStringList& targets, CsvOutput* out,
                       const QString& debugDir) {
    pauseTimer_.stop();
    waitTimer_.stop();
    settings_ = settings;
    targets_ = targets;
    out_ = out;
    debugDir_ = debugDir;
    state_ = State::Idle;
    targetRecordCount_ = 0;
    targetTotal_ = 0;
    targetIndex_ = 0;
    navigations_ = 0;
    everyNavigationFailed_ = true;
    sawTotalPiece_ = false;
    if (targets_.isEmpty()) {
        EndRun(host_->CurrentRunResult());
        return;
    }
    OpenCrawlTarget(0, false);
}

void Site2Crawl::MarkEnded() {
    state_ = State::Ended;
    pauseTimer_.stop();
    waitTimer_.stop();
    out_ = nullptr;
}

void Site2Crawl::OpenCrawlTarget(int index, bool pause) {
    QStringList fields;
    SplitText(TrimText(targets_.at(index)), QStringLiteral(","), fields);
    if (fields.size() != 3) {
        // Not a target at all: skip it rather than leave the run waiting for a page.
        targetIndex_ = index;
        Advance(pause);
        return;
    }
    targetIndex_ = index;
    host_->StepProgress();
    targetTotal_ = 0;
    targetRecordCount_ = 0;
    targetUrl_ = settings_.site2Origin + QStringLiteral("/agency/") + fields.at(1) +
                 QStringLiteral("/area/") + fields.at(0);
    targetName_ = fields.at(2);
    if (pause) {
        // A timer rather than a sleep: the window keeps painting and answering meanwhile.
        state_ = State::Pausing;
        pauseTimer_.start(settings_.targetPauseMs);
        return;
    }
    NavigateToTarget();
}

void Site2Crawl::NavigateToTarget() {
    state_ = State::Loading;
    ++navigations_;
    waitTimer_.start(settings_.navigationTimeoutMs);
    browser_->Navigate(targetUrl_);
}

void Site2Crawl::PauseElapsed() {
    if (state_ != State::Pausing) return;
    NavigateToTarget();
}

void Site2Crawl::webBrowser1NavigationCompleted(bool failed) {
    // Anything but the navigation we issued (the start page, a stopped or timed-out load,
    // events after the end) is not ours to read.
    if (state_ != State::Loading) return;
    waitTimer_.stop();
    if (!failed) everyNavigationFailed_ = false;
    if (host_->CurrentRunResult() > 0) {
        EndRun(host_->CurrentRunResult());
        return;
    }
    if (host_->CurrentRunFlag() != 1) return;
    state_ = State::Reading;
    waitTimer_.start(settings_.navigationTimeoutMs);
    browser_->RunScript(kPageScript);
}

void Site2Crawl::webBrowser1ExecuteScript(const QString& resultJson) {
    if (state_ != State::Reading) return;
    waitTimer_.stop();
    state_ = State::Idle;
    ReadPage(resultJson);
}

void Site2Crawl::WaitTimedOut() {
    if (state_ == State::Loading) {
        // Counts as completed on an empty page. Stopped first, so that the browser's late
        // report of this navigation finds us no longer loading.
        state_ = State::Idle;
        browser_->Stop();
        if (state_ == State::Ended) return;
        if (host_->CurrentRunResult() > 0) {
            EndRun(host_->CurrentRunResult());
            return;
        }
        ReadPage(QStringLiteral("null"));
    } else if (state_ == State::Reading) {
        state_ = State::Idle;
        ReadPage(QStringLiteral("null"));
    }
}

void Site2Crawl::ReadPage(const QString& resultJson) {
    QStringList pieces;
    if (!resultJson.isEmpty() && resultJson != QLatin1String("null")) {
        pieces = SplitPieces(DecodeScriptResult(resultJson));
        if (targetRecordCount_ <= 4 && !debugDir_.isEmpty()) {
            // Only a debug aid: a copy that cannot be written is no reason to stop.
            SaveDebugCopy(debugDir_ + QStringLiteral("/log") +
                              QString::number(targetRecordCount_ + 1) + QStringLiteral(".dat"),
                          pieces);
        }
    }
    if (targetTotal_ == 0)
        TotalScan(pieces);
    else if (targetTotal_ > 0)
        ExtractPage(pieces);
    if (state_ == State::Ended) return;
    Advance(true);
}

void Site2Crawl::TotalScan(const QStringList& pieces) {
    const AnnouncedTotal announced =
        ScanAnnouncedTotal(pieces, [this] { return host_->CurrentRunResult() > 0; });
    if (announced.sawMarker) sawTotalPiece_ = true;
    if (!announced.found) return;
    targetTotal_ = announced.total;
    if (targetTotal_ > 0) ExtractPage(pieces);
}

void Site2Crawl::ExtractPage(const QStringList& pieces) {
    RecordWriter writer(*this);
    ExtractSite2Records(pieces, settings_.site2Origin, writer);
}

void Site2Crawl::Advance(bool pause) {
    if (targetIndex_ + 1 < targets_.size()) {
        OpenCrawlTarget(targetIndex_ + 1, pause);
        return;
    }
    int code = host_->CurrentRunResult();
    // Navigation failures are no error of the run, unless the site never answered at all.
    if (code == rrNone && navigations_ > 0 && everyNavigationFailed_ && !sawTotalPiece_)
        code = rrSiteUnreachable;
    EndRun(code);
}

void Site2Crawl::EndRun(int code) {
    MarkEnded();
    host_->FinishRun(code);  // may re-enter MarkEnded and close the file
}

}  // namespace orvel
