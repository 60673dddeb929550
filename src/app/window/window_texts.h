#pragma once

#include <QString>

#include "run/run_texts.h"

// What the window itself says to the user.
namespace orvel::window_texts {

inline const QString kTitle = QStringLiteral("オルベル事業所取得ソフト");
using texts::kCp932ConverterMissing;
using texts::kTitleConfirmEnd;
using texts::kTitleError;
using texts::kTitleSettingsError;
inline const QString kTitleConfirmChange = QStringLiteral("変更確認");

inline const QString kDbMissing =
    QStringLiteral("DBファイルの設定が正しくありません。\n管理者に確認してください。");
inline const QString kAskAdministrator = QStringLiteral("\n管理者に確認してください。");
inline const QString kConfirmCloseWhileRunning =
    QStringLiteral("取得処理の実行中ですが終了しますか？");
inline const QString kConfirmClear =
    QStringLiteral("設定した条件を初期化します。\nよろしいですか？");
inline const QString kMakingWorkbook = QStringLiteral("Excelブックを作成中...");
inline const QString kTitleSaveFile = QStringLiteral("取得情報の保存先を指定してください");
// Asked by the window itself, after the save dialog, for the file the run will really write.
inline QString OverwriteQuestion(const QString& fileName) {
    return QStringLiteral("%1 は既に存在します。\n置き換えますか？").arg(fileName);
}
// The desktop has no program that opens the file (xdg-open found none).
inline QString CannotOpen(const QString& path) {
    return QStringLiteral(
               "ファイルを開けませんでした。\n%1\n"
               "このファイルを開くアプリケーション（表計算ソフトなど）をインストールするか、"
               "ファイルマネージャーから開いてください。")
        .arg(path);
}
inline QString CannotOpenFolder(const QString& path) {
    return QStringLiteral(
               "フォルダを開けませんでした。\n%1\n"
               "ファイルマネージャーをインストールするか、ファイルマネージャーから開いてください。")
        .arg(path);
}
inline const QString kSettingsNotWritten =
    QStringLiteral("設定ファイルに書き込めませんでした。\n%1");

}  // namespace orvel::window_texts
