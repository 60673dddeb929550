/*
 * Pairs the site-2 header line with the indexes of the columns that its layout names.
 */
#include "site2/site2_layout.h"

namespace orvel {

// The titles stand in Site2Column order; moving one without its enumerator would put values under
// the wrong heading.
const QString kSite2Header = QStringLiteral(
    "\"会社コード\",\"会社名\",\"会社紹介\",\"サービス内容\",\"郵便番号\",\"住所\",\"電話番号\","
    "\"FAX番号\",\"交通\",\"営業時間\",\"定休日\",\"代表者\",\"所属団体名\",\"免許番号\","
    "\"会社ホームページ\",\"登録日\",\"詳細ページURL\"");

const OutputLayout& Site2Layout() {
    static const OutputLayout layout{
        Site::Two,      kSite2Header,      OutputLayout::ColumnsOf(kSite2Header),
        false,          kSite2CompanyCode, kSite2CompanyName,
        kSite2Licence,  kSite2Address,     kSite2Phone,
        kSite2HomePage, kSite2CompanyName, kSite2Registered,
    };
    return layout;
}

}  // namespace orvel
