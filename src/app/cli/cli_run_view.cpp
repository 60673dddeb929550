#include "app/cli/cli_run_view.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/cli/exit_codes.h"
#include "run/gap_report.h"
#include "run/run_texts.h"

namespace orvel {

namespace {

void PrintLine(const QString& text) {
    // Multi-line messages stay on one status line each.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace

void CliRunView::ShowInfo(const QString& text, const QString& title) {
    PrintLine(title + QStringLiteral(": ") + text);
}

bool CliRunView::AskYesNo(const QString&, const QString&, bool defaultNo) {
    return !defaultNo;
}

bool CliRunView::AskOutputPath(const QString&, QString*) {
    return false;
}

void CliRunView::StatusChanged(const QString& text) {
    if (text.isEmpty()) return;
    if (secondsLeft_ < 0)
        PrintLine(text);
    else
        PrintLine(text + QStringLiteral("  (") + texts::TimeLeft(secondsLeft_) + QLatin1Char(')'));
}

void CliRunView::GapFound(const Gap& gap) {
    PrintLine(QStringLiteral("未取得: %1 %2 %3 %4")
                  .arg(gap.area, GapReport::KindText(gap.kind), gap.url, gap.reason));
}

void CliRunView::RunFinished(RunResult result, const RunSummary& summary) {
    texts::Message message = texts::ResultMessage(result, summary);
    // An empty site-2 run ends normally, with the same words as an empty site-1 run.
    if (result == RunResult::rrNone && summary.recordsWritten == 0)
        message = {texts::kNothingFound, texts::kTitleSearchEnd};
    if (!message.text.isEmpty()) ShowInfo(message.text, message.title);
    const bool wentThrough = result == RunResult::rrNone || result == RunResult::rrNoData;
    if (wentThrough && summary.gaps > 0)
        ShowInfo(texts::GapsNote(summary.gaps, summary.reportPath), texts::kTitleSearchEnd);
    ended_ = true;
    exitCode_ = ExitCodeFor(result, summary.recordsWritten > 0, summary.gaps);
    QCoreApplication::exit(exitCode_);
}

int CliRunView::ExitCodeFor(RunResult result, bool recordsWritten, int gaps) {
    using enum RunResult;
    switch (result) {
        case rrNone:
            if (gaps > 0) return kExitGaps;
            return recordsWritten ? kExitRecords : kExitNothingFound;
        case rrNoData:
            return gaps > 0 ? kExitGaps : kExitNothingFound;
        case rrCancelled:
        case rrCloseRequested:
        case rrCloseStopping:
            return kExitCancelled;
        case rrOutputFailed:
        case rrWriteFailed:
            return kExitOutputFailed;
        case rrSiteUnreachable:
        case rrSiteStoppedAnswering:
            return kExitUnreachable;
        default:
            return kExitUsage;
    }
}

}  // namespace orvel
