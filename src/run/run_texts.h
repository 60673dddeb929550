#pragma once

#include <QString>
#include <QStringList>

#include "run/run_outcome.h"
#include "run/run_view.h"

// What a run says to the user, whichever front (window or command line) shows it.
namespace orvel::texts {

inline const QString kTitleInputError = QStringLiteral("入力エラー");
inline const QString kTitleSettingsError = QStringLiteral("設定エラー");
inline const QString kTitleError = QStringLiteral("Error");
inline const QString kTitleConfirmEnd = QStringLiteral("終了確認");
inline const QString kTitleDone = QStringLiteral("処理確認");
inline const QString kTitleSearchEnd = QStringLiteral("検索終了");

inline const QString kNoAreaChosen = QStringLiteral("取得するエリアは1つ以上を選択してください。");
inline const QString kFileInUse = QStringLiteral(
    "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。");
// Another run (in this program or another) writes the output now.
inline QString FileInUse(const QString& path) {
    return kFileInUse + QStringLiteral("\n%1").arg(path);
}
inline const QString kAlreadyRunning = QStringLiteral("取得処理は既に実行中です。");
inline const QString kFetching = QStringLiteral("ページ情報を取得中です。しばらくお待ちください。");
inline const QString kStopping = QStringLiteral("取得処理を中断しています。");
inline const QString kConfirmCancel = QStringLiteral("取得処理を終了します。\nよろしいですか？");
inline const QString kDoneOpenFile =
    QStringLiteral("情報の取得処理が完了しました。\n保存したファイルを開きますか？");
inline const QString kFileNotFound = QStringLiteral("該当するファイルが見つかりませんでした。");
inline const QString kNothingFound = QStringLiteral("該当する情報は見つかりませんでした。");
inline const QString kSiteUnreachable = QStringLiteral(
    "サイトへのアクセスができませんでした。\nしばらく時間を置いてから再度実行してください。");

// Without the converter every character of the output would become "?".
inline const QString kCp932ConverterMissing =
    QStringLiteral("文字コード変換 'CP932' (iconv) が使えません。");

// The front gave no profile of the site: a program fault rather than a setting.
inline QString SiteNotAvailable(const QString& siteName) {
    return QStringLiteral("%1 の取得はここでは使えません。").arg(siteName);
}

inline QString OutputFailed(const QString& reason) {
    return QStringLiteral("出力ファイルを作成できませんでした。\n%1").arg(reason);
}

inline const QString kTitleResume = QStringLiteral("再開確認");
inline const QString kResumeQuestion = QStringLiteral(
    "前回中断した取得の続きがあります。続きから取得しますか？\n"
    "（「いいえ」で最初から取得し直します）");
inline const QString kResumePlanChanged = QStringLiteral(
    "再開できません: 地域の参照データが前回の取得から変わっています。最初から取得してください。");

inline QString ResumeRefused(const QString& reason) {
    return QStringLiteral("再開できません: %1").arg(reason);
}

// The status line while a target's agencies are read: "東京都 - 千代田区 : 2/3件 取得中...".
inline QString StatusText(const TargetStatus& status) {
    return status.label + QStringLiteral(" : ") + QString::number(status.done) + QLatin1Char('/') +
           QString::number(status.total) + QStringLiteral("件 取得中...");
}

// The status line while a page waits for its next try: "鳥取県鳥取市 : 応答待ち（再試行 2/3、4
// 秒後）"; without the seconds once the wait is over and the try is under way.
inline QString RetryWaitText(const QString& area, int retry, int retries, int secondsLeft) {
    QString text = area + QStringLiteral(" : 応答待ち（再試行 %1/%2").arg(retry).arg(retries);
    if (secondsLeft > 0) text += QStringLiteral("、%1 秒後").arg(secondsLeft);
    return text + QStringLiteral("）");
}

// The seconds of a wait as the status line counts them: a part second counts as one.
inline int WaitSeconds(qint64 ms) {
    return ms <= 0 ? 0 : int((ms + 999) / 1000);
}

// "残り約 40 秒", "残り約 25 分", "残り約 3 時間 5 分".
inline QString TimeLeft(int seconds) {
    if (seconds < 60) return QStringLiteral("残り約 %1 秒").arg(qMax(0, seconds));
    const int minutes = (seconds + 30) / 60;
    if (minutes < 60) return QStringLiteral("残り約 %1 分").arg(minutes);
    return QStringLiteral("残り約 %1 時間 %2 分").arg(minutes / 60).arg(minutes % 60);
}

inline QString WriteFailed(const QString& reason) {
    return QStringLiteral("出力ファイルに書き込めませんでした。\n%1").arg(reason);
}

// The count of pages not had and where they are listed.
inline QString GapsNote(int gaps, const QString& reportPath) {
    return QStringLiteral("取得できなかったページが %1 件あります。\n一覧: %2")
        .arg(gaps)
        .arg(reportPath);
}

inline QString SiteStoppedAnswering(int inARow, int gaps, const QString& reportPath) {
    return QStringLiteral(
               "サイトが応答しなくなったため、取得処理を中断しました。\n"
               "続けて %1 ページを取得できませんでした。\n")
               .arg(inARow) +
           GapsNote(gaps, reportPath);
}

inline QString DoneWithGaps(int gaps, const QString& reportPath) {
    return QStringLiteral("情報の取得処理が完了しました。\n") + GapsNote(gaps, reportPath) +
           QStringLiteral("\n保存したファイルを開きますか？");
}

// What the comparison with the runs before found, for the end of a run; empty when there is
// nothing to tell.
inline QString ComparisonNote(const RunSummary& summary) {
    if (!summary.comparisonFailure.isEmpty())
        return QStringLiteral("前回との比較はできませんでした: %1").arg(summary.comparisonFailure);
    if (summary.targetsCompared == 0) return {};
    QString note = QStringLiteral("前回との比較: 新規 %1件・変更 %2件・掲載終了 %3件")
                       .arg(summary.added)
                       .arg(summary.changed)
                       .arg(summary.removed);
    if (!summary.changeReportPath.isEmpty())
        note += QStringLiteral("\n一覧: %1").arg(summary.changeReportPath);
    return note;
}

inline const QString kNoRegister = QStringLiteral("登録簿が設定されていません");

// A refresh asked for that will read every detail page, at the start of the run.
inline QString RefreshUnavailable(const QString& reason) {
    return QStringLiteral("差分取得はできないため、すべての詳細ページを取得します: %1").arg(reason);
}

// What a refresh saved, or why it saved nothing; empty for other runs.
inline QString RefreshNote(const RunSummary& summary) {
    if (!summary.refresh) return {};
    if (!summary.refreshProblem.isEmpty())
        return QStringLiteral("差分取得はできませんでした: %1").arg(summary.refreshProblem);
    return QStringLiteral("詳細ページ %1件は前回の内容を使用").arg(summary.detailsReused);
}

// The notes for the end of a run: the refresh's, then the comparison's.
inline QString EndNote(const RunSummary& summary) {
    QStringList notes;
    for (const QString& note : {RefreshNote(summary), ComparisonNote(summary)})
        if (!note.isEmpty()) notes << note;
    return notes.join(QLatin1Char('\n'));
}

inline QString RunFailed(const QString& reason) {
    return QStringLiteral("取得処理を中断しました。\n%1").arg(reason);
}

struct Message {
    QString text;
    QString title;
};

// The box that reports a run that ended short of its goal: nothing found, a site that could not
// be reached, an output or run failure. Empty for the other outcomes.
inline Message ResultMessage(RunOutcome outcome, const RunSummary& summary) {
    switch (outcome) {
        case RunOutcome::NothingFound:
            return {kNothingFound, kTitleSearchEnd};
        case RunOutcome::SiteUnreachable:
            // The library's reason goes on a line of its own, so that the user reads why.
            return {summary.lastFailure.isEmpty()
                        ? kSiteUnreachable
                        : kSiteUnreachable + QLatin1Char('\n') + summary.lastFailure,
                    kTitleError};
        case RunOutcome::SiteStoppedAnswering:
            return {SiteStoppedAnswering(summary.failuresInARow, summary.gaps, summary.reportPath),
                    kTitleError};
        case RunOutcome::OutputFailed:
            return {OutputFailed(summary.reason), kTitleError};
        case RunOutcome::WriteFailed:
            return {WriteFailed(summary.reason), kTitleError};
        case RunOutcome::Failed:
            return {RunFailed(summary.reason), kTitleError};
        case RunOutcome::Done:
        case RunOutcome::Cancelled:
            return {};
    }
    return {};
}

}  // namespace orvel::texts
