/*
 * Holds the fixed Japanese wording of the window: box and dialog titles, questions, file filters,
 * status text and menu captions. Texts without a variable part are constants, and most of those
 * that name a file, path or version are small functions that fill the placeholders themselves. A
 * few constants are fragments to be appended to another message, and one still carries an open
 * placeholder, so check how a text is used before rewording it. The using lines take over wording
 * from the run's own texts, so both places say the same thing.
 */
#pragma once

#include <QString>

#include "run/run_texts.h"

// What the window itself says to the user.
namespace orvel::window_texts {

// Also the title of the exception box and the first line of AboutText, so a change here shows in
// all of them.
inline const QString kTitle = QStringLiteral("オルベル事業所取得ソフト");
using texts::kCp932ConverterMissing;
using texts::kTitleConfirmEnd;
using texts::kTitleError;
using texts::kTitleSettingsError;
inline const QString kTitleConfirmChange = QStringLiteral("変更確認");

inline const QString kDbMissing =
    QStringLiteral("DBファイルの設定が正しくありません。\n管理者に確認してください。");
// Starts with a line break because it is a tail to be joined to a message; alone it would open
// with an empty line.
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
// The menu bar.
inline const QString kMenuFile = QStringLiteral("ファイル(&F)");
inline const QString kMenuConvert = QStringLiteral("Excelブックに変換…");
inline const QString kMenuQuit = QStringLiteral("終了");
inline const QString kMenuTools = QStringLiteral("ツール(&T)");
inline const QString kMenuSiteSettings = QStringLiteral("サイト設定…");
inline const QString kMenuHistory = QStringLiteral("取得履歴…");
inline const QString kMenuMerge = QStringLiteral("両サイトを統合…");
inline const QString kMenuCompare = QStringLiteral("2つの一覧を比較…");
inline const QString kMenuResume = QStringLiteral("中断した取得を再開…");
inline const QString kMenuSchedule = QStringLiteral("定期取得…");
inline const QString kMenuHelp = QStringLiteral("ヘルプ(&H)");
inline const QString kMenuGuide = QStringLiteral("使い方");
inline const QString kMenuAbout = QStringLiteral("バージョン情報");
inline QString AboutText(const QString& version) {
    // Both values go into one arg call, which replaces them in a single pass: a percent sign
    // followed by a digit inside a value is not taken for a placeholder.
    return QStringLiteral(
               "%1\nバージョン %2\n\n"
               "二つの不動産業団体の会員検索サイトに公開されている事業所の一覧を取得します。")
        .arg(kTitle, version);
}

inline const QString kTitleCaFile = QStringLiteral("CA 証明書ファイルを選んでください");
inline const QString kCaFileFilter =
    QStringLiteral("証明書 (*.pem *.crt *.cer);;すべてのファイル (*)");
// The two leading line breaks set this question apart as its own paragraph below the error text it
// follows.
inline const QString kOfferSiteSettings = QStringLiteral("\n\nサイト設定を開きますか？");
inline const QString kTitleScheduleFolder = QStringLiteral("定期取得の保存先フォルダ");
inline const QString kTitleResumeOpen =
    QStringLiteral("中断した取得の出力ファイルを選んでください");
inline const QString kResumeFilter =
    QStringLiteral("取得の出力ファイル (*.csv *.xlsx);;すべてのファイル (*)");
inline QString NothingToResume(const QString& fileName) {
    return QStringLiteral("%1 には中断した取得の続きがありません。").arg(fileName);
}
// The placeholder is still open here: whoever shows this must fill it with arg, or the user sees a
// literal %1.
inline const QString kSettingsNotWritten =
    QStringLiteral("設定ファイルに書き込めませんでした。\n%1");

}  // namespace orvel::window_texts
