#include "app/cli/cli_run_view.h"

#include <QCoreApplication>
#include <cstdio>

#include "app/cli/exit_codes.h"
#include "run/run_result.h"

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

void CliRunView::SetStatus(const QString& text) {
    if (!text.isEmpty()) PrintLine(text);
}

void CliRunView::RunEnded(int code, bool recordsWritten) {
    ended_ = true;
    exitCode_ = ExitCodeFor(code, recordsWritten);
    QCoreApplication::exit(exitCode_);
}

int CliRunView::ExitCodeFor(int code, bool recordsWritten) {
    switch (code) {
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
