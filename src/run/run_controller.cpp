#include "run/run_controller.h"

#include <QFile>
#include <QFileInfo>

#include "area/area_database.h"
#include "common/app_paths.h"
#include "run/run_texts.h"
#include "run/run_view.h"
#include "site1/worker_thread.h"
#include "site2/browser.h"
#include "site2/site2_crawl.h"

namespace orvel {

using enum RunResult;

RunController::RunController(RunView* view, AreaDatabase* db, Browser* browser, QObject* parent)
    : QObject(parent),
      view_(view),
      db_(db),
      browser_(browser),
      dbDir_(DbDir()),
      makeWorker_([](const Site1Job& job) { return new TMyThread(job); }) {
    if (browser_) crawl_ = std::make_unique<Site2Crawl>(browser_);
}

RunController::~RunController() {
    // The worker never waits for this thread, so waiting for it here cannot deadlock. What it
    // still sends is dropped with this object.
    if (finishingWorker_) {
        finishingWorker_->RequestStop();
        finishingWorker_->wait();
    }
    if (crawl_) crawl_->MarkEnded();
}

QString RunController::MissingOriginKey(int site) const {
    if (site == 1 && settings_.site1Origin.isEmpty()) return QStringLiteral("Site1Origin");
    if (site != 1 && settings_.site2Origin.isEmpty()) return QStringLiteral("Site2Origin");
    return {};
}

QString RunController::ProposedFileName(int site, const SelectionSnapshot& selection) {
    const QString siteWord =
        site == 1 ? QStringLiteral("オルベル") : QStringLiteral("ウサギマーク");
    const QString prefix =
        selection.areaIndex > 0 ? selection.areaText + QLatin1Char('_') : QString();
    return prefix + siteWord + QStringLiteral("事業所一覧.csv");
}

QString RunController::WithCsvExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    if (extension.compare(QLatin1String(".CSV"), Qt::CaseInsensitive) != 0)
        return path + QStringLiteral(".csv");
    return path;
}

void RunController::StartRunFromWindow(int site, const SelectionSnapshot& selection) {
    if (running_) return;
    if (selection.checked.isEmpty()) {
        view_->ShowInfo(texts::kNoAreaChosen, texts::kTitleInputError);
        return;
    }
    const QString missingKey = MissingOriginKey(site);
    if (!missingKey.isEmpty()) {
        view_->ShowInfo(texts::MissingOrigin(missingKey, settings_.file),
                        texts::kTitleSettingsError);
        return;
    }
    QString chosen;
    if (!view_->AskOutputPath(ProposedFileName(site, selection), &chosen)) return;
    const QString path = WithCsvExtension(chosen);
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        view_->ShowInfo(texts::kFileInUse, texts::kTitleError);
        return;
    }
    QString error;
    if (!StartRun(site, selection, path, &error)) view_->ShowInfo(error, texts::kTitleError);
}

bool RunController::StartRun(int site, const SelectionSnapshot& selection,
                             const QString& outputPath, QString* error) {
    if (running_) {
        if (error) *error = QStringLiteral("a run is already in progress");
        return false;
    }
    if (selection.checked.isEmpty()) {
        if (error) *error = texts::kNoAreaChosen;
        return false;
    }
    const QString missingKey = MissingOriginKey(site);
    if (!missingKey.isEmpty()) {
        if (error) *error = texts::MissingOrigin(missingKey, settings_.file);
        return false;
    }
    site_ = site == 1 ? 1 : 2;
    try {
        plan_ = BuildCrawlPlan(*db_, selection, site_);
    } catch (const DatabaseError& e) {
        if (error) *error = texts::RunFailed(e.message);
        return false;
    }
    // A worker that has sent its last signal may still be returning; never overlap.
    if (finishingWorker_) finishingWorker_->wait();

    outputPath_ = outputPath;
    failureReason_.clear();
    summary_ = {};
    runResult_ = rrNone;
    recordsWritten_ = 0;
    running_ = true;
    view_->RunStarted();
    view_->StatusChanged(texts::kFetching);
    view_->ProgressChanged(0, plan_.progressMaximum);

    if (site_ == 1)
        BeginSite1();
    else
        BeginSite2();
    return true;
}

void RunController::BeginSite1() {
    Site1Job job;
    job.settings = settings_;
    job.targets = plan_.targets;
    job.outputPath = outputPath_;
    job.encoding = encoding_;
    job.scratchPath = UniqueScratchPath(dbDir_);
    Site1Worker* worker = makeWorker_(job);
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &Site1Worker::TargetStarted, this, [this](int i) { TargetStarted(i); });
    connect(worker, &Site1Worker::StatusChanged, this,
            [this](const QString& text) { StatusChanged(text); });
    connect(worker, &Site1Worker::RecordWritten, this, [this] { RecordWritten(); });
    connect(worker, &Site1Worker::PageDone, this,
            [this](const PageResult& page) { PageDone(page); });
    connect(worker, &Site1Worker::CrawlFinished, this,
            [this](const CrawlSummary& summary) { Finished(summary); });
    worker_ = worker;
    finishingWorker_ = worker;
    worker->start();
}

void RunController::BeginSite2() {
    if (!csvOut_.Create(outputPath_, &failureReason_, encoding_)) {
        FinishRun(rrOutputFailed);
        return;
    }
    csvOut_.WriteCsvLine(kSite2Header);
    if (!crawl_) {
        FinishRun(runResult_);
        return;
    }
    crawl_->Start(settings_, plan_.targets, &csvOut_, dbDir_, this,
                  [this] { return runResult_ != rrNone; });
}

void RunController::CancelClick() {
    if (!running_) return;
    if (site_ == 1) {
        if (!worker_) return;  // its last signal is on its way
        if (runResult_ != rrNone) {
            if (runResult_ == rrCloseRequested) {
                worker_->RequestStop();
                runResult_ = rrCloseStopping;
            }
            // Otherwise the worker is already stopping: the window stays as it is until its
            // crawl has finished, so no second worker can start beside it.
            return;
        }
        if (!view_->AskYesNo(texts::kConfirmCancel, texts::kTitleConfirmEnd, false)) return;
        if (!worker_) return;  // it ended while the question was open
        runResult_ = rrCancelled;
        worker_->RequestStop();
        return;
    }
    if (!view_->AskYesNo(texts::kConfirmCancel, texts::kTitleConfirmEnd, false)) return;
    if (!running_) return;  // the crawl ended while the question was open
    if (runResult_ != rrCancelled) {
        runResult_ = rrCancelled;
        return;
    }
    if (browser_) browser_->Stop();
    FinishRun(rrCancelled);
}

void RunController::CloseRequested() {
    if (!running_) return;
    runResult_ = runResult_ == rrCloseRequested ? rrCloseStopping : rrCloseRequested;
    CancelClick();
}

void RunController::TargetStarted(int index) {
    if (!running_ || index < 0 || index >= plan_.targets.size()) return;
    view_->ProgressChanged(plan_.targets.at(index).progress, plan_.progressMaximum);
}

void RunController::StatusChanged(const QString& text) {
    if (running_) view_->StatusChanged(text);
}

void RunController::Finished(const CrawlSummary& summary) {
    if (site_ == 1) worker_ = nullptr;
    if (!running_) return;
    summary_ = summary;
    FinishRun(runResult_ != rrNone ? runResult_ : ResultOf(summary));
}

RunResult RunController::ResultOf(const CrawlSummary& summary) const {
    if (!summary.outputError.isEmpty()) return rrOutputFailed;
    if (!summary.error.isEmpty()) return rrFailed;
    if (summary.NothingArrived()) return rrSiteUnreachable;
    // Site 2 reports an empty run as a normal end; its view tells "nothing found" after the
    // question sound.
    if (site_ == 1 && summary.recordsWritten == 0) return rrNoData;
    return rrNone;
}

void RunController::FinishRun(RunResult code) {
    // A run ends exactly once, whatever late event asks again.
    if (!running_) return;
    running_ = false;
    runResult_ = code;
    if (crawl_) crawl_->MarkEnded();
    if (csvOut_.IsOpen()) csvOut_.Close();

    RunSummary summary;
    summary.outputPath = outputPath_;
    summary.recordsWritten = recordsWritten_;
    summary.pagesTried = summary_.pagesTried;
    summary.pagesArrived = summary_.pagesArrived;
    if (!summary_.outputError.isEmpty())
        summary.reason = summary_.outputError;
    else if (!summary_.error.isEmpty())
        summary.reason = summary_.error;
    else
        summary.reason = failureReason_;
    view_->RunFinished(code, summary);
}

}  // namespace orvel
