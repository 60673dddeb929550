#include "run/run_controller.h"

#include <QFile>
#include <QFileInfo>

#include "area/area_database.h"
#include "area/crawl_targets.h"
#include "common/app_paths.h"
#include "run/run_texts.h"
#include "run/run_view.h"
#include "run/worker_launcher.h"
#include "site2/browser.h"
#include "site2/site2_crawl.h"

namespace orvel {

RunController::RunController(RunView* view, AreaDatabase* db, Browser* browser, QObject* parent)
    : QObject(parent),
      view_(view),
      db_(db),
      browser_(browser),
      dbDir_(DbDir()),
      launchWorker_(LaunchSite1Worker) {
    if (browser_) crawl_ = std::make_unique<Site2Crawl>(browser_, this);
}

RunController::~RunController() {
    if (worker_) {
        // Only if the owner goes away mid-run; the worker stops at its next check.
        RequestWorkerStop(worker_);
    } else if (finishingWorker_) {
        // It has sent its final notification and only returns; let it finish before exit.
        finishingWorker_->wait();
    }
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
        view_->ShowInfo(texts::MissingOrigin(missingKey), texts::kTitleSettingsError);
        return;
    }
    QString chosen;
    if (!view_->AskOutputPath(ProposedFileName(site, selection), &chosen)) return;
    const QString path = WithCsvExtension(chosen);
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        view_->ShowInfo(texts::kFileInUse, texts::kTitleError);
        return;
    }
    StartRun(site, selection, path, nullptr);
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
        if (error) *error = texts::MissingOrigin(missingKey);
        return false;
    }
    // A worker that has sent its final notification may still be returning; never overlap.
    if (finishingWorker_) finishingWorker_->wait();

    site_ = site == 1 ? 1 : 2;
    selection_ = selection;
    outputPath_ = outputPath;
    failureReason_.clear();
    runResult_ = rrNone;
    recordsWritten_ = 0;
    running_ = true;
    view_->SetRunning(true);
    view_->SetStatus(texts::kFetching);

    if (site_ == 1)
        BeginSite1();
    else
        BeginSite2();
    return true;
}

void RunController::BeginSite1() {
    shared_ = std::make_unique<Site1Shared>();
    Site1Job job;
    job.settings = settings_;
    job.selection = selection_;
    job.outputPath = outputPath_;
    job.scratchPath = UniqueScratchPath(dbDir_);
    worker_ = launchWorker_(job, this, this, shared_.get());
    finishingWorker_ = worker_;
}

void RunController::BeginSite2() {
    if (!csvOut_.Create(outputPath_, &failureReason_)) {
        FinishRun(rrOutputFailed);
        return;
    }
    csvOut_.WriteCsvLine(kSite2Header);
    QStringList targets;
    try {
        targets = BuildTargetList(*db_, selection_);
    } catch (const DatabaseError& e) {
        failureReason_ = e.message;
        FinishRun(rrFailed);
        return;
    }
    view_->ResetProgress(static_cast<int>(targets.size()));
    runFlag_ = 1;
    if (!crawl_) {
        FinishRun(runResult_);
        return;
    }
    crawl_->Start(settings_, targets, &csvOut_, dbDir_);
}

void RunController::CancelClick() {
    if (!running_) return;
    if (site_ == 1) {
        if (!worker_) return;  // the final notification is on its way
        if (runResult_ != rrNone) {
            if (runResult_ == rrCloseRequested) {
                RequestWorkerStop(worker_);
                runResult_ = rrCloseStopping;
            }
            // Otherwise the worker is already stopping: the window stays as it is until its
            // final notification, so no second worker can start beside it.
            return;
        }
        if (!view_->AskYesNo(texts::kConfirmCancel, texts::kTitleConfirmEnd, false)) return;
        if (!worker_) return;  // it ended while the question was open
        runResult_ = rrCancelled;
        RequestWorkerStop(worker_);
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

void RunController::ResetProgress(int areaCount) {
    view_->ResetProgress(areaCount);
}

QStringList RunController::LookupCities(const QString& areaKey) {
    try {
        return orvel::LookupCities(*db_, selection_, areaKey);
    } catch (const DatabaseError&) {
        // The area is skipped; the run goes on with the next one.
        return {};
    }
}

void RunController::StepProgress() {
    view_->StepProgress();
}

void RunController::ShowCrawlStatus(const QString& text) {
    view_->SetStatus(text);
}

void RunController::ShowStatus(const QString& text) {
    view_->SetStatus(text);
}

void RunController::FinalNotification() {
    worker_ = nullptr;
    if (!running_ || !shared_) return;
    const int written = shared_->recordsWritten.load();
    recordsWritten_ = written == 1 ? 1 : 0;
    if (runResult_ != rrNone) {
        FinishRun(runResult_);
    } else if (!shared_->outputError.isEmpty()) {
        failureReason_ = shared_->outputError;
        runResult_ = rrOutputFailed;
        FinishRun(rrOutputFailed);
    } else if (!shared_->crawlError.isEmpty()) {
        // The lines written before the error stay; the user learns why the run stopped short.
        failureReason_ = shared_->crawlError;
        runResult_ = rrFailed;
        FinishRun(rrFailed);
    } else if (written == rrSiteUnreachable) {
        runResult_ = rrSiteUnreachable;
        FinishRun(rrSiteUnreachable);
    } else if (written == 0) {
        runResult_ = rrNoData;
        FinishRun(rrNoData);
    } else {
        FinishRun(rrNone);
    }
}

void RunController::FinishRun(int code) {
    // A run ends exactly once, whatever late event asks again.
    if (!running_) return;
    running_ = false;
    if (crawl_) crawl_->MarkEnded();

    view_->RestoreCursor();
    if (site_ == 2 && csvOut_.IsOpen()) csvOut_.Close();

    switch (code) {
        case rrNone:
            view_->PlayQuestionSound();
            if (recordsWritten_ == 1) {
                view_->FlashWindow();
                if (view_->AskYesNo(texts::kDoneOpenFile, texts::kTitleDone, true)) {
                    if (QFileInfo::exists(outputPath_))
                        view_->OpenFile(outputPath_);
                    else
                        view_->ShowInfo(texts::kFileNotFound, texts::kTitleError);
                }
            } else {
                view_->ShowInfo(texts::kNothingFound, texts::kTitleSearchEnd);
            }
            break;
        case rrNoData:
            view_->ShowInfo(texts::kNothingFound, texts::kTitleSearchEnd);
            break;
        case rrCloseRequested:
        case rrCloseStopping:
            view_->SetCancelEnabled(false);
            view_->SaveSettings();
            view_->RunEnded(code, recordsWritten_ == 1);
            view_->QuitApplication();
            return;
        case rrSiteUnreachable:
            view_->ShowInfo(texts::kSiteUnreachable, texts::kTitleError);
            break;
        case rrOutputFailed:
            view_->ShowInfo(texts::OutputFailed(failureReason_), texts::kTitleError);
            break;
        case rrFailed:
            view_->ShowInfo(texts::RunFailed(failureReason_), texts::kTitleError);
            break;
        default:
            break;
    }
    view_->SetRunning(false);
    view_->RunEnded(code, recordsWritten_ == 1);
}

}  // namespace orvel
