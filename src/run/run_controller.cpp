// One run from its start to its end: checks, files, plan, crawl events, register and workbook.
// Just over 500 lines, kept in one file so that a run's order of steps reads top to bottom.
#include "run/run_controller.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "area/area_database.h"
#include "area/area_index.h"
#include "common/app_paths.h"
#include "register/recorded_detail_reader.h"
#include "run/run_files.h"
#include "run/run_texts.h"
#include "run/run_view.h"
#include "run/time_left.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

// The areas of a run as the register lists them: "東京都: 千代田区、中央区", "東京都、大阪府".
QString AreasText(const AreaSelection& selection) {
    QStringList names;
    for (const AreaSelection::Area& area : selection.areas) names << area.name;
    const QString list = names.join(QStringLiteral("、"));
    return selection.PrefectureMode() ? list
                                      : selection.prefectureName + QStringLiteral(": ") + list;
}

// How a run ended, in the register's words.
QString OutcomeText(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Done:
            return QStringLiteral("完了");
        case RunOutcome::NothingFound:
            return QStringLiteral("該当なし");
        case RunOutcome::Cancelled:
            return QStringLiteral("キャンセル");
        case RunOutcome::SiteUnreachable:
            return QStringLiteral("接続できず");
        case RunOutcome::SiteStoppedAnswering:
            return QStringLiteral("応答停止");
        case RunOutcome::OutputFailed:
        case RunOutcome::WriteFailed:
            return QStringLiteral("書き込みエラー");
        case RunOutcome::Failed:
            break;
    }
    return QStringLiteral("エラー");
}

}  // namespace

RunController::RunController(RunView* view, AreaDatabase* db, QList<const SiteProfile*> profiles,
                             QObject* parent)
    : QObject(parent), view_(view), db_(db), profiles_(std::move(profiles)) {}

RunController::~RunController() = default;

const SiteProfile* RunController::ProfileOf(Site site) const {
    for (const SiteProfile* profile : profiles_)
        if (profile->Id() == site) return profile;
    return nullptr;
}

Result<void> RunController::CheckSettings(Site site) const {
    const SiteProfile* profile = ProfileOf(site);
    if (!profile) return Error{texts::SiteNotAvailable(SiteName(site))};
    return profile->CheckSettings(settings_);
}

QStringList RunController::OwnFilesOfRun(const QString& registerPath) const {
    QStringList own = OwnFiles(ProgramPaths());
    if (!settings_.file.isEmpty()) own << settings_.file;
    if (!registerPath.isEmpty()) own << registerPath;
    return own;
}

Result<OutputProbe> RunController::Probe(const QString& outputPath) const {
    Result<OutputProbe> probe = ProbeOutput(outputPath, OwnFilesOfRun(registerPath_));
    // A journal whose areas the reference data no longer knows is no run to go on with.
    if (probe && probe->journal && !CompleteCodes(*db_, &probe->journal->selection))
        probe->journal.reset();
    return probe;
}

Result<void> RunController::Start(const RunRequest& request) {
    return Begin(request, nullptr);
}

Result<void> RunController::Resume(const QString& outputPath, bool workbook) {
    Result<RunJournal> journal = RunJournal::Load(RunJournal::PathFor(outputPath));
    if (!journal) return Error{journal.ErrorText()};
    if (Result<void> codes = CompleteCodes(*db_, &journal->selection); !codes)
        return Error{texts::ResumeRefused(codes.ErrorText())};
    // A resumed file goes on in the encoding it was begun in.
    return Begin({journal->site, journal->selection, outputPath, journal->encoding,
                  journal->refresh, workbook},
                 &*journal);
}

Result<void> RunController::Begin(const RunRequest& request, const RunJournal* from) {
    if (running_) return Error{texts::kAlreadyRunning};
    if (request.selection.areas.isEmpty()) return Error{texts::kNoAreaChosen, ErrorKind::BadInput};
    const SiteProfile* profile = ProfileOf(request.site);
    if (Result<void> settings = CheckSettings(request.site); !settings) return settings;
    const Result<CrawlPlan> plan = profile->BuildPlan(*db_, request.selection);
    if (!plan) return Error{texts::RunFailed(plan.ErrorText())};
    const QString& outputPath = request.outputPath;
    if (from && *plan != from->plan) return Error{texts::kResumePlanChanged};
    // The register a resumed run goes on recording in is its own too.
    const QString registerPath =
        from && !from->registerPath.isEmpty() ? from->registerPath : registerPath_;
    if (Result<void> mine = CheckNotOwnFile(outputPath, OwnFilesOfRun(registerPath)); !mine)
        return mine;
    // A link, a FIFO or the like where a file of the run goes: an output that cannot be
    // written, told as the run's end below, before anything is opened.
    const Result<void> kinds = CheckRunFileKinds(outputPath);
    if (kinds) {
        // Held for the run's life: another run on this output is refused before it touches a
        // file of this one. An output that cannot even be opened is told as the run's end.
        if (Result<void> locked = outputLock_.Take(outputPath);
            !locked && locked.Kind() == ErrorKind::BadInput)
            return Error{texts::FileInUse(outputPath)};
        // A file edited or damaged since: going on would not give the run's bytes.
        if (from) {
            if (Result<void> proved =
                    ProveJournalFiles(*from, outputPath, profile->Layout().header);
                !proved) {
                outputLock_.Release();
                return Error{texts::ResumeRefused(proved.ErrorText())};
            }
        }
        // Nothing can stop the start any more: an earlier run's files of this output go.
        if (!from) {
            if (Result<void> cleared = PrepareFresh(outputPath); !cleared) {
                outputLock_.Release();
                return cleared;
            }
        }
    }

    profile_ = profile;
    plan_ = *plan;
    encoding_ = request.encoding;
    outputPath_ = outputPath;
    workbook_ = request.workbook;
    failureReason_.clear();
    lastFailure_.clear();
    lastStatus_ = {};
    summary_ = {};
    stopReason_.reset();
    ending_.reset();
    currentTarget_ = 0;
    inTarget_ = false;
    if (from) {
        journal_ = *from;
    } else {
        journal_ = RunJournal();
        journal_.site = request.site;
        journal_.selection = request.selection;
        journal_.plan = plan_;
        journal_.encoding = encoding_;
        journal_.refresh = request.refresh;
    }
    recordsWritten_ = journal_.recordsWritten;
    gaps_ = journal_.gaps;
    detailsReused_ = journal_.detailsReused;
    pagesTriedBefore_ = journal_.pagesTried;
    pagesArrivedBefore_ = journal_.pagesArrived;
    firstTarget_ = journal_.targetsDone;
    running_ = true;
    view_->RunStarted();
    runTimer_.start();
    view_->ProgressChanged({firstTarget_ > 0 ? plan_.targets.at(firstTarget_ - 1).progress : 0,
                            plan_.progressMaximum, -1});

    journalBegun_ = false;
    if (!kinds) {
        failureReason_ = kinds.ErrorText();
        FinishRun(RunOutcome::OutputFailed);
        return {};
    }
    if (!from) {
        gapReport_.Begin(outputPath_, encoding_);
    } else if (Result<void> continued =
                   gapReport_.Continue(outputPath_, journal_.reportBytes, encoding_);
               !continued) {
        failureReason_ = continued.ErrorText();
        FinishRun(RunOutcome::OutputFailed);
        return {};
    }
    BeginRegister(request.selection, from);
    CheckRefresh();
    if (Result<void> begun = journalWriter_.Begin(outputPath_, journal_); !begun) {
        failureReason_ = begun.ErrorText();
        FinishRun(RunOutcome::OutputFailed);
        return {};
    }
    journalBegun_ = true;
    StartCrawl();
    return {};
}

void RunController::BeginRegister(const AreaSelection& selection, const RunJournal* from) {
    register_.reset();
    // The run is recorded where it began.
    const QString path = from && !from->registerPath.isEmpty() ? from->registerPath : registerPath_;
    if (path.isEmpty()) return;
    register_.emplace();
    register_->SetStopCheck([this] { return stopReason_.has_value(); });
    InRegister([&] {
        if (from)
            register_->Continue(path, from->registerRun, profile_->Id(), from->targetsDone,
                                outputPath_, from->changeReportBytes, encoding_);
        else
            register_->Begin(
                path,
                {profile_->Id(), AreasText(selection), int(plan_.targets.size()), outputPath_},
                encoding_);
    });
    journal_.registerRun = register_->RunId();
    journal_.registerPath = path;
    journal_.changeReportBytes = register_->ReportBytes();
}

void RunController::CheckRefresh() {
    refreshProblem_.clear();
    if (!Refreshing()) return;
    if (!register_) {
        refreshProblem_ = texts::kNoRegister;
    } else if (Result<void> served = register_->CanServeRecordedDetails(profile_->Id()); !served) {
        refreshProblem_ = served.ErrorText();
    }
    if (!refreshProblem_.isEmpty()) view_->RefreshUnavailable(refreshProblem_);
}

void RunController::StartCrawl() {
    switch (BeginRunOutput(output_, outputPath_, profile_->Layout().header, encoding_,
                           journal_.targetsDone > 0 ? journal_.outputBytes : 0, &failureReason_)) {
        case OutputFailure::None:
            break;
        case OutputFailure::Open:
            FinishRun(RunOutcome::OutputFailed);
            return;
        case OutputFailure::Write:
            FinishRun(RunOutcome::WriteFailed);
            return;
    }
    // The crawl before, if it is still returning from its last event, goes now.
    retiredCrawl_ = std::move(crawl_);
    crawl_ = profile_->MakeCrawl();
    if (!crawl_) {
        Finished(CrawlSummary{});
        return;
    }
    CrawlJob job;
    job.settings = settings_;
    job.targets = plan_.targets;
    job.firstTarget = journal_.targetsDone;
    job.output = &output_;
    job.workDir = workDir_;
    if (Refreshing() && register_ && refreshProblem_.isEmpty()) {
        job.openRecordedDetails = [path = register_->RegisterPath()] {
            return std::unique_ptr<RecordedDetails>(new RecordedDetailReader(path));
        };
    }
    crawl_->Start(job, this);
}

void RunController::Stop(StopReason reason) {
    if (!running_) return;
    if (reason == StopReason::Cancel && stopReason_ == StopReason::Cancel) {
        // Asked twice: a crawl that can end at once does.
        if (Held([this, reason] { Stop(reason); })) return;
        if (crawl_ && crawl_->CanAbandon()) {
            crawl_->Abandon();
            FinishRun(ending_.value_or(RunOutcome::Cancelled));
        }
        return;
    }
    stopReason_ = reason;
    // The first failure stands: a write that failed is not hidden by the cancel after it.
    if (!ending_) ending_ = RunOutcome::Cancelled;
    if (crawl_) crawl_->RequestStop();
}

void RunController::InRegister(const std::function<void()>& call) {
    ++inRegister_;
    {
        const auto over = qScopeGuard([this] { --inRegister_; });
        call();
    }
    if (inRegister_ > 0) return;
    while (!held_.empty()) {
        const std::function<void()> event = std::move(held_.front());
        held_.pop_front();
        event();
    }
}

bool RunController::Held(std::function<void()> event) {
    if (inRegister_ == 0) return false;
    held_.push_back(std::move(event));
    return true;
}

void RunController::Fail(const QString& reason) {
    if (!running_) return;
    StopCrawl(RunOutcome::Failed, reason);
    if (Held([this, reason] { Fail(reason); })) return;
    // No crawl yet: nothing else would ever end the run.
    if (!crawl_ || crawl_->CanAbandon()) {
        if (crawl_) crawl_->Abandon();
        FinishRun(*ending_);
    }
}

bool RunController::StopWouldAct() const {
    if (!running_) return false;
    if (!stopReason_ && !ending_) return true;
    return crawl_ && crawl_->CanAbandon();
}

void RunController::TargetStarted(int index) {
    if (Held([this, index] { TargetStarted(index); })) return;
    if (!running_ || index < 0 || index >= plan_.targets.size()) return;
    currentTarget_ = index;
    inTarget_ = true;
    gapsBeforeTarget_ = gaps_;
    view_->ProgressChanged({plan_.targets.at(index).progress, plan_.progressMaximum,
                            EstimateSecondsLeft(runTimer_.elapsed(), index - firstTarget_,
                                                int(plan_.targets.size()) - index,
                                                profile_->PausePerTargetMs(settings_))});
}

void RunController::RecordWritten(const WrittenRecord& record) {
    if (Held([this, record] { RecordWritten(record); })) return;
    ++recordsWritten_;
    if (record.detail && record.detail->fromRegister) ++detailsReused_;
    if (register_) register_->AddRecord(record);
}

void RunController::TargetFinished(const TargetDone& done) {
    if (Held([this, done] { TargetFinished(done); })) return;
    if (!running_) return;
    inTarget_ = false;
    // In the register before the journal: a target the journal counts is always recorded.
    if (register_ && done.index >= 0 && done.index < plan_.targets.size()) {
        const CrawlTarget& target = plan_.targets.at(done.index);
        const int gaps = gaps_ - gapsBeforeTarget_;
        InRegister([&] {
            register_->TargetDone(done.index, target.municipalityCode, target.label, gaps == 0,
                                  gaps);
        });
        journal_.registerRun = register_->RunId();
        journal_.changeReportBytes = register_->ReportBytes();
    }
    // The crawl's lines of this target are on the disk, and so are its gaps (told before).
    journal_.targetsDone = done.index + 1;
    journal_.outputBytes = done.outputBytes;
    journal_.reportBytes = gapReport_.Size();
    journal_.recordsWritten = recordsWritten_;
    journal_.gaps = gaps_;
    journal_.detailsReused = detailsReused_;
    journal_.pagesTried = pagesTriedBefore_ + done.pagesTried;
    journal_.pagesArrived = pagesArrivedBefore_ + done.pagesArrived;
    // The output and the report reach the disk before the line that names their sizes; the
    // crawl does not wait for that.
    if (Result<void> kept = journalWriter_.TargetDone(journal_); !kept)
        StopCrawl(RunOutcome::WriteFailed, kept.ErrorText());
}

void RunController::PageRetrying(const PageRetry& retry) {
    if (Held([this, retry] { PageRetrying(retry); })) return;
    if (!running_ || currentTarget_ >= plan_.targets.size()) return;
    const CrawlTarget& target = plan_.targets.at(currentTarget_);
    view_->RetryWaiting({target.label, retry});
    // The time left grows by the wait, whatever the targets so far took.
    view_->ProgressChanged(
        {target.progress, plan_.progressMaximum,
         EstimateSecondsLeft(runTimer_.elapsed(), currentTarget_ - firstTarget_,
                             int(plan_.targets.size()) - currentTarget_,
                             profile_->PausePerTargetMs(settings_), retry.waitMs)});
}

void RunController::PageDone(const PageResult& page) {
    if (Held([this, page] { PageDone(page); })) return;
    if (!running_) return;
    if (page.tries > 1) EndRetryWait();
    if (!page.IsGap()) return;
    ++gaps_;
    lastFailure_ = page.reason;
    Gap gap;
    if (currentTarget_ < plan_.targets.size()) gap.area = plan_.targets.at(currentTarget_).label;
    gap.kind = page.kind;
    gap.url = page.url;
    gap.reason = page.reason;
    view_->GapFound(gap);
    if (!gapReport_.Add(gap.area, gap.kind, gap.url, gap.reason))
        StopCrawl(RunOutcome::WriteFailed, gapReport_.Error());
}

void RunController::StopCrawl(RunOutcome outcome, const QString& reason) {
    if (ending_) return;  // already stopping
    ending_ = outcome;
    failureReason_ = reason;
    if (crawl_) crawl_->RequestStop();
}

void RunController::StatusChanged(const TargetStatus& status) {
    if (Held([this, status] { StatusChanged(status); })) return;
    if (!running_) return;
    lastStatus_ = status;
    view_->StatusChanged(status);
}

void RunController::EndRetryWait() {
    // The status line goes back to the target's count: as it last was, or none read yet.
    if (currentTarget_ >= plan_.targets.size()) return;
    const QString& label = plan_.targets.at(currentTarget_).label;
    view_->StatusChanged(lastStatus_.label == label ? lastStatus_ : TargetStatus{label, 0, 0});
}

void RunController::Finished(const CrawlSummary& summary) {
    if (Held([this, summary] { Finished(summary); })) return;
    if (!running_) return;
    summary_ = summary;
    FinishRun(ending_ ? *ending_ : OutcomeOf(summary));
}

RunOutcome RunController::OutcomeOf(const CrawlSummary& summary) const {
    if (!summary.writeError.isEmpty()) return RunOutcome::WriteFailed;
    if (!summary.error.isEmpty()) return RunOutcome::Failed;
    if (summary.NothingArrived()) return RunOutcome::SiteUnreachable;
    if (summary.failuresInARow > 0) return RunOutcome::SiteStoppedAnswering;
    // Of the whole run: a resumed run whose last part found nothing still found something.
    if (recordsWritten_ == 0) return RunOutcome::NothingFound;
    return RunOutcome::Done;
}

void RunController::FinishRun(RunOutcome outcome) {
    // A run ends exactly once, whatever late event asks again.
    if (!running_) return;
    running_ = false;
    output_.Close();
    gapReport_.Close();
    // Kept for a resume unless every target is done (or nothing was begun at all); a journal
    // this run did not write is not its own to remove.
    if (journalBegun_ && (journal_.targetsDone == plan_.targets.size() ||
                          (outcome == RunOutcome::OutputFailed && journal_.targetsDone == 0)))
        journalWriter_.Remove();
    else
        journalWriter_.Close();
    journalBegun_ = false;
    outputLock_.Release();

    RunSummary summary;
    if (register_) {
        // A target cut short tells what it saw, but no more than that.
        InRegister([&] {
            if (inTarget_ && currentTarget_ < plan_.targets.size()) {
                const CrawlTarget& target = plan_.targets.at(currentTarget_);
                register_->TargetDone(currentTarget_, target.municipalityCode, target.label, false,
                                      gaps_ - gapsBeforeTarget_);
            }
            register_->Finish(OutcomeText(outcome));
        });
        summary.targetsCompared = register_->TargetsCompared();
        summary.added = register_->Added();
        summary.changed = register_->Changed();
        summary.removed = register_->Removed();
        if (register_->ReportMade()) summary.changeReportPath = register_->ReportPath();
        summary.comparisonFailure = register_->Failure();
        register_.reset();
    }
    inTarget_ = false;
    summary.site = profile_->Id();
    summary.outputPath = outputPath_;
    summary.recordsWritten = recordsWritten_;
    summary.gaps = gaps_;
    summary.refresh = Refreshing();
    summary.detailsReused = detailsReused_;
    summary.refreshProblem = refreshProblem_;
    if (gapReport_.Created()) summary.reportPath = gapReport_.Path();
    summary.failuresInARow = summary_.failuresInARow;
    summary.lastFailure = lastFailure_;
    if (!failureReason_.isEmpty())
        summary.reason = failureReason_;
    else if (!summary_.writeError.isEmpty())
        summary.reason = summary_.writeError;
    else
        summary.reason = summary_.error;
    // The workbook of any run that wrote its header, before the view is told the end.
    if (workbook_) {
        view_->WorkbookStarted();
        // The database answered the plan's queries; should it fail now, the summary counts
        // every record under 不明 rather than the workbook being lost.
        const Result<AreaIndex> areas = AreaIndex::Load(*db_);
        summary.workbook = WriteRunWorkbook(outputPath_, areas ? *areas : AreaIndex());
    }
    view_->RunFinished(outcome, summary);
}

}  // namespace orvel
