/*
 * Lists the service labels by position alone, so their order must stay that of the agency's
 * feature flags: moving or removing one shifts the labels after it, and a list that is too short
 * still compiles, with null strings at its end.
 */
#include "site2/feature_labels.h"

namespace orvel {

const std::array<QString, 27> FeatureLabels = {
    QStringLiteral("保証人無対応可"), QStringLiteral("入居ローン可"),
    QStringLiteral("法人契約"),       QStringLiteral("女性スタッフ"),
    QStringLiteral("夜7時以降OK"),    QStringLiteral("駅前"),
    QStringLiteral("外国語OK"),       QStringLiteral("E-Mail対応可"),
    QStringLiteral("競売代行"),       QStringLiteral("不動産証券化"),
    QStringLiteral("買取保証採用"),   QStringLiteral("提携ローン有"),
    QStringLiteral("つなぎ融資有"),   QStringLiteral("土地買取"),
    QStringLiteral("マンション買取"), QStringLiteral("戸建て買取"),
    QStringLiteral("家賃保証等"),     QStringLiteral("24時間管理"),
    QStringLiteral("建築設計"),       QStringLiteral("リフォーム"),
    QStringLiteral("注文住宅建築"),   QStringLiteral("輸入住宅建築"),
    QStringLiteral("住宅性能保証"),   QStringLiteral("引越会社紹介"),
    QStringLiteral("年中無休"),       QStringLiteral("不動産コンサル"),
    QStringLiteral("一級建築士"),
};

}  // namespace orvel
