#include "site2/site2_crawl.h"

#include "common/csv_output.h"
#include "common/text_utils.h"
#include "site2/browser.h"
#include "site2/debug_copy.h"
#include "site2/page_script.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_layout.h"
#include "site2/site2_profile.h"
#include "site2/site2_records.h"

namespace orvel {

namespace {

// net::ERR_TOO_MANY_REDIRECTS: the site's own loop, which another try would only repeat.
constexpr int kRedirectLoop = -310;

bool WorthRetrying(const NavigationOutcome& outcome) {
    using Failure = NavigationOutcome::Failure;
    switch (outcome.failure) {
        case Failure::None:
            return IsTransientStatus(outcome.httpStatus);
        case Failure::Certificate:
            return false;
        case Failure::Http:
            return outcome.errorCode != kRedirectLoop;
        case Failure::Connection:
        case Failure::Dns:
        case Failure::NoPage:
        case Failure::RendererEnded:  // tried again on a fresh one
            return true;
        case Failure::LeftSite:
        case Failure::Download:
        case Failure::TooLarge:  // it stays as large
            return false;
    }
    return false;
}

// A failure after which the page in the browser is not the target's: nothing to read.
bool PageIsForeign(const NavigationOutcome& outcome) {
    using Failure = NavigationOutcome::Failure;
    return outcome.failure == Failure::LeftSite || outcome.failure == Failure::Download ||
           outcome.failure == Failure::NoPage || outcome.failure == Failure::RendererEnded ||
           outcome.failure == Failure::TooLarge;
}

// Why no page came, for the gap report: plain words, then the engine's own.
QString FailureReason(const NavigationOutcome& outcome) {
    using Failure = NavigationOutcome::Failure;
    QString detail = outcome.errorText;
    if (detail.startsWith(QLatin1String("net::"))) detail.remove(0, 5);
    if (detail.isEmpty()) detail = QString::number(outcome.errorCode);
    QString words;
    switch (outcome.failure) {
        case Failure::Connection:
            words = QStringLiteral("接続できませんでした");
            break;
        case Failure::Dns:
            words = QStringLiteral("サーバーが見つかりません");
            break;
        case Failure::Certificate:
            words = QStringLiteral("サーバーの証明書を確認できませんでした");
            break;
        case Failure::Http:
        case Failure::None:
            words = QStringLiteral("ページを読み込めませんでした");
            break;
        case Failure::LeftSite:
            return QStringLiteral("サイトの外へ転送されました: ") + outcome.errorText;
        case Failure::Download:
            return QStringLiteral("ページではなくファイルが返されました");
        case Failure::NoPage:
            words = QStringLiteral("ページが返されませんでした");
            if (outcome.httpStatus > 0) detail = QStringLiteral("HTTP %1").arg(outcome.httpStatus);
            break;
        case Failure::RendererEnded:
            words = QStringLiteral("ページの処理が異常終了しました");
            detail = outcome.errorText + QStringLiteral(", ") + QString::number(outcome.errorCode);
            break;
        case Failure::TooLarge:
            // Its size in bytes is not known: the engine had not finished reading it. (Rounded
            // up, so that a size just over the limit does not read as the limit.)
            return QStringLiteral("ページが大きすぎます (読み込み中のメモリ %1 MiB、上限 %2 MiB)")
                .arg((outcome.memoryBytes + (1 << 20) - 1) >> 20)
                .arg(outcome.memoryLimit >> 20);
    }
    return words + QStringLiteral(" (") + detail + QLatin1Char(')');
}

QString TooLargeReason(qint64 size, qint64 limit) {
    const QString measured = size < 0 ? QStringLiteral("測れません") : QString::number(size);
    return QStringLiteral("ページが大きすぎます (%1 バイト、上限 %2 バイト)")
        .arg(measured)
        .arg(limit);
}

const QString kNoTotalReason = QStringLiteral("一覧を読み取れませんでした (件数がありません)");

QString NotACountReason(const QString& value) {
    return QStringLiteral("件数を読み取れませんでした: %1").arg(value);
}

QString TimeoutReason(int timeoutMs) {
    return QStringLiteral("応答がありません (%1 秒)").arg(QString::number(timeoutMs / 1000.0));
}

}  // namespace

// Writes the extractor's records to the run's file and reports each line.
class Site2Crawl::RecordWriter : public Site2RecordSink {
  public:
    explicit RecordWriter(Site2Crawl& crawl) : crawl_(crawl) {}

    void WriteRecord(const QStringList& values) override {
        if (crawl_.state_ == State::Ended || !crawl_.out_) return;
        if (!crawl_.out_->WriteCsvLine(FormatSite2Record(values))) {
            // A full disk will not make room for the next line either.
            crawl_.writeError_ = crawl_.out_->Error();
            crawl_.EndRun();
            return;
        }
        ++crawl_.recordsWritten_;
        crawl_.events_->RecordWritten({values, std::nullopt});
        ++crawl_.targetRecordCount_;
        crawl_.events_->StatusChanged(
            {crawl_.targetName_, crawl_.targetRecordCount_, crawl_.targetTotal_});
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
    retryTimer_.setSingleShot(true);
    // A pause is the least the site is left alone; a coarse timer may end up to 5% early.
    pauseTimer_.setTimerType(Qt::PreciseTimer);
    retryTimer_.setTimerType(Qt::PreciseTimer);
    waitTimer_.setObjectName(QStringLiteral("overdue"));
    retryTimer_.setObjectName(QStringLiteral("retryWait"));
    connect(&pauseTimer_, &QTimer::timeout, this, &Site2Crawl::PauseElapsed);
    connect(&waitTimer_, &QTimer::timeout, this, &Site2Crawl::WaitTimedOut);
    connect(&retryTimer_, &QTimer::timeout, this, &Site2Crawl::RetryElapsed);
    connect(browser_, &Browser::NavigationCompleted, this,
            &Site2Crawl::webBrowser1NavigationCompleted);
    connect(browser_, &Browser::ScriptCompleted, this, &Site2Crawl::webBrowser1ExecuteScript);
    connect(browser_, &Browser::PageLost, this, &Site2Crawl::PageLost);
}

Site2Crawl::~Site2Crawl() = default;

void Site2Crawl::Start(const CrawlJob& job, CrawlEvents* events) {
    pauseTimer_.stop();
    waitTimer_.stop();
    retryTimer_.stop();
    settings_ = job.settings;
    targets_ = job.targets;
    out_ = job.output;
    debugDir_ = job.workDir;
    events_ = events;
    stopRequested_ = false;
    state_ = State::Idle;
    targetRecordCount_ = 0;
    targetTotal_ = 0;
    targetIndex_ = 0;
    navigations_ = 0;
    pagesArrived_ = 0;
    recordsWritten_ = 0;
    gaps_ = 0;
    failuresInARow_ = 0;
    writeError_.clear();
    unsavedPage_.reset();
    failureStreak_ = FailureStreak(settings_.stopAfterFailures);
    browser_->SetMaxPageBytes(settings_.maxPageBytes);
    if (job.firstTarget >= targets_.size()) {
        EndRun();
        return;
    }
    OpenCrawlTarget(job.firstTarget, false);
}

void Site2Crawl::RequestStop() {
    stopRequested_ = true;
    // A navigation, a reading or a pause in progress is left at once (its target is not done,
    // so a resumed run reads it again); told after the caller's own step.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (state_ == State::Loading || state_ == State::Reading || state_ == State::Pausing ||
                state_ == State::Retrying)
                EndRun();
        },
        Qt::QueuedConnection);
}

void Site2Crawl::Abandon() {
    if (state_ == State::Ended) return;
    browser_->Stop();
    SaveLastPage();
    MarkEnded();
}

void Site2Crawl::MarkEnded() {
    state_ = State::Ended;
    pauseTimer_.stop();
    waitTimer_.stop();
    retryTimer_.stop();
    out_ = nullptr;
}

void Site2Crawl::OpenCrawlTarget(int index, bool pause) {
    const CrawlTarget& target = targets_.at(index);
    targetIndex_ = index;
    events_->TargetStarted(index);
    targetTotal_ = 0;
    targetRecordCount_ = 0;
    tries_ = 0;
    targetUrl_ = Site2Profile::Origin(settings_) + QStringLiteral("/agency/") +
                 target.prefectureKey + QStringLiteral("/area/") + target.municipalityCode;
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
    if (++tries_ == 1) triesClock_.start();
    navigationArrived_ = false;
    timedOut_ = false;
    httpStatus_ = 0;
    failureReason_.clear();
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
    httpStatus_ = outcome.httpStatus;
    if (outcome.Failed()) failureReason_ = FailureReason(outcome);
    if (Stopped()) {
        EndRun();
        return;
    }
    if (RetryIfWorthIt(WorthRetrying(outcome))) return;
    if (PageIsForeign(outcome)) {
        state_ = State::Idle;
        ReportPage();
        return;
    }
    state_ = State::Reading;
    waitTimer_.start(settings_.navigationTimeoutMs);
    browser_->RunScript(PageScript(settings_.maxPageBytes));
}

void Site2Crawl::PageLost(const NavigationOutcome& outcome) {
    // The page went (its process ended, or it tried to leave the site) before it was read.
    if (state_ != State::Loading && state_ != State::Reading) return;
    waitTimer_.stop();
    state_ = State::Idle;
    navigationArrived_ = false;
    failureReason_ = FailureReason(outcome);
    if (Stopped()) {
        EndRun();
        return;
    }
    if (RetryIfWorthIt(WorthRetrying(outcome))) return;
    ReportPage();
}

void Site2Crawl::webBrowser1ExecuteScript(const QString& resultJson) {
    if (state_ != State::Reading) return;
    waitTimer_.stop();
    state_ = State::Idle;
    if (const std::optional<qint64> size = OversizedPage(resultJson)) {
        // Measured in the page and left there; another try would bring the same.
        navigationArrived_ = false;
        failureReason_ = TooLargeReason(*size, settings_.maxPageBytes);
        ReportPage();
        return;
    }
    ReadPage(resultJson);
}

void Site2Crawl::WaitTimedOut() {
    if (state_ != State::Loading && state_ != State::Reading) return;
    // The page's process may be stuck in a script: it is ended, and the next navigation gets a
    // fresh one. The browser reports nothing more of this navigation.
    state_ = State::Idle;
    browser_->Reset();
    timedOut_ = true;
    navigationArrived_ = false;
    failureReason_ = TimeoutReason(settings_.navigationTimeoutMs);
    if (Stopped()) {
        EndRun();
        return;
    }
    if (RetryIfWorthIt(true)) return;
    ReportPage();
}

// Starts the wait before the next try when the last one is worth repeating and tries are left.
bool Site2Crawl::RetryIfWorthIt(bool worthRetrying) {
    if (!worthRetrying || tries_ > settings_.retries) return false;
    state_ = State::Retrying;
    // Nothing the last try's page scheduled runs on during the wait.
    browser_->Stop();
    const int waitMs = RetryPolicy{settings_.retries, settings_.retryPauseMs}.WaitMs(tries_, -1);
    retryTimer_.start(waitMs);
    events_->PageRetrying(
        {PageKind::Area, targetUrl_, tries_, settings_.retries, waitMs,
         failureReason_.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus_) : failureReason_});
    return true;
}

void Site2Crawl::RetryElapsed() {
    if (state_ != State::Retrying) return;
    if (Stopped()) {
        EndRun();
        return;
    }
    NavigateToTarget();
}

void Site2Crawl::ReadPage(const QString& resultJson) {
    QStringList pieces;
    if (!resultJson.isEmpty() && resultJson != QLatin1String("null")) {
        pieces = SplitPieces(DecodeScriptResult(resultJson));
        // Kept for the debug copy, which is written only when someone may look at it: at a
        // gap and at the end. Writing every page made a national run write every page.
        unsavedPage_ = pieces;
    }
    if (targetTotal_ == 0) {
        if (!TotalScan(pieces) && state_ != State::Ended && navigationArrived_ &&
            httpStatus_ < 400 && !Stopped()) {
            // A page without its total is not the list (a maintenance page, a broken one);
            // it may be there on another try. A total that is no count is no zero either, and
            // another try brings the same.
            navigationArrived_ = false;
            sawTotalPiece_ = false;
            failureReason_ = badTotal_ ? NotACountReason(*badTotal_) : kNoTotalReason;
            if (RetryIfWorthIt(!badTotal_)) return;
        }
    } else if (targetTotal_ > 0) {
        ExtractPage(pieces);
    }
    if (state_ == State::Ended) return;
    ReportPage();
}

void Site2Crawl::ReportPage() {
    PageResult page;
    page.kind = PageKind::Area;
    page.url = targetUrl_;
    // A page whose load reported failure but that still carries its total did arrive.
    page.arrived = navigationArrived_ || sawTotalPiece_;
    page.httpStatus = timedOut_ ? 0 : httpStatus_;
    page.tries = tries_;
    if (page.arrived) ++pagesArrived_;
    if (page.IsGap()) {
        SaveLastPage();
        ++gaps_;
        page.reason =
            (page.arrived ? QStringLiteral("HTTP %1").arg(page.httpStatus) : failureReason_) +
            TriesNote(tries_, triesClock_.elapsed());
    }
    events_->PageDone(page);
    if (state_ == State::Ended) return;
    if (failureStreak_.Add(page)) {
        failuresInARow_ = failureStreak_.Count();
        EndRun();
        return;
    }
    // Whatever the page scheduled ends here, before the pause.
    browser_->Stop();
    // A page cut short by a stop is not done (a resumed run reads it again), and a stopped
    // crawl begins nothing more.
    if (Stopped()) {
        EndRun();
        return;
    }
    if (out_) events_->TargetFinished({targetIndex_, out_->Size(), navigations_, pagesArrived_});
    Advance(true);
}

bool Site2Crawl::TotalScan(const QStringList& pieces) {
    const AnnouncedTotal announced = ScanAnnouncedTotal(pieces, [this] { return Stopped(); });
    if (announced.sawMarker) sawTotalPiece_ = true;
    badTotal_.reset();
    if (!announced.found) return false;
    if (!announced.isCount) {
        // As the page has it, its quotes unescaped.
        badTotal_ = QString(announced.text).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        return false;
    }
    targetTotal_ = announced.total;
    if (targetTotal_ > 0) ExtractPage(pieces);
    return true;
}

void Site2Crawl::ExtractPage(const QStringList& pieces) {
    RecordWriter writer(*this);
    ExtractSite2Records(pieces, Site2Profile::Origin(settings_), writer);
}

void Site2Crawl::Advance(bool pause) {
    if (targetIndex_ + 1 < targets_.size()) {
        OpenCrawlTarget(targetIndex_ + 1, pause);
        return;
    }
    EndRun();
}

// The last page read, as a debug aid (a page is read before any of its records is written,
// so it is always copy 1). A copy that cannot be written is no reason to stop.
void Site2Crawl::SaveLastPage() {
    if (!unsavedPage_) return;
    if (!debugDir_.isEmpty()) SaveDebugCopy(debugDir_ + QStringLiteral("/log1.dat"), *unsavedPage_);
    unsavedPage_.reset();
}

void Site2Crawl::EndRun() {
    SaveLastPage();
    CrawlSummary summary;
    summary.recordsWritten = recordsWritten_;
    summary.pagesTried = navigations_;
    summary.pagesArrived = pagesArrived_;
    summary.gaps = gaps_;
    summary.failuresInARow = failuresInARow_;
    summary.writeError = writeError_;
    CrawlEvents* events = events_;
    MarkEnded();
    // The page is left for a blank one: nothing of it runs on after the crawl.
    browser_->Stop();
    events->Finished(summary);
}

}  // namespace orvel
