#include "run/run_controller.h"

#include <QFile>
#include <QFileInfo>

#include "area/area_database.h"
#include "common/app_paths.h"
#include "run/run_texts.h"
#include "run/run_view.h"
#include "run/time_left.h"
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

QString RunController::SettingsProblem(int site) const {
    const QString missingKey = MissingOriginKey(site);
    if (!missingKey.isEmpty()) return texts::MissingOrigin(missingKey, settings_.file);
    if (site == 1 && !settings_.caFile.isEmpty()) {
        // Downloads would quietly trust the system's CAs alone and fail on every page.
        QFile ca(settings_.caFile);
        if (!ca.open(QIODevice::ReadOnly))
            return texts::CaFileUnreadable(
                QStringLiteral("%1 (%2)").arg(settings_.caFile, ca.errorString()));
    }
    return {};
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
    const QString problem = SettingsProblem(site);
    if (!problem.isEmpty()) {
        view_->ShowInfo(problem, texts::kTitleSettingsError);
        return;
    }
    QString chosen;
    if (!view_->AskOutputPath(ProposedFileName(site, selection), &chosen)) return;
    const QString path = WithCsvExtension(chosen);
    const std::optional<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(path), nullptr);
    if (journal && journal->SameRun(site, selection)) {
        // Nothing is deleted before the user has said how to go on.
        switch (view_->AskYesNoCancel(texts::kResumeQuestion, texts::kTitleResume)) {
            case RunView::Answer::Cancel:
                return;
            case RunView::Answer::Yes: {
                QString error;
                if (!ResumeRun(path, &error)) view_->ShowInfo(error, texts::kTitleError);
                return;
            }
            case RunView::Answer::No:
                break;
        }
    }
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        view_->ShowInfo(texts::kFileInUse, texts::kTitleError);
        return;
    }
    // Starting again: the report and the journal of an earlier run of this file go too.
    QFile::remove(GapReport::PathFor(path));
    QFile::remove(RunJournal::PathFor(path));
    QString error;
    if (!StartRun(site, selection, path, &error)) view_->ShowInfo(error, texts::kTitleError);
}

bool RunController::StartRun(int site, const SelectionSnapshot& selection,
                             const QString& outputPath, QString* error) {
    return Begin(site, selection, outputPath, nullptr, error);
}

bool RunController::ResumeRun(const QString& outputPath, QString* error) {
    const std::optional<RunJournal> journal =
        RunJournal::Load(RunJournal::PathFor(outputPath), error);
    if (!journal) return false;
    return Begin(journal->site, journal->selection, outputPath, &*journal, error);
}

bool RunController::Begin(int site, const SelectionSnapshot& selection, const QString& outputPath,
                          const RunJournal* from, QString* error) {
    const auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (running_) return refuse(QStringLiteral("a run is already in progress"));
    if (selection.checked.isEmpty()) return refuse(texts::kNoAreaChosen);
    const QString problem = SettingsProblem(site);
    if (!problem.isEmpty()) return refuse(problem);
    CrawlPlan plan;
    try {
        plan = BuildCrawlPlan(*db_, selection, site == 1 ? 1 : 2);
    } catch (const DatabaseError& e) {
        return refuse(texts::RunFailed(e.message));
    }
    std::optional<OutputEncoding> encoding = encoding_;
    if (from) {
        // A resumed file goes on in the encoding it was begun in.
        encoding = OutputEncodingFromName(from->encoding);
        if (!encoding) return refuse(texts::ResumeJournalDamaged(RunJournal::PathFor(outputPath)));
        if (plan != from->plan) return refuse(texts::kResumePlanChanged);
        // A file edited or damaged since: going on would not give the run's bytes.
        if (from->targetsDone > 0 && QFileInfo(outputPath).size() < from->outputBytes)
            return refuse(texts::ResumeOutputShort(outputPath));
        const QString report = GapReport::PathFor(outputPath);
        if (from->reportBytes > 0 && QFileInfo(report).size() < from->reportBytes)
            return refuse(texts::ResumeOutputShort(report));
    }
    // A worker that has sent its last signal may still be returning; never overlap.
    if (finishingWorker_) finishingWorker_->wait();

    site_ = site == 1 ? 1 : 2;
    plan_ = plan;
    runEncoding_ = *encoding;
    outputPath_ = outputPath;
    failureReason_.clear();
    summary_ = {};
    runResult_ = rrNone;
    currentTarget_ = 0;
    lastFailure_.clear();
    if (from) {
        journal_ = *from;
    } else {
        journal_ = RunJournal();
        journal_.site = site_;
        journal_.selection = selection;
        journal_.plan = plan_;
        journal_.encoding = OutputEncodingName(runEncoding_);
    }
    journalPath_ = RunJournal::PathFor(outputPath);
    recordsWritten_ = journal_.recordsWritten;
    gaps_ = journal_.gaps;
    pagesTriedBefore_ = journal_.pagesTried;
    pagesArrivedBefore_ = journal_.pagesArrived;
    running_ = true;
    const int first = journal_.targetsDone;
    view_->RunStarted();
    view_->StatusChanged(texts::kFetching);
    firstTarget_ = first;
    runTimer_.start();
    view_->ProgressChanged(first > 0 ? plan_.targets.at(first - 1).progress : 0,
                           plan_.progressMaximum, -1);

    if (!from) {
        gapReport_.Begin(outputPath_, runEncoding_);
    } else if (!gapReport_.Continue(outputPath_, journal_.reportBytes, runEncoding_)) {
        failureReason_ = gapReport_.Error();
        FinishRun(rrOutputFailed);
        return true;
    }
    QString journalError;
    if (!journal_.Save(journalPath_, &journalError)) {
        failureReason_ = journalError;
        FinishRun(rrOutputFailed);
        return true;
    }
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
    job.encoding = runEncoding_;
    job.scratchPath = UniqueScratchPath(dbDir_);
    job.firstTarget = journal_.targetsDone;
    job.outputBytes = journal_.outputBytes;
    Site1Worker* worker = makeWorker_(job);
    worker->setParent(this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &Site1Worker::TargetStarted, this, [this](int i) { TargetStarted(i); });
    connect(worker, &Site1Worker::TargetFinished, this,
            [this](const TargetDone& done) { TargetFinished(done); });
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
    if (journal_.targetsDone > 0) {
        if (!csvOut_.Continue(outputPath_, journal_.outputBytes, &failureReason_, runEncoding_)) {
            FinishRun(rrOutputFailed);
            return;
        }
    } else {
        if (!csvOut_.Create(outputPath_, &failureReason_, runEncoding_)) {
            FinishRun(rrOutputFailed);
            return;
        }
        if (!csvOut_.WriteCsvLine(kSite2Header)) {
            failureReason_ = csvOut_.Error();
            FinishRun(rrWriteFailed);
            return;
        }
    }
    if (!crawl_) {
        FinishRun(runResult_);
        return;
    }
    crawl_->Start(
        settings_, plan_.targets, &csvOut_, dbDir_, this, [this] { return runResult_ != rrNone; },
        journal_.targetsDone);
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
    currentTarget_ = index;
    // Site 1 waits for the landing page and the list at least; site 2 between its pages.
    const int pauses =
        site_ == 1 ? settings_.landingPauseMs + settings_.listPauseMs : settings_.targetPauseMs;
    view_->ProgressChanged(plan_.targets.at(index).progress, plan_.progressMaximum,
                           EstimateSecondsLeft(runTimer_.elapsed(), index - firstTarget_,
                                               int(plan_.targets.size()) - index, pauses));
}

void RunController::TargetFinished(const TargetDone& done) {
    if (!running_) return;
    // The crawl's lines of this target are on the disk, and so are its gaps (told before).
    journal_.targetsDone = done.index + 1;
    journal_.outputBytes = done.outputBytes;
    journal_.reportBytes = gapReport_.Size();
    journal_.recordsWritten = recordsWritten_;
    journal_.gaps = gaps_;
    journal_.pagesTried = pagesTriedBefore_ + done.pagesTried;
    journal_.pagesArrived = pagesArrivedBefore_ + done.pagesArrived;
    SaveJournal();
}

void RunController::SaveJournal() {
    QString error;
    if (!journal_.Save(journalPath_, &error)) StopCrawl(rrWriteFailed, error);
}

void RunController::PageDone(const PageResult& page) {
    if (!running_ || !page.IsGap()) return;
    ++gaps_;
    lastFailure_ = page.reason;
    Gap gap;
    if (currentTarget_ < plan_.targets.size()) gap.area = plan_.targets.at(currentTarget_).label;
    gap.kind = page.kind;
    gap.url = page.url;
    gap.reason = page.reason;
    view_->GapFound(gap);
    if (!gapReport_.Add(gap.area, gap.kind, gap.url, gap.reason))
        StopCrawl(rrWriteFailed, gapReport_.Error());
}

void RunController::StopCrawl(RunResult result, const QString& reason) {
    if (runResult_ != rrNone) return;  // already stopping
    runResult_ = result;
    failureReason_ = reason;
    if (site_ == 1 && worker_) worker_->RequestStop();
    // The site-2 crawl sees the result at its next step.
}

void RunController::StatusChanged(const QString& text) {
    if (running_) view_->StatusChanged(text);
}

void RunController::Finished(const CrawlSummary& summary) {
    if (site_ == 1) worker_ = nullptr;
    if (!running_) return;
    // The counts of the whole run, the part before a resume included.
    summary_ = summary;
    summary_.recordsWritten = recordsWritten_;
    summary_.pagesTried += pagesTriedBefore_;
    summary_.pagesArrived += pagesArrivedBefore_;
    summary_.gaps = gaps_;
    FinishRun(runResult_ != rrNone ? runResult_ : ResultOf(summary));
}

RunResult RunController::ResultOf(const CrawlSummary& summary) const {
    if (!summary.outputError.isEmpty()) return rrOutputFailed;
    if (!summary.writeError.isEmpty()) return rrWriteFailed;
    if (!summary.error.isEmpty()) return rrFailed;
    if (summary.NothingArrived()) return rrSiteUnreachable;
    if (summary.failuresInARow > 0) return rrSiteStoppedAnswering;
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
    gapReport_.Close();
    // Kept for a resume unless every target is done (or nothing was begun at all).
    if (journal_.targetsDone == plan_.targets.size() ||
        (code == rrOutputFailed && journal_.targetsDone == 0))
        QFile::remove(journalPath_);

    RunSummary summary;
    summary.outputPath = outputPath_;
    summary.recordsWritten = recordsWritten_;
    summary.gaps = gaps_;
    if (gapReport_.Created()) summary.reportPath = gapReport_.Path();
    summary.failuresInARow = summary_.failuresInARow;
    summary.lastFailure = lastFailure_;
    if (!failureReason_.isEmpty())
        summary.reason = failureReason_;
    else if (!summary_.outputError.isEmpty())
        summary.reason = summary_.outputError;
    else if (!summary_.writeError.isEmpty())
        summary.reason = summary_.writeError;
    else
        summary.reason = summary_.error;
    view_->RunFinished(code, summary);
}

}  // namespace orvel
