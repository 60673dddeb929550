#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "area/area_database.h"
#include "register/agency_register.h"

namespace orvel {

// How a run of the register is told to the user, by `orvel history` and the window's 取得履歴.

// 完了 only for a run without a gap: one that went through every target but missed pages is
// 一部未取得; a run without an outcome (killed, or still going) is 中断; else the register's word.
QString RunOutcomeShown(const RegisterRun& run);
// The same in four words for the window: 完了 (went through without a gap, found something or
// not), 一部未取得 (went through with gaps), 中断 (stopped by the user, or killed) or 失敗.
QString RunOutcomeBrief(const RegisterRun& run);
// "新規 1・変更 2・掲載終了 3", or 比較なし when no municipality had an earlier complete crawl.
QString RunChangesShown(const RegisterRun& run);
// The local time the run started, "yyyy-MM-dd HH:mm".
QString RunStartedShown(const RegisterRun& run);

// The register keeps every municipality of a selection by name ("鳥取県: 鳥取市、米子市、…"); a
// selection of all of one prefecture's is told by its count instead. Lists of prefectures, a
// part of one, or a register made with other reference data stay as they are.
class RunAreasShown {
  public:
    // `referenceDb`: the prefectures and municipalities; one that cannot be read tells nothing.
    explicit RunAreasShown(const QString& referenceDb);

    QString Of(const QString& areas);
    // As Of, shorter where a list is long: more than `few` prefectures by their count
    // ("12都道府県"), more than `few` municipalities of one by theirs ("東京都 (5市区町村)").
    QString Short(const QString& areas, int few = 3);

  private:
    QStringList Cities(const QString& prefecture);

    AreaDatabase db_;
    QStringList prefectures_;
    QHash<QString, QStringList> cities_;
};

}  // namespace orvel
