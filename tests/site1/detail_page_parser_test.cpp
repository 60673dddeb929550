/*
 * Feeds hand-made agency detail pages to the detail page parser and checks the record that comes
 * back. A page is a list of lines in which a label stands on one line and its value on the next,
 * so most pages here are a few literal lines built by a shared helper. The company code and the
 * address come from the caller rather than the page, and the parser puts them into the record even
 * when the page is empty. Other tests cover the fields found by their own markers, what ends the
 * reading, a stop part-way, and the check that tells an agency page from others.
 */
#include "site1/detail_page_parser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <map>

#include "site1/page_lines.h"
#include "site1/site1_record.h"

namespace orvel {
namespace {

const QString kCode = QStringLiteral("13101000001");
const QString kUrl = QStringLiteral("https://127.0.0.1/search/zentaku/agent/13101000001");

// The default empty stop check means the parser has to cope with a check that holds no function.
// Only the test of stopping passes a real one.
QStringList Parse(const QStringList& lines, const StopCheck& stop = {}) {
    return ParseAgencyDetail(lines, kCode, kUrl, stop);
}

// A detail page holding one labelled item.
QStringList Item(const QString& label, const QString& value) {
    // The label is at index 1 and the value at index 2, both indented, so every use also shows
    // that leading spaces do not hide a label. Tests that insert lines rely on these positions.
    return {"<html>", "  <p class=\"detail-item\">" + label + "</p>",
            "  <p class=\"detail-value\">" + value + "</p>", "</html>"};
}

struct ItemCase {
    const char* name;
    QString label;
    QString value;
    std::map<int, QString> expected;  // columns besides the code and the address
};

TEST(ParseAgencyDetailTest, ReadsEveryLabelledItem) {
    // The contact item depends on its bracketed marks. "[tel]03-1" is a telephone in either letter
    // case, while "tel 03-1" has no mark and goes whole into the fax column. Values also lose
    // their tags, and where an item holds several parts they are joined with "、". An unknown label
    // must leave every column as it was.
    const ItemCase cases[] = {
        {"telephone and fax",
         "連絡先",
         "[TEL]03-1234-5678<br>[FAX]03-1234-5679",
         {{kColPhone, "03-1234-5678"}, {kColFax, "03-1234-5679"}}},
        {"fax alone", "連絡先", "[FAX]03-1234-5679", {{kColFax, "03-1234-5679"}}},
        {"telephone alone", "連絡先", "[TEL]03-1234-5678", {{kColPhone, "03-1234-5678"}}},
        {"break in capitals, tags around",
         "連絡先",
         "<span>[tel]03-1</span><BR>[FAX] 03-2",
         {{kColPhone, "03-1"}, {kColFax, "03-2"}}},
        {"lower-case tel is not a telephone", "連絡先", "tel 03-1", {{kColFax, "tel 03-1"}}},
        {"postal code and address",
         "住所",
         "〒１００－０００１　東京都千代田区１－１",
         {{kColPostalCode, "〒100-0001"}, {kColAddress, "東京都千代田区1-1"}}},
        {"address without postal mark",
         "住所",
         "東京都千代田区 丸の内",
         {{kColAddress, "東京都千代田区 丸の内"}}},
        {"company type written out",
         "商号",
         "(株)テスト不動産",
         {{kColCompanyName, "株式会社テスト不動産"}}},
        {"access without non-breaking spaces",
         "交通",
         "東京駅&nbsp;徒歩&nbsp5分",
         {{kColAccess, "東京駅 徒歩 5分"}}},
        {"business hours", "営業時間", "<b>9:00</b>～18:00", {{kColBusinessHours, "9:00～18:00"}}},
        {"holidays with every kind of space",
         "定休日",
         "水曜日&nbsp;日曜日　祝日&nbsp",
         {{kColHolidays, "水曜日 日曜日 祝日"}}},
        {"representative", "代表者", "山田　太郎", {{kColRepresentative, "山田 太郎"}}},
        {"associations joined",
         "所属団体名",
         "協会A<br>協会B<br/>",
         {{kColAssociation, "協会A、協会B"}}},
        {"licence keeps half-width parentheses",
         "免許番号",
         "東京都知事(1)第1号",
         {{kColLicense, "東京都知事(1)第1号"}}},
        {"main properties",
         "主な取扱物件",
         "<span>売買</span> <span>賃貸</span>",
         {{kColMainProperties, "売買、賃貸"}}},
        {"unknown label", "資本金", "1000万円", {}},
        {"label trimmed before comparing", " 商号 ", "x", {{kColCompanyName, "x"}}},
    };
    for (const ItemCase& c : cases) {
        // Starting from the empty record and comparing all columns at once also catches a value
        // written to a wrong column, not just a missing one.
        QStringList expected = EmptySite1Record();
        expected[kColCompanyCode] = kCode;
        expected[kColDetailUrl] = kUrl;
        for (const auto& [column, value] : c.expected) expected[column] = value;
        EXPECT_EQ(Parse(Item(c.label, c.value)), expected) << c.name;
    }
}

TEST(ParseAgencyDetailTest, TakesTheHomepageFromTheLineBeforeItsIcon) {
    // The address is taken from the line just above the one with the icon text, and from an href
    // in single quotes.
    const QStringList page{"<html>", "  <a href='https://agency.example/' target=\"_blank\">",
                           "  <i class=\"icon\"></i>ホームページ", "</html>"};
    EXPECT_EQ(Parse(page)[kColHomepage], QStringLiteral("https://agency.example/"));

    // The same layout with the href in double quotes gives no homepage.
    const QStringList noQuotes{"<a href=\"https://agency.example/\">", "<i>ホームページ</i>"};
    EXPECT_EQ(Parse(noQuotes)[kColHomepage], QString());
    // Here the icon text is on the first line, so there is no line above it to read, and the link
    // below must not be used instead.
    const QStringList iconFirst{"<i>ホームページ</i>", "<a href='x'>"};
    EXPECT_EQ(Parse(iconFirst)[kColHomepage], QString());
}

TEST(ParseAgencyDetailTest, LastIntroductionWins) {
    // Each introduction line overwrites the one before, so the column ends with the second text,
    // without its tags.
    const QStringList page{"<p class=\"text-blue\">最初</p>",
                           "<p class=\"text-blue\"><b>二番目</b></p>"};
    EXPECT_EQ(Parse(page)[kColIntroduction], QStringLiteral("二番目"));
}

TEST(ParseAgencyDetailTest, MainPropertiesEndTheReading) {
    QStringList page = Item("主な取扱物件", "<span>土地</span>");
    // Index 3 is the closing html line, so the new label and its value land right after the
    // property list. They form a complete pair, which means that an empty representative column
    // can only come from the reading having ended.
    page.insert(3, "<p class=\"detail-item\">代表者</p>");
    page.insert(4, "<p>山田</p>");
    const QStringList record = Parse(page);
    EXPECT_EQ(record[kColMainProperties], QStringLiteral("土地"));
    EXPECT_EQ(record[kColRepresentative], QString());
}

TEST(ParseAgencyDetailTest, JoinsTheServiceBlockUpToItsEnd) {
    // A service is the text on the line after a span, with or without the "tag" class. The inner
    // div does not close the block, but the div with "next mb-3" does, so the span after it adds
    // nothing. The skipped empty entry must not leave a doubled "、" in the result.
    const QStringList page{
        "<div class=\"ext-content rounded-2\">",
        "  <span class=\"tag\">",
        "    売買仲介",
        "  </span>",
        "  <span class=\"tag\">",
        "    <b></b>",  // empty after tag removal: skipped
        "  <span class=\"tag\">",
        "    <b>賃貸</b>管理",
        "  <div class=\"inner\">",
        "  <span>",
        "    リフォーム",
        "<div class=\"next mb-3\">",
        "  <span>",
        "    not a service",
        "</html>",
    };
    EXPECT_EQ(Parse(page)[kColServices], QStringLiteral("売買仲介、賃貸管理、リフォーム"));
}

TEST(ParseAgencyDetailTest, EmptyPageGivesCodeAndAddressOnly) {
    // Even without any lines the result has its full set of columns, so callers can index it by
    // column.
    QStringList expected = EmptySite1Record();
    expected[kColCompanyCode] = kCode;
    expected[kColDetailUrl] = kUrl;
    EXPECT_EQ(Parse({}), expected);
}

TEST(HasDetailFieldTest, TellsAnAgencyPageFromAnyOtherPage) {
    // What counts is the shape, a label line followed by another line, and not whether the label
    // has a column. The item "設立" therefore passes although the parser stores nothing for it.
    const struct {
        const char* name;
        QStringList lines;
        bool has;
    } cases[] = {
        {"one labelled item", Item("商号", "(株)テスト"), true},
        {"an item of a label not read", Item("設立", "2000年"), true},
        {"an empty page", {}, false},
        {"a maintenance page",
         {"<html>", "<p class=\"notice\">メンテナンス中</p>", "</html>"},
         false},
        {"a label on the last line has no value",
         {"<html>", "<p class=\"detail-item\">商号</p>"},
         false},
        {"a label not at the start of its line",
         {"<span class=\"detail-item\">商号</span>", "x"},
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasDetailField(c.lines), c.has) << c.name;
}

TEST(ParseAgencyDetailTest, KeepsWhatWasReadWhenStopped) {
    QStringList page = Item("商号", "テスト");
    page << Item("代表者", "山田");
    int asked = 0;
    // The counter lives in the test and is captured by reference, so copies of the check share it,
    // and from the third question on the answer stays true. The name must be stored before that
    // question, and the second label, at index 5, must not be reached.
    const QStringList record = Parse(page, [&asked] { return ++asked >= 3; });
    EXPECT_EQ(record[kColCompanyName], QStringLiteral("テスト"));
    EXPECT_EQ(record[kColRepresentative], QString());
    EXPECT_EQ(record[kColCompanyCode], kCode);
}

TEST(ParseAgencyDetailTest, ReadsAPageWithCarriageReturnLineEnds) {
    // The data directory is a macro holding a string literal, joined to the path at compile time.
    // The comparisons below are exact, so a carriage return left at the end of a value would fail
    // them.
    const QStringList lines =
        LoadPageLines(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/site/agent-13101000003.html"));
    const QStringList record = ParseAgencyDetail(lines, "13101000003", "u", {});
    EXPECT_EQ(record[kColCompanyName], QStringLiteral("千代田住宅センター"));
    EXPECT_EQ(record[kColPhone], QStringLiteral("03-5555-6666"));
    EXPECT_EQ(record[kColMainProperties], QStringLiteral("賃貸アパート"));
    EXPECT_EQ(record[kColLicense], QString());  // after the property list
}

}  // namespace
}  // namespace orvel
