/*
 * Holds one crawl scenario twice: as the agencies a test server gives out, and as the CP932 bytes
 * expected after crawling them. AddTwoCities loads the agencies and TwoCitiesTargets names the
 * municipalities to crawl, so the codes 13101 and 13102 must agree in both. TwoCitiesCsv is
 * spelled out by hand, not computed from the agencies, so a changed field value needs the matching
 * change there.
 */
#pragma once

#include "area/crawl_plan.h"

// Two municipalities of Tokyo as the site-2 test server serves them, and the lines a run over
// both must write. The values carry what the page text makes hard: Japanese text, a "+", a
// comma inside a value, full-width digits, abbreviated company types, escaped quotes.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/cp932.h"
#include "common/csv_output.h"
#include "site2/site2_layout.h"
#include "support/site2_server.h"

namespace orvel::testing {

// The first agency is the well-filled case, the second the sparse one. Their order here is also
// their row order in TwoCitiesCsv.
inline QList<Site2Agency> ChiyodaAgencies() {
    Site2Agency a;
    a.kai_nm = QStringLiteral("(株)丸の内不動産");
    a.kai_kn = QStringLiteral("マルノウチフドウサン");
    a.kai_no = QStringLiteral("100001");
    a.datail_p = QStringLiteral("賃貸+売買の仲介");
    a.syz1_pos = QStringLiteral("100-0005");
    // The expected row has 丸の内1-1-1: full-width digits and dashes turn narrow, and the text from
    // the comma on is dropped.
    a.syz1_nm1 = QStringLiteral("東京都千代田区丸の内１－１－１,丸の内ビル2F");
    a.tel1 = QStringLiteral("03-1111-1111");
    a.fax1 = QStringLiteral("03-1111-1112");
    a.ensen_nm = QStringLiteral("JR山手線");
    a.eki_nm = QStringLiteral("東京駅");
    a.toho = QStringLiteral("5");
    // A bus time of 0 adds no text, so the access column ends at 徒歩5分; the second agency's 2 gives
    // バス2分.
    a.bus = QStringLiteral("0");
    a.daihyo_n = QStringLiteral("山田 太郎");
    a.kyujitsu1 = QStringLiteral("水曜日");
    a.kyujitsu2 = QStringLiteral("日曜日");
    a.eigyo_s = QStringLiteral("9:30");
    a.eigyo_e = QStringLiteral("18:30");
    a.kyokai_nm = QStringLiteral("公益社団法人 全日本不動産協会");
    a.menkyo_n = QStringLiteral("東京都知事（３）第１２３４５号");
    a.hp_l = QStringLiteral("https://marunouchi.example.jp/");
    a.system_n = QStringLiteral("2015-06-01");
    a.features[0] = a.features[2] = a.features[5] = true;

    Site2Agency b;
    b.kai_nm = QStringLiteral("神田ハウジング(有)");
    b.kai_kn = QStringLiteral("カンダハウジング");
    b.kai_no = QStringLiteral("100002");
    // Without a hyphen the postal code is expected as an empty column, while 100-0005 becomes
    // 〒100-0005.
    b.syz1_pos = QStringLiteral("1010041");
    b.syz1_nm1 = QStringLiteral("東京都千代田区神田須田町２－２");
    b.tel1 = QStringLiteral("03-2222-2222");
    b.fax1 = QStringLiteral("000-0000-0000");
    b.eki_nm = QStringLiteral("神田駅");
    b.toho = QStringLiteral("3");
    b.bus = QStringLiteral("2");
    b.daihyo_n = QStringLiteral("神田 花子");
    // A bare colon counts as no time; with both ends like this the hours column is empty, with no
    // ～ left over.
    b.eigyo_s = QStringLiteral(":");
    b.eigyo_e = QStringLiteral(":");
    b.kyokai_nm = QStringLiteral("全日本不動産協会");
    b.menkyo_n = QStringLiteral("国土交通大臣（１）第９９９号");
    b.system_n = QStringLiteral("2020-01-15");
    // Index 24 needs at least 25 flags in the array. The two flags set give two labels joined by 、
    // in the row.
    b.features[1] = b.features[24] = true;
    return {a, b};
}

inline QList<Site2Agency> ChuoAgencies() {
    Site2Agency c;
    c.kai_nm = QStringLiteral("銀座エステート(株)");
    c.kai_kn = QStringLiteral("ギンザエステート");
    c.kai_no = QStringLiteral("200001");
    c.datail_p = QStringLiteral("銀座の物件, 多数");
    c.syz1_pos = QStringLiteral("104-0061");
    c.syz1_nm1 = QStringLiteral("東京都中央区銀座１－２－３");
    c.tel1 = QStringLiteral("03-3333-3333");
    c.fax1 = QStringLiteral("03-3333-3334");
    c.ensen_nm = QStringLiteral("東京メトロ銀座線");
    c.eki_nm = QStringLiteral("銀座駅");
    c.toho = QStringLiteral("2");
    c.bus = QStringLiteral("0");
    c.daihyo_n = QStringLiteral("銀座 一郎");
    c.kyujitsu1 = QStringLiteral("年末年始");
    // The closing time stays unset, so the row shows 10:00 alone, without ～.
    c.eigyo_s = QStringLiteral("10:00");
    c.kyokai_nm = QStringLiteral("全日本不動産協会 東京都本部");
    c.menkyo_n = QStringLiteral("東京都知事（１０）第５６７８号");
    c.hp_l = QStringLiteral("http://ginza.example.jp/?p=1");
    c.system_n = QStringLiteral("1998-12-24");
    c.features[6] = c.features[7] = true;
    return {c};
}

inline void AddTwoCities(Site2Server& server) {
    server.AddAgencies(QStringLiteral("tokyo"), QStringLiteral("13101"), ChiyodaAgencies());
    server.AddAgencies(QStringLiteral("tokyo"), QStringLiteral("13102"), ChuoAgencies());
}

inline QList<CrawlTarget> TwoCitiesTargets() {
    return {
        {13, QStringLiteral("tokyo"), QStringLiteral("13101"), QStringLiteral("東京都千代田区"), 1},
        {13, QStringLiteral("tokyo"), QStringLiteral("13102"), QStringLiteral("東京都中央区"), 2}};
}

// The whole file, header included, as a run over both municipalities writes it.
inline QByteArray TwoCitiesCsv(const QString& origin) {
    // Adjacent raw literals join into one row, so each piece but a row's last ends in the
    // separating comma.
    const QString lines[] = {
        kSite2Header,
        QStringLiteral(
            R"("100001","株式会社丸の内不動産","賃貸 売買の仲介","保証人無対応可、法人契約、駅前",)"
            R"("〒100-0005","東京都千代田区丸の内1-1-1","03-1111-1111","03-1111-1112",)"
            R"("JR山手線 / 東京駅 徒歩5分","9:30～18:30","水曜日、日曜日","山田 太郎",)"
            R"("公益社団法人 全日本不動産協会","東京都知事（3）第12345号",)"
            R"("https://marunouchi.example.jp/","2015/06/01","ORIGIN/agency/100001")"),
        QStringLiteral(
            R"("100002","神田ハウジング有限会社","","入居ローン可、年中無休","",)"
            R"("東京都千代田区神田須田町2-2","03-2222-2222","","神田駅 徒歩3分 バス2分","","",)"
            R"("神田 花子","全日本不動産協会","国土交通大臣（1）第999号","","2020/01/15",)"
            R"("ORIGIN/agency/100002")"),
        QStringLiteral(R"("200001","銀座エステート株式会社","銀座の物件","外国語OK、E-Mail対応可",)"
                       R"("〒104-0061","東京都中央区銀座1-2-3","03-3333-3333","03-3333-3334",)"
                       R"("東京メトロ銀座線 / 銀座駅 徒歩2分","10:00","年末年始","銀座 一郎",)"
                       R"("全日本不動産協会 東京都本部","東京都知事（10）第5678号",)"
                       R"("http://ginza.example.jp/?p=1","1998/12/24","ORIGIN/agency/200001")"),
    };
    QString text;
    // Copies each line because replace() edits in place and the array is const. The last row ends
    // in CR LF too. The origin must have no trailing slash, as /agency/ follows it directly.
    for (QString line : lines) text += line.replace(QStringLiteral("ORIGIN"), origin) + "\r\n";
    return ToCp932(text);
}

}  // namespace orvel::testing
