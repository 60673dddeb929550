#include "app/cli/cli_run_view.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/cli/exit_codes.h"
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
    if (!text.isEmpty()) PrintLine(text);
}

void CliRunView::RunFinished(RunResult result, const RunSummary& summary) {
    texts::Message message = texts::ResultMessage(result, summary);
    // An empty site-2 run ends normally, with the same words as an empty site-1 run.
    if (result == RunResult::rrNone && summary.recordsWritten == 0)
        message = {texts::kNothingFound, texts::kTitleSearchEnd};
    if (!message.text.isEmpty()) ShowInfo(message.text, message.title);
    ended_ = true;
    exitCode_ = ExitCodeFor(result, summary.recordsWritten > 0);
    QCoreApplication::exit(exitCode_);
}

int CliRunView::ExitCodeFor(RunResult result, bool recordsWritten) {
    using enum RunResult;
    switch (result) {
        case rrNone:
            return recordsWritten ? kExitRecords : kExitNothingFound;
        case rrNoData:
            return kExitNothingFound;
        case rrCancelled:
        case rrCloseRequested:
        case rrCloseStopping:
            return kExitCancelled;
        case rrOutputFailed:
            return kExitOutputFailed;
        case rrSiteUnreachable:
            return kExitUnreachable;
        default:
            return kExitUsage;
    }
}

}  // namespace orvel
