#include "site2/site2_crawl.h"

#include "common/csv_output.h"
#include "common/text_utils.h"
#include "site2/browser.h"
#include "site2/debug_copy.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_records.h"

namespace orvel {

namespace {

const QString kPageScript = QStringLiteral("encodeURI(document.documentElement.outerHTML)");
const QString kTotalMarker = QStringLiteral("\\\"total_size\\\"");

}  // namespace

// Writes the extractor's records to the run's file and reports each line.
class Site2Crawl::RecordWriter : public Site2RecordSink {
  public:
    explicit RecordWriter(Site2Crawl& crawl) : crawl_(crawl) {}

    void WriteRecord(const QStringList& values) override {
        if (crawl_.state_ == State::Ended || !crawl_.out_) return;
        crawl_.out_->WriteCsvLine(FormatSite2Record(values));
        ++crawl_.recordsWritten_;
        crawl_.events_->RecordWritten();
        ++crawl_.targetRecordCount_;
        crawl_.events_->StatusChanged(
            CrawlStatusText(crawl_.targetName_, crawl_.targetRecordCount_, crawl_.targetTotal_));
    }

    bool StopRequested() const override {
        return crawl_.state_ == State::Ended || crawl_.Stopped();
    }

  private:
    Site2Crawl& crawl_;
};

Site2Crawl::Site2Crawl(Browser* browser, QObject* parent) : QObject(parent), browser_(browser) {
    pauseTimer_.setSingleShot(true);
    waitTimer_.setSingleShot(true);
    connect(&pauseTimer_, &QTimer::timeout, this, &Site2Crawl::PauseElapsed);
    connect(&waitTimer_, &QTimer::timeout, this, &Site2Crawl::WaitTimedOut);
    connect(browser_, &Browser::NavigationCompleted, this,
            &Site2Crawl::webBrowser1NavigationCompleted);
    connect(browser_, &Browser::ScriptCompleted, this, &Site2Crawl::webBrowser1ExecuteScript);
}

Site2Crawl::~Site2Crawl() = default;

void Site2Crawl::Start(const SiteSettings& settings, const QList<CrawlTarget>& targets,
                       CsvOutput* out, const QString& debugDir, CrawlEvents* events,
                       StopCheck stop) {
    pauseTimer_.stop();
    waitTimer_.stop();
    settings_ = settings;
    targets_ = targets;
    out_ = out;
    debugDir_ = debugDir;
    events_ = events;
    stop_ = std::move(stop);
    state_ = State::Idle;
    targetRecordCount_ = 0;
    targetTotal_ = 0;
    targetIndex_ = 0;
    navigations_ = 0;
    pagesArrived_ = 0;
    recordsWritten_ = 0;
    if (targets_.isEmpty()) {
        EndRun();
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
    const CrawlTarget& target = targets_.at(index);
    targetIndex_ = index;
    events_->TargetStarted(index);
    targetTotal_ = 0;
    targetRecordCount_ = 0;
    targetUrl_ = settings_.site2Origin + QStringLiteral("/agency/") + target.prefectureKey +
                 QStringLiteral("/area/") + target.municipalityCode;
    targetName_ = target.label;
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
    navigationArrived_ = false;
    sawTotalPiece_ = false;
    waitTimer_.start(settings_.navigationTimeoutMs);
    browser_->Navigate(targetUrl_);
}

void Site2Crawl::PauseElapsed() {
    if (state_ != State::Pausing) return;
    NavigateToTarget();
}

void Site2Crawl::webBrowser1NavigationCompleted(const NavigationOutcome& outcome) {
    // Anything but the navigation we issued (the start page, a stopped or timed-out load,
    // events after the end) is not ours to read.
    if (state_ != State::Loading) return;
    waitTimer_.stop();
    navigationArrived_ = !outcome.Failed();
    if (Stopped()) {
        EndRun();
        return;
    }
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
        if (Stopped()) {
            EndRun();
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
        // The last page read, as a debug aid (a page is read before any of its records is
        // written, so it is always copy 1). A copy that cannot be written is no reason to stop.
        if (!debugDir_.isEmpty()) SaveDebugCopy(debugDir_ + QStringLiteral("/log1.dat"), pieces);
    }
    if (targetTotal_ == 0)
        TotalScan(pieces);
    else if (targetTotal_ > 0)
        ExtractPage(pieces);
    if (state_ == State::Ended) return;
    // A page whose load reported failure but that still carries its total did arrive.
    const bool arrived = navigationArrived_ || sawTotalPiece_;
    if (arrived) ++pagesArrived_;
    PageResult page;
    page.kind = PageKind::Area;
    page.url = targetUrl_;
    page.arrived = arrived;
    events_->PageDone(page);
    Advance(true);
}

void Site2Crawl::TotalScan(const QStringList& pieces) {
    for (const QString& piece : pieces) {
        if (FindText(piece, kTotalMarker) > 0) {
            sawTotalPiece_ = true;
            const QString s = TrimText(piece);
            const qsizetype colon = s.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                QString v = s.mid(colon + 1);
                v = ReplaceAll(v, QStringLiteral(","), QString());
                v = ReplaceAll(v, QStringLiteral("}"), QString());
                bool ok = false;
                const int total = TrimText(v).toInt(&ok);
                targetTotal_ = ok ? total : 0;
                if (targetTotal_ > 0) ExtractPage(pieces);
                return;
            }
        }
        if (Stopped()) return;
    }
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
    EndRun();
}

void Site2Crawl::EndRun() {
    CrawlSummary summary;
    summary.recordsWritten = recordsWritten_;
    summary.pagesTried = navigations_;
    summary.pagesArrived = pagesArrived_;
    summary.stopped = Stopped();
    CrawlEvents* events = events_;
    MarkEnded();
    events->Finished(summary);  // may re-enter MarkEnded and close the file
}

}  // namespace orvel
