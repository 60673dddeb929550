/*
 * Checks how a search result page, held as a list of lines, is turned into a result count, an
 * agency code, keys for comparing pages and blocks, and a list record written as one CSV row. A
 * result block starts at its "search-result-box" line and runs to the next such line, the footer
 * or the end of the page, and most tests probe these limits. Functions that work on a block take
 * the index of its first line, so many fixtures depend on exact line positions. Small helpers
 * build filler lines, links, blocks and expected records. A counting stop check shows what is
 * returned when reading is cut short.
 */
#include "site1/list_page_parser.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "common/csv_output.h"
#include "common/text_utils.h"
#include "site1/page_lines.h"
#include "site1/site1_record.h"

namespace orvel {
namespace {

// A stop check that turns true on its n-th question.
StopCheck StopAfter(int n) {
    // The count sits behind a shared pointer because a std::function may be copied on its way into
    // the parser, and all copies must go on with the same count. With n = 3 the answers are false,
    // false, true, and they stay true afterwards. A new check is needed for each call, since the
    // count is never reset.
    auto asked = std::make_shared<int>(0);
    return [asked, n] { return ++*asked >= n; };
}

// Filler that carries none of the markers searched for, so it only moves later lines down and uses
// up questions to the stop check.
QStringList Padding(int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("    <span>filler</span>");
    return lines;
}

// Columns not given keep their value from the empty record, so comparing with the result also
// proves that nothing else was filled.
QStringList RecordWith(const std::map<int, QString>& values) {
    QStringList record = EmptySite1Record();
    for (const auto& [column, value] : values) record[column] = value;
    return record;
}

struct CountCase {
    const char* name;
    QStringList lines;
    int count;
};

TEST(FindResultCountTest, ReadsTheFirstCountLine) {
    // The marker line deliberately holds no number, because the count is read from the line after
    // it. That is why "<span>7</span>件" on the marker line itself gives 0: the line read is then
    // "</p>".
    const QString count = QStringLiteral("  <p class=\"result-count text-red\">");
    // For "<span class="num">1,234</span>件" the tags, the comma and the "件" go and 1234 is left.
    // Text such as "12a" gives 0, not the leading 12. The first marker line settles the result
    // even if a later one has a good number.
    const CountCase cases[] = {
        {"no count line", {"<html>", "<p class=\"x\">", "12件"}, 0},
        {"count with thousands separator between tags",
         {"<body>", count, "  <span class=\"num\">1,234</span>件  ", "</p>"},
         1234},
        {"count line is the last line", {"<body>", count}, 0},
        {"count text with letters", {count, "<span>12a</span>件"}, 0},
        {"count on the next line only", {count + "<span>7</span>件", "</p>"}, 0},
        {"marker must start the trimmed line",
         {"<span class=\"text-red\">", "5件", count, "<span>6</span>件"},
         6},
        {"marker is case-sensitive", {"<P class=\"text-red\">", "5件"}, 0},
        {"only the first count line counts", {count, "3件", count, "9件"}, 3},
        {"a first count line without a number is not passed over", {count, "件", count, "9件"}, 0},
    };
    for (const CountCase& c : cases) EXPECT_EQ(FindResultCount(c.lines, {}), c.count) << c.name;
}

TEST(FindResultCountTest, GivesZeroOnceStopped) {
    // The marker is at index 5 and its number at index 6. A stop on the third question falls
    // within the filler, while a limit of 100 is not reached on a page of seven lines.
    QStringList lines = Padding(5);
    lines << "<p class=\"text-red\">"
          << "42件";
    EXPECT_EQ(FindResultCount(lines, StopAfter(3)), 0);
    EXPECT_EQ(FindResultCount(lines, StopAfter(100)), 42);
}

// The expected count is 0 for every kind except an announced one, so the kind is what tells a real
// zero from a failure.
struct ListCountCase {
    const char* name;
    QStringList lines;
    ListPageCount::Kind kind;
    int count;
};

TEST(ReadListPageCountTest, TellsATrueZeroFromAPageThatCannotBeRead) {
    using Kind = ListPageCount::Kind;
    const QString count = QStringLiteral("  <p class=\"result-count text-red\">");
    const QString box = QStringLiteral("<div class=\"search-result-box\">");
    // The limit is that of a 32-bit int: 2,147,483,647 is announced and one more is not a number,
    // with the count left at 0. A marker on the last line has no text to judge, so it is
    // unreadable and not a bad number. The gzip bytes are given with their length, 15, because a
    // literal taken without one would end at its first zero byte.
    const ListCountCase cases[] = {
        {"a count", {count, "<span>1,234</span>件", box}, Kind::Announced, 1234},
        {"the largest count that fits", {count, "2,147,483,647件"}, Kind::Announced, 2147483647},
        {"a count of zero", {"<body>", count, "0件", "</body>"}, Kind::Zero, 0},
        {"a maintenance page",
         {"<html>", "<h1>メンテナンス中です</h1>", "</html>"},
         Kind::Unreadable,
         0},
        {"a gzip body read as text",
         PageLines(QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xB3\x29\x50\n\xCB", 15)),
         Kind::Unreadable, 0},
        {"an empty page", {}, Kind::Unreadable, 0},
        {"a count line as the last line", {"<body>", count}, Kind::Unreadable, 0},
        {"a count too large for the type", {count, "2,147,483,648件", box}, Kind::NotANumber, 0},
        {"a count with letters", {count, "<span>12a</span>件"}, Kind::NotANumber, 0},
        {"a count without digits", {count, "件"}, Kind::NotANumber, 0},
        {"a negative count", {count, "-5件"}, Kind::NotANumber, 0},
        {"blocks without a count line", {"<body>", box, "</div>"}, Kind::BlocksWithoutCount, 0},
    };
    for (const ListCountCase& c : cases) {
        // Several checks follow for each case, and the trace adds the case name to whichever of
        // them fails.
        SCOPED_TRACE(c.name);
        const ListPageCount read = ReadListPageCount(c.lines, {});
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.count, c.count);
        // A true zero counts as readable, so a search without results is not treated like a broken
        // page.
        EXPECT_EQ(read.Readable(), c.kind == Kind::Announced || c.kind == Kind::Zero);
        // A page it reads gives the count the crawl has always read.
        if (read.Readable()) {
            EXPECT_EQ(FindResultCount(c.lines, {}), c.count);
        }
    }
    // The text of the count line is kept even when it does not fit the type, with its commas and
    // "件" still in place.
    EXPECT_EQ(ReadListPageCount({count, "2,147,483,648件"}, {}).countText,
              QStringLiteral("2,147,483,648件"));
}

// The indentation is part of the test: a link is found only when it starts its trimmed line.
QString Link(const QString& href) {
    return QStringLiteral("    <a href=\"%1\" class=\"btn detail-btn\">詳細</a>").arg(href);
}

struct CodeCase {
    const char* name;
    QStringList lines;  // the block starts at line 0
    // Empty when no code may be found.
    QString code;
};

TEST(FindAgencyCodeTest, TakesTheCodeOfTheFirstDetailLink) {
    const QString box = QStringLiteral("<div class=\"search-result-box\">");
    const QString end = QStringLiteral("</html>");
    // The first detail link in the block decides, even if it yields no code and a good link
    // follows. In "/agent/x/AGENTy/" the part after "agent/" is "x/AGENTy/", and removing each
    // "agent" and slash leaves "xy". A link on the last line of the page is not read, which is why
    // the other pages end with a closing line.
    const CodeCase cases[] = {
        {"code between agent/ and the slash",
         {box, "<div class=\"agent-name\">A</div>", Link("/search/zentaku/agent/13101000001/"),
          end},
         "13101000001"},
        {"code without a trailing slash", {box, Link("/search/zentaku/agent/ab12"), end}, "ab12"},
        {"other div lines are passed over",
         {box, "<div class=\"inner\">", "</div>", Link("/agent/77/"), end},
         "77"},
        {"next block before any link", {box, box, Link("/agent/1/"), end}, ""},
        {"results end before any link",
         {box, "<div class=\"search-footer\">", Link("/agent/1/"), end},
         ""},
        {"link not starting its line", {box, "<p>" + Link("/agent/5/").trimmed(), end}, ""},
        {"first link without agent/ decides",
         {box, Link("/search/zentaku/office/9/"), Link("/agent/5/"), end},
         ""},
        {"link without a closing quote",
         {box, "<a class=\"detail-btn\" href=\"/search/zentaku/agent/12", end},
         ""},
        {"empty code", {box, Link("/search/zentaku/agent//"), end}, ""},
        {"every agent and slash is removed, in any letter case",
         {box, Link("/agent/x/AGENTy/"), end},
         "xy"},
        {"link on the page's last line", {box, Link("/agent/3/")}, ""},
    };
    for (const CodeCase& c : cases) EXPECT_EQ(FindAgencyCode(c.lines, 0, {}), c.code) << c.name;
}

TEST(FindAgencyCodeTest, LooksAtMostFortyNineLinesAfterTheBlockStart) {
    // The block starts at index 1 and the filler fills indexes 2 to linkLine, so the link is
    // exactly linkLine lines below the block start. For 49 it is at index 50 and found, for 50 at
    // index 51 and missed. The closing line keeps the link off the last line, where it would be
    // missed for another reason.
    auto page = [](int linkLine) {
        QStringList lines{"<html>", "<div class=\"search-result-box\">"};
        lines << Padding(linkLine - 1) << Link("/agent/49/") << "</html>";
        return lines;
    };
    EXPECT_EQ(FindAgencyCode(page(49), 1, {}), QStringLiteral("49"));
    EXPECT_EQ(FindAgencyCode(page(50), 1, {}), QString());
}

TEST(FindAgencyCodeTest, GivesNoCodeOnceStopped) {
    QStringList lines{"<div class=\"search-result-box\">"};
    // The link is at index 4, so a stop on the second question comes before it is reached.
    lines << Padding(3) << Link("/agent/8/") << "</html>";
    EXPECT_EQ(FindAgencyCode(lines, 0, StopAfter(2)), QString());
}

TEST(FirstBlockKeyTest, TellsPagesApartByTheirFirstBlock) {
    const QString box = QStringLiteral("<div class=\"search-result-box\">");
    const QString footer = QStringLiteral("<div class=\"search-footer\">");
    // The found flag is turned into a text of its own, so that a page without a block can be
    // compared with the others by plain equality.
    auto key = [](const QStringList& lines) {
        bool found = false;
        const QString k = FirstBlockKey(lines, {}, &found);
        return found ? k : QStringLiteral("(no block)");
    };
    // With a detail link the code alone identifies the block and other text may differ. Without
    // one the text of the block counts, including text on its opening line, but nothing from the
    // footer or the next block on.
    const struct {
        const char* name;
        QStringList a;
        QStringList b;
        bool same;
    } cases[] = {
        {"same code, other text",
         {box, "<p>x</p>", Link("/agent/7/"), footer},
         {box, "<p>y</p>", Link("/agent/7/"), footer},
         true},
        {"other code", {box, Link("/agent/7/"), footer}, {box, Link("/agent/8/"), footer}, false},
        {"no link, other text", {box, "<p>x</p>", footer}, {box, "<p>y</p>", footer}, false},
        {"no link, text after the footer does not count",
         {box, "<p>x</p>", footer, "a"},
         {box, "<p>x</p>", footer, "b"},
         true},
        {"only the first block counts",
         {box, "<p>x</p>", box, "<p>1</p>", footer},
         {box, "<p>x</p>", box, "<p>2</p>", footer},
         true},
        {"blocks on one line",
         {"<div class=\"search-result-box\"><div class=\"agent-name\">A</div></div>", footer},
         {"<div class=\"search-result-box\"><div class=\"agent-name\">B</div></div>", footer},
         false},
        {"no block at all", {"<p>x</p>"}, {"<p>y</p>"}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(key(c.a) == key(c.b), c.same) << c.name;
    // A block without text or link must still differ from a page that has no block.
    EXPECT_NE(key({box, footer}), key({"<p>no block</p>"}));
}

// List records carry the address of the list page in the detail address column, and this is the
// value expected there.
const QString kPageUrl = QStringLiteral(
    "https://127.0.0.1/search/zentaku/agent/area/13/list?limit=100&orderby=addr_sort&m_adr[]=13101&"
    "page=1");

// Each label is followed by its value on the next line, as on a detail page. The FAX pair is there
// to show that the list record leaves its fax column empty, and the TEL pair after the footer
// would replace the real number if reading went too far.
QStringList FullBlock() {
    return {
        "<div class=\"search-result-box\">",
        "  <div class=\"agent-name\"><span>(株)東西不動産</span></div>",
        "  <p class=\"room-detail-title\">住所</p>",
        "  <p>〒１００－０００１　東京都千代田区１－１</p>",
        "  <p class=\"room-detail-title\"><b>TEL</b></p>",
        "  <p><a href=\"tel:0312345678\">03-1234-5678</a></p>",
        "  <p class=\"room-detail-title\">交通</p>",
        "  <p>東京駅 徒歩5分</p>",
        "  <p class=\"room-detail-title\">営業時間</p>",
        "  <p>9:00～18:00</p>",
        "  <p class=\"room-detail-title\">定休日</p>",
        "  <p>水曜日</p>",
        "  <p class=\"room-detail-title\">免許番号</p>",
        "  <p>東京都知事(1)第123号</p>",
        "  <p class=\"room-detail-title\">FAX</p>",
        "  <p>03-0000-0000</p>",
        "</div>",
        "<div class=\"search-footer\">",
        "  <p class=\"room-detail-title\">TEL</p>",
        "  <p>never read</p>",
    };
}

// The first block of a two-block page, the second block, and the page's footer.
QStringList TwoBlockPage(const QString& firstBlock, const QString& secondName,
                         const QString& footer) {
    // The first block may hold several lines separated by "\n", and they are split here so that
    // the page has one entry per line. That block always starts at index 0.
    return QStringList{QStringLiteral("<div class=\"search-result-box\">")} +
           firstBlock.split(QLatin1Char('\n')) +
           QStringList{QStringLiteral("</div>"),
                       QStringLiteral("<div class=\"search-result-box\">"),
                       QStringLiteral("<div class=\"agent-name\">%1</div>").arg(secondName),
                       QStringLiteral("</div>"),
                       QStringLiteral("<div class=\"search-footer\">%1</div>").arg(footer)};
}

TEST(BlockFingerprintTest, ChangesWithTheTextOfItsOwnBlockOnly) {
    const QString block = QStringLiteral(
        "<div class=\"agent-name\">(株)東西不動産</div>\n"
        "<p class=\"room-detail-title\">TEL</p>\n"
        "<p class=\"room-detail-text\">03-1111-2222</p>\n"
        "<a href=\"/search/zentaku/agent/13101000001/\" class=\"btn detail-btn\">詳細</a>");
    const QStringList page = TwoBlockPage(block, "南北不動産", "1 2 次へ");
    const QByteArray first = BlockFingerprint(page, 0);
    // The search begins at index 1 to pass over the first block. With the four lines of the block
    // above and its closing div, the second one is found at index 6.
    const int second = int(page.indexOf(QStringLiteral("<div class=\"search-result-box\">"), 1));
    // The fingerprint follows the visible text, so changes of tags, indentation or blank lines
    // keep it the same. A link target is inside a tag and does not count either: two blocks that
    // differ only in their agency code have equal fingerprints.
    const struct {
        const char* name;
        QStringList page;
        int block;
        bool same;
    } cases[] = {
        {"the same page again", page, 0, true},
        {"other indentation, other tags and blank lines",
         TwoBlockPage(QStringLiteral("  <div class=\"agent-name new\">(株)東西不動産</div>\n\n"
                                     "\t<p class=\"room-detail-title\"><b>TEL</b></p>\n"
                                     "<p>03-1111-2222</p>   \n"
                                     "<a href=\"/search/zentaku/agent/13101000001/\" "
                                     "class=\"btn detail-btn\">詳細</a>"),
                      "南北不動産", "1 2 次へ"),
         0, true},
        {"another next block and footer", TwoBlockPage(block, "北西不動産", "1 2 3 次へ"), 0, true},
        {"another telephone number",
         TwoBlockPage(QString(block).replace("03-1111-2222", "03-1111-3333"), "南北不動産",
                      "1 2 次へ"),
         0, false},
        {"another link",
         TwoBlockPage(QString(block).replace("13101000001", "13101000002"), "南北不動産",
                      "1 2 次へ"),
         0, true},
        {"the next block", page, second, false},
    };
    for (const auto& c : cases) {
        const QByteArray print = BlockFingerprint(c.page, c.block);
        EXPECT_EQ(print == first, c.same) << c.name;
        // The length stays 64 however long the block is.
        EXPECT_EQ(print.size(), 64) << c.name;
    }
}

TEST(BuildListRecordTest, FillsTheListColumnsOnly) {
    // The list page gives no company code, so a full-width dash stands in its column. The "(株)" of
    // the name is written out, while the parentheses of the licence number stay as they are.
    const QStringList expected = RecordWith({
        {kColCompanyCode, "－"},
        {kColCompanyName, "株式会社東西不動産"},
        {kColPostalCode, "〒100-0001"},
        {kColAddress, "東京都千代田区1-1"},
        {kColPhone, "03-1234-5678"},
        {kColAccess, "東京駅 徒歩5分"},
        {kColBusinessHours, "9:00～18:00"},
        {kColHolidays, "水曜日"},
        {kColLicense, "東京都知事(1)第123号"},
        {kColDetailUrl, kPageUrl},
    });
    EXPECT_EQ(BuildListRecord(FullBlock(), 0, kPageUrl, {}), expected);
}

struct AddressCase {
    const char* name;
    QString value;
    QString postal;
    QString address;
};

TEST(BuildListRecordTest, SplitsThePostalCodeOffTheAddress) {
    // A split needs both the postal mark and a space after it. Without either, the whole value
    // stays in the address column. Full-width digits become half-width in both cases, as "丸の内１" to
    // "丸の内1" shows.
    const AddressCase cases[] = {
        {"ideographic space", "〒１００－０００１　東京都千代田区１－１", "〒100-0001",
         "東京都千代田区1-1"},
        {"no postal mark", "東京都千代田区 丸の内１", "", "東京都千代田区 丸の内1"},
        {"postal mark without a space", "〒100-0001東京都", "", "〒100-0001東京都"},
        {"only the first space divides", "〒100-0001 東京都 千代田区", "〒100-0001",
         "東京都 千代田区"},
    };
    for (const AddressCase& c : cases) {
        // The value is the last line of the page and is still read, unlike a label in that place,
        // which has no line after it.
        const QStringList lines{"<div class=\"search-result-box\">",
                                "<p class=\"room-detail-title\">住所</p>",
                                "<p>" + c.value + "</p>"};
        const QStringList record = BuildListRecord(lines, 0, kPageUrl, {});
        EXPECT_EQ(record[kColPostalCode], c.postal) << c.name;
        EXPECT_EQ(record[kColAddress], c.address) << c.name;
    }
}

TEST(BuildListRecordTest, ReadsTheLastBlockToThePageEndAndLetsLaterLabelsWin) {
    // The div of another class does not end the block, and with no next block or footer the
    // reading goes on to the last line. The second TEL value then replaces "03-1".
    const QStringList lines{
        "<div class=\"search-result-box\">",
        "<p class=\"room-detail-title\">TEL</p>",
        "<p>03-1</p>",
        "<div class=\"other\">",
        "<p class=\"room-detail-title\">TEL</p>",
        "<p>03-2</p>",
        "<p class=\"room-detail-title\">定休日</p>",
    };
    const QStringList record = BuildListRecord(lines, 0, kPageUrl, {});
    EXPECT_EQ(record[kColPhone], QStringLiteral("03-2"));
    EXPECT_EQ(record[kColHolidays], QString());  // label on the last line has no value line
}

// Whole blocks on one line: each record has its own block's name and nothing of the next
// block's labels.
TEST(BuildListRecordTest, ReadsABlockWrittenOnOneLineUpToTheNextBlock) {
    // Each block takes three lines: the start with the name on it, the TEL label and the number.
    // After the body line at index 0 the blocks therefore start at 1, 4 and 7, the indexes used in
    // the cases. The name must come from the start line itself.
    auto block = [](const QString& name, const QString& tel) {
        return QStringLiteral("<div class=\"search-result-box\"><div class=\"agent-name\">%1</div>")
                   .arg(name) +
               "</div>\n<p class=\"room-detail-title\">TEL</p>\n<p>" + tel + "</p>";
    };
    const QStringList lines =
        (QStringLiteral("<body>\n") + block("(株)一", "03-1") + "\n" + block("二", "03-2") + "\n" +
         block("(有)三", "03-3") + "\n<div class=\"search-footer\">")
            .split('\n');
    const struct {
        int start;
        const char* name;
        const char* tel;
    } cases[] = {{1, "株式会社一", "03-1"}, {4, "二", "03-2"}, {7, "有限会社三", "03-3"}};
    for (const auto& c : cases) {
        // Guards the indexes written by hand: if the layout of the page changes, the test ends
        // here and not with confusing differences in the records.
        ASSERT_TRUE(IsResultBlockStart(lines.at(c.start))) << c.start;
        const QStringList record = BuildListRecord(lines, c.start, kPageUrl, {});
        EXPECT_EQ(record[kColCompanyName], QString::fromUtf8(c.name)) << c.start;
        EXPECT_EQ(record[kColPhone], QString::fromUtf8(c.tel)) << c.start;
    }
}

TEST(BuildListRecordTest, KeepsWhatWasReadWhenStopped) {
    // Stops after the third line of the block: the name and the address are in.
    const QStringList record = BuildListRecord(FullBlock(), 0, kPageUrl, StopAfter(3));
    EXPECT_EQ(record[kColCompanyName], QStringLiteral("株式会社東西不動産"));
    EXPECT_EQ(record[kColAddress], QStringLiteral("東京都千代田区1-1"));
    EXPECT_EQ(record[kColPhone], QString());
    // The dash and the page address do not depend on how far the reading got, so a record cut
    // short still has both.
    EXPECT_EQ(record[kColCompanyCode], QStringLiteral("－"));
    EXPECT_EQ(record[kColDetailUrl], kPageUrl);
}

TEST(ParseListRecordTest, WritesOneLineAndMarksTheRun) {
    // Declared first so that it is destroyed last, after the output and the file inside it, and
    // the directory is then removed with its contents.
    QTemporaryDir dir;
    CsvOutput out;
    ASSERT_TRUE(out.Create(dir.filePath("out.csv")));
    Site1RecordWriter writer(out);
    ParseListRecord({"<div class=\"search-result-box\">"}, 0, "u", writer, {});
    // The output is closed before the file is opened again, so the comparison sees the finished
    // file.
    out.Close();

    QFile file(dir.filePath("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The row has 17 fields: the dash of the code column as the two bytes 81 7C, 15 empty ones and
    // the address. Every field is quoted, even an empty one, and followed by a comma, including
    // the last, and the row ends with a carriage return and a line feed.
    EXPECT_EQ(file.readAll(),
              QByteArray("\"\x81\x7C\",") + QByteArray("\"\",").repeated(15) + "\"u\",\r\n");
    EXPECT_EQ(writer.Written(), 1);
}

}  // namespace
}  // namespace orvel
