/*
 * Supplies the fixed list of prefecture names and the rows of a tickable area list, each of which
 * carries its code out of sight beside the text shown.
 */
#include "app/window/prefecture_list.h"

#include <QListWidget>

namespace orvel {

const QStringList& PrefectureList() {
    // The position is the code, so the order must not change: 東京都 at index 12 has code 13. Built
    // on the first call; the returned reference stays valid afterwards.
    static const QStringList list = {
        QStringLiteral("北海道"),   QStringLiteral("青森県"),   QStringLiteral("岩手県"),
        QStringLiteral("宮城県"),   QStringLiteral("秋田県"),   QStringLiteral("山形県"),
        QStringLiteral("福島県"),   QStringLiteral("茨城県"),   QStringLiteral("栃木県"),
        QStringLiteral("群馬県"),   QStringLiteral("埼玉県"),   QStringLiteral("千葉県"),
        QStringLiteral("東京都"),   QStringLiteral("神奈川県"), QStringLiteral("新潟県"),
        QStringLiteral("富山県"),   QStringLiteral("石川県"),   QStringLiteral("福井県"),
        QStringLiteral("山梨県"),   QStringLiteral("長野県"),   QStringLiteral("岐阜県"),
        QStringLiteral("静岡県"),   QStringLiteral("愛知県"),   QStringLiteral("三重県"),
        QStringLiteral("滋賀県"),   QStringLiteral("京都府"),   QStringLiteral("大阪府"),
        QStringLiteral("兵庫県"),   QStringLiteral("奈良県"),   QStringLiteral("和歌山県"),
        QStringLiteral("鳥取県"),   QStringLiteral("島根県"),   QStringLiteral("岡山県"),
        QStringLiteral("広島県"),   QStringLiteral("山口県"),   QStringLiteral("徳島県"),
        QStringLiteral("香川県"),   QStringLiteral("愛媛県"),   QStringLiteral("高知県"),
        QStringLiteral("福岡県"),   QStringLiteral("佐賀県"),   QStringLiteral("長崎県"),
        QStringLiteral("熊本県"),   QStringLiteral("大分県"),   QStringLiteral("宮崎県"),
        QStringLiteral("鹿児島県"), QStringLiteral("沖縄県"),
    };
    return list;
}

// The item is completed before it joins the list, so setting its code and tick emits no
// itemChanged. The list then owns it.
void AddUncheckedItem(QListWidget* list, const QString& text, const QString& code) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, code);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Also needed to get a box at all: a row without a check state shows none.
    item->setCheckState(Qt::Unchecked);
    list->addItem(item);
}

// Reads the role AddUncheckedItem writes; a row without that data gives an empty string. `item`
// must not be null.
QString AreaCodeOf(const QListWidgetItem* item) {
    return item->data(Qt::UserRole).toString();
}

}  // namespace orvel
