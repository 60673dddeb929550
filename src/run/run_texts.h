#pragma once

#include <QString>

#include "run/run_result.h"
#include "run/run_view.h"

// What the run controller says to the user.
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
inline const QString kFetching = QStringLiteral("ページ情報を取得中です。しばらくお待ちください。");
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

inline QString MissingOrigin(const QString& key, const QString& file) {
    return QStringLiteral("サイト設定 %1 が空です。\n%2 に設定してください。").arg(key, file);
}

inline QString OutputFailed(const QString& reason) {
    return QStringLiteral("出力ファイルを作成できませんでした。\n%1").arg(reason);
}

inline QString RunFailed(const QString& reason) {
    return QStringLiteral("取得処理を中断しました。\n%1").arg(reason);
}

struct Message {
    QString text;
    QString title;
};

// The box that reports a run that ended short of its goal: nothing found, a site that could not
// be reached, an output or run failure. Empty for the other results.
inline Message ResultMessage(RunResult result, const RunSummary& summary) {
    switch (result) {
        case RunResult::rrNoData:
            return {kNothingFound, kTitleSearchEnd};
        case RunResult::rrSiteUnreachable:
            return {kSiteUnreachable, kTitleError};
        case RunResult::rrOutputFailed:
            return {OutputFailed(summary.reason), kTitleError};
        case RunResult::rrFailed:
            return {RunFailed(summary.reason), kTitleError};
        default:
            return {};
    }
}

}  // namespace orvel::texts
