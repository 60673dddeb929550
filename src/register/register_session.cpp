/*
 * Gathers the records of the target in progress and, when it ends, hands them to the register and
 * writes the changes it finds to the change report. Begin or Continue clears the state, TargetDone
 * follows for each target, and Finish closes the report and reads the run's totals. No step
 * returns its error: the first failure closes the register, later steps do little more than clean
 * up, and callers ask Failed.
 */
#include "register/register_session.h"

namespace orvel {

void RegisterSession::Fail(const QString& reason) {
    if (failure_.isEmpty()) failure_ = reason;
    reg_.Close();
}

void RegisterSession::Begin(const QString& registerPath, const NewRun& run,
                            OutputEncoding encoding) {
    failure_.clear();
    records_.clear();
    details_.clear();
    totals_ = {};
    report_.Begin(run.outputPath, run.site, encoding);
    if (const Result<void> opened = reg_.Open(registerPath); !opened)
        return Fail(opened.ErrorText());
    if (const Result<qint64> id = reg_.BeginRun(run); !id) Fail(id.ErrorText());
}

void RegisterSession::Continue(const QString& registerPath, qint64 runId, Site site,
                               int targetsDone, const QString& outputPath, qint64 reportBytes,
                               OutputEncoding encoding) {
    failure_.clear();
    records_.clear();
    details_.clear();
    totals_ = {};
    // The report comes first: when it cannot be continued, the register is not opened at all.
    if (Result<void> continued = report_.Continue(outputPath, reportBytes, site, encoding);
        !continued)
        return Fail(continued.ErrorText());
    if (runId == 0) return Fail(QStringLiteral("中断前の取得は登録簿に記録されていません"));
    if (const Result<void> opened = reg_.Open(registerPath); !opened)
        return Fail(opened.ErrorText());
    if (const Result<void> going = reg_.ContinueRun(runId, site, targetsDone); !going)
        Fail(going.ErrorText());
}

void RegisterSession::TargetDone(int index, const QString& municipality, const QString& area,
                                 bool complete, int gaps) {
    TargetCrawl crawl;
    crawl.index = index;
    crawl.municipality = municipality;
    crawl.area = area;
    crawl.complete = complete;
    crawl.gaps = gaps;
    // Swapped out before the Failed check, so that the next target starts with empty lists even
    // when this one is not recorded.
    crawl.records.swap(records_);
    crawl.details.swap(details_);
    if (Failed()) return;
    const Result<CrawlComparison> recorded = reg_.RecordTarget(crawl);
    if (!recorded) return Fail(recorded.ErrorText());
    // The register has taken the target by now; a report line that fails ends the recording of
    // later targets, not of this one.
    for (const AgencyChange& change : recorded->changes)
        if (!report_.Add(area, change)) return Fail(report_.Error());
}

void RegisterSession::Finish(const QString& outcome) {
    report_.Close();
    records_.clear();
    details_.clear();
    // After a failure the totals stay at the zeros set at the start, even if earlier targets were
    // compared.
    if (Failed()) return;
    if (const Result<void> done = reg_.FinishRun(outcome); !done) return Fail(done.ErrorText());
    if (const Result<RegisterRun> run = reg_.CurrentRun(); run)
        totals_ = *run;
    else
        Fail(run.ErrorText());
}

Result<void> RegisterSession::CanServeRecordedDetails(Site site) {
    if (Failed()) return Error{failure_};
    const Result<bool> any = reg_.HasRecordedDetails(site);
    if (!any) return Error{any.ErrorText()};
    if (!*any) return Error{QStringLiteral("登録簿に前回の詳細ページの記録がありません")};
    return {};
}

}  // namespace orvel
