#include "app/cli/cli_run_view.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/cli/exit_codes.h"
#include "run/gap_report.h"
#include "run/run_texts.h"
#include "workbook/workbook.h"

namespace orvel {

namespace {

void PrintLine(const QString& text) {
    // Multi-line messages stay on one status line each.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void PrintMessage(const QString& text, const QString& title) {
    PrintLine(title + QStringLiteral(": ") + text);
}

}  // namespace

void CliRunView::RunStarted() {
    PrintLine(texts::kFetching);
}

void CliRunView::RefreshUnavailable(const QString& reason) {
    PrintLine(texts::RefreshUnavailable(reason));
}

void CliRunView::StatusChanged(const TargetStatus& status) {
    const QString text = texts::StatusText(status);
    // The run tells the status again as a target's pages come (a retry, a page of the list);
    // a reader wants a line when it changes. The time left alone is no change.
    if (text == lastStatus_) return;
    lastStatus_ = text;
    if (secondsLeft_ < 0)
        PrintLine(text);
    else
        PrintLine(text + QStringLiteral("  (") + texts::TimeLeft(secondsLeft_) + QLatin1Char(')'));
}

void CliRunView::RetryWaiting(const RetryWait& wait) {
    // "再試行 2/3 (4 秒後): 鳥取県鳥取市 一覧 URL HTTP 503"
    PrintLine(
        QStringLiteral("再試行 %1/%2 (%3 秒後): %4 %5 %6 %7")
            .arg(wait.page.retry)
            .arg(wait.page.retries)
            .arg(texts::WaitSeconds(wait.page.waitMs))
            .arg(wait.area, GapReport::KindText(wait.page.kind), wait.page.url, wait.page.reason));
}

void CliRunView::GapFound(const Gap& gap) {
    PrintLine(QStringLiteral("未取得: %1 %2 %3 %4")
                  .arg(gap.area, GapReport::KindText(gap.kind), gap.url, gap.reason));
}

void CliRunView::RunFinished(RunOutcome outcome, const RunSummary& summary) {
    const texts::Message message = texts::ResultMessage(outcome, summary);
    if (!message.text.isEmpty()) PrintMessage(message.text, message.title);
    const bool wentThrough = outcome == RunOutcome::Done || outcome == RunOutcome::NothingFound;
    if (wentThrough && summary.gaps > 0)
        PrintMessage(texts::GapsNote(summary.gaps, summary.reportPath), texts::kTitleSearchEnd);
    // The last lines: what a refresh took from the register, what changed since the runs
    // before, and where it is listed.
    const QString note = texts::EndNote(summary);
    if (!note.isEmpty())
        for (const QString& line : note.split(QLatin1Char('\n'))) PrintLine(line);
    ended_ = true;
    exitCode_ = ExitCodeFor(outcome, summary.recordsWritten > 0, summary.gaps);
    if (summary.workbook) {
        for (const QString& line :
             WorkbookNote(*summary.workbook, WorkbookPathFor(summary.outputPath)).split('\n'))
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
        // A workbook that cannot be written is an output that cannot be: unless the run was
        // cancelled or failed, which come first.
        if (!summary.workbook->Written() && exitCode_ != kExitCancelled && exitCode_ != kExitUsage)
            exitCode_ = kExitOutputFailed;
    }
    if (finished_) finished_(outcome, summary);
    QCoreApplication::exit(exitCode_);
}

int CliRunView::ExitCodeFor(RunOutcome outcome, bool recordsWritten, int gaps) {
    switch (outcome) {
        case RunOutcome::Done:
        case RunOutcome::NothingFound:
            if (gaps > 0) return kExitGaps;
            return recordsWritten ? kExitRecords : kExitNothingFound;
        case RunOutcome::Cancelled:
            return kExitCancelled;
        case RunOutcome::OutputFailed:
        case RunOutcome::WriteFailed:
            return kExitOutputFailed;
        case RunOutcome::SiteUnreachable:
        case RunOutcome::SiteStoppedAnswering:
            return kExitUnreachable;
        case RunOutcome::Failed:
            break;
    }
    return kExitUsage;
}

}  // namespace orvel
