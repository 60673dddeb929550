/*
 * Maps a run's outcome and counts to one Japanese line and picks the file to open, checking the
 * disk so that a path is offered just when its file exists.
 */
#include "schedule/run_notification.h"

#include <QFileInfo>

namespace orvel {

// The file is chosen before the outcome is looked at, so a cancelled or failed run can still offer
// what it left on disk.
RunResultText ResultTextOf(RunOutcome outcome, const RunSummary& s) {
    RunResultText result;
    if (QFileInfo::exists(s.changeReportPath))
        result.openPath = s.changeReportPath;
    else if (QFileInfo::exists(s.outputPath))
        result.openPath = s.outputPath;
    switch (outcome) {
        case RunOutcome::Done:
        case RunOutcome::NothingFound:
            break;
        case RunOutcome::Cancelled:
            result.line = QStringLiteral("中断しました（次回の定期取得で続きから取得します）");
            return result;
        case RunOutcome::SiteUnreachable:
        case RunOutcome::SiteStoppedAnswering:
            result.line = QStringLiteral("サイトに接続できませんでした");
            return result;
        case RunOutcome::OutputFailed:
        case RunOutcome::WriteFailed:
        case RunOutcome::Failed:
            result.line = QStringLiteral("取得に失敗しました: %1").arg(s.reason);
            return result;
    }
    // The first fitting case wins: with 3 gaps and 5 targets compared, the line tells of the 3
    // missing pages and leaves out the comparison counts.
    if (s.gaps > 0) {
        result.line = QStringLiteral("取得できなかったページが %1 件あります（一覧: %2）")
                          .arg(s.gaps)
                          .arg(s.reportPath);
    } else if (!s.comparisonFailure.isEmpty()) {
        result.line = QStringLiteral("%1件を書き出しました（前回との比較はできませんでした）")
                          .arg(s.recordsWritten);
    } else if (s.targetsCompared > 0) {
        result.line = QStringLiteral("新規 %1件・変更 %2件・掲載終了 %3件")
                          .arg(s.added)
                          .arg(s.changed)
                          .arg(s.removed);
    } else {
        result.line =
            QStringLiteral("%1件を書き出しました（初回のため比較なし）").arg(s.recordsWritten);
    }
    return result;
}

}  // namespace orvel
