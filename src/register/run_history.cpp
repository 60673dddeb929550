/*
 * Turns a register run into the short texts of a history list. The outcome, change and time
 * functions work from the run alone, while RunAreasShown splits the stored area text and checks it
 * against the reference database, folding a whole prefecture into a count. Without that database
 * the area text is not folded this way, though Short still counts long lists.
 */
#include "register/run_history.h"

#include <algorithm>

namespace orvel {

namespace {

// Both must match what AreasText in the run controller writes, or stored areas are no longer
// split.
const QString kListSeparator = QStringLiteral("、");
const QString kPrefectureSeparator = QStringLiteral(": ");

}  // namespace

QString RunOutcomeShown(const RegisterRun& run) {
    if (run.outcome.isEmpty()) return QStringLiteral("中断");
    // Gaps matter only to a run that went through: 完了 with 2 gaps becomes 一部未取得, キャンセル with 2 gaps
    // stays キャンセル.
    const bool wentThrough =
        run.outcome == QStringLiteral("完了") || run.outcome == QStringLiteral("該当なし");
    return wentThrough && run.gaps > 0 ? QStringLiteral("一部未取得") : run.outcome;
}

QString RunOutcomeBrief(const RegisterRun& run) {
    if (run.outcome.isEmpty() || run.outcome == QStringLiteral("キャンセル"))
        return QStringLiteral("中断");
    if (run.outcome == QStringLiteral("完了") || run.outcome == QStringLiteral("該当なし"))
        return run.gaps > 0 ? QStringLiteral("一部未取得") : QStringLiteral("完了");
    return QStringLiteral("失敗");
}

QString RunChangesShown(const RegisterRun& run) {
    if (run.targetsCompared == 0) return QStringLiteral("比較なし");
    return QStringLiteral("新規 %1・変更 %2・掲載終了 %3")
        .arg(run.added)
        .arg(run.changed)
        .arg(run.removed);
}

QString RunStartedShown(const RegisterRun& run) {
    return run.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

RunAreasShown::RunAreasShown(const QString& referenceDb) {
    if (!db_.Open(referenceDb)) return;
    if (const Result<QStringList> names = db_.PrefectureNames(); names) prefectures_ = *names;
}

QString RunAreasShown::Of(const QString& areas) {
    const qsizetype colon = areas.indexOf(kPrefectureSeparator);
    if (colon < 0) return areas;
    const QString prefecture = areas.left(colon);
    const QStringList cities = Cities(prefecture);
    if (cities.isEmpty()) return areas;
    QStringList chosen = areas.mid(colon + 2).split(kListSeparator);
    // Sorted copies make the order irrelevant; one missing, extra or repeated name leaves the text
    // as stored.
    chosen.sort();
    QStringList all = cities;
    all.sort();
    if (chosen != all) return areas;
    const bool wards = std::any_of(cities.begin(), cities.end(), [](const QString& name) {
        return name.endsWith(QStringLiteral("区"));
    });
    return QStringLiteral("%1 (%2%3)")
        .arg(prefecture)
        .arg(cities.size())
        .arg(wards ? QStringLiteral("市区町村") : QStringLiteral("市町村"));
}

QString RunAreasShown::Short(const QString& areas, int few) {
    const QString shown = Of(areas);
    // A changed text is already a count. Otherwise, with `few` 3, four prefectures become "4都道府県"
    // and three stay listed.
    if (shown != areas) return shown;
    const qsizetype colon = areas.indexOf(kPrefectureSeparator);
    if (colon < 0) {
        const qsizetype count = areas.split(kListSeparator).size();
        return count > few ? QStringLiteral("%1都道府県").arg(count) : areas;
    }
    const qsizetype count = areas.mid(colon + 2).split(kListSeparator).size();
    return count > few ? QStringLiteral("%1 (%2市区町村)").arg(areas.left(colon)).arg(count)
                       : areas;
}

QStringList RunAreasShown::Cities(const QString& prefecture) {
    if (const auto known = cities_.constFind(prefecture); known != cities_.constEnd())
        return *known;
    QStringList cities;
    // The position plus one is the number asked for, so the first name asks for 1; `prefectures_`
    // must keep the database's order.
    if (const qsizetype index = prefectures_.indexOf(prefecture); index >= 0)
        if (const Result<QStringList> names = db_.CityNames(int(index) + 1); names) cities = *names;
    // An empty list is kept too, so an unknown prefecture or a failed query is not tried again.
    cities_.insert(prefecture, cities);
    return cities;
}

}  // namespace orvel
