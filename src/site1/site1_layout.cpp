/*
 * Pairs the site-1 header line with the Site1Column numbers of its key values in one layout, built
 * on first use, so the header's names and the enum must keep the same order.
 */
#include "site1/site1_layout.h"

namespace orvel {

const QString kSite1Header = QStringLiteral(
    "\"会社コード\",\"会社名\",\"会社紹介\",\"サービス内容\",\"郵便番号\",\"住所\",\"電話番号\","
    "\"FAX番号\",\"交通\",\"営業時間\",\"定休日\",\"代表者\",\"所属団体名\",\"免許番号\","
    "\"主な取扱物件\",\"会社ホームページ\",\"詳細ページURL\"");

const OutputLayout& Site1Layout() {
    static const OutputLayout layout{
        Site::One,    kSite1Header,    OutputLayout::ColumnsOf(kSite1Header),
        true,         kColCompanyCode, kColCompanyName,
        kColLicense,  kColAddress,     kColPhone,
        kColHomepage, kColCompanyName, kColHomepage,
    };
    return layout;
}

}  // namespace orvel
