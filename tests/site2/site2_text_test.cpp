// Decoding, splitting and record extraction of site-2 pages.
#include <gtest/gtest.h>

#include <QMap>
#include <vector>

#include "common/qstring_printer.h"
#include "site2/feature_labels.h"
#include "site2/piece_splitting.h"
#include "site2/script_result_decoding.h"
#include "site2/site2_records.h"

namespace orvel {
namespace {

// Decodes the literal's UTF-8 bytes, so Japanese text is compared as characters. An empty literal
// gives an empty string, which Qt treats as equal to the null `QString()` that some expectations
// use.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Keeps order and empty items. An empty vector gives an empty list, which differs from a list
// holding one empty string; the split cases `Empty` and `EmptyQuoted` rely on that difference.
QStringList UList(const std::vector<const char*>& items) {
    QStringList list;
    for (const char* item : items) list.append(U(item));
    return list;
}

// ---- decoding -------------------------------------------------------------------------------

struct DecodeCase {
    // Becomes the suffix of the generated test name, so it must be unique within the table and
    // hold only letters, digits or underscores, as GoogleTest requires.
    const char* name;
    const char* input;
    const char* expected;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesLikeUrlEncodedText) {
    EXPECT_EQ(DecodeScriptResult(U(GetParam().input)), U(GetParam().expected));
}

// Decoding is a single pass from left to right: in `%%41` the pair gives one percent sign and the
// rest stays `41`, so the result is `%41` and is not decoded again. Escapes stand for UTF-8 bytes,
// so three of them together make one character, as `%E6%9D%B1` does. A percent sign without two
// hex digits is copied as it stands. The expected text of `SurrogatePairPasses` is written as two
// literals because a hex escape would otherwise swallow the `A` as another digit.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(DecodeCase{"QuotesStay", R"("%3Chtml%3E")", R"("<html>")"},
                      DecodeCase{"PlusIsSpace", "a+b", "a b"},
                      DecodeCase{"DoublePercentIsPercent", "100%%", "100%"},
                      DecodeCase{"DoublePercentBeforeHex", "%%41", "%41"},
                      DecodeCase{"Utf8Bytes", "%E6%9D%B1%E4%BA%AC", "東京"},
                      DecodeCase{"LowerCaseHex", "%e3%80%80x", "\u3000x"},
                      DecodeCase{"InvalidHexPassesThrough", "%G1%41", "%G1A"},
                      DecodeCase{"OneHexDigitPassesThrough", "%4G", "%4G"},
                      DecodeCase{"PercentAtEnd", "ab%", "ab%"},
                      DecodeCase{"OneDigitAtEnd", "ab%4", "ab%4"},
                      DecodeCase{"ReservedCharactersStay", "a,b:c;d/e?f#g", "a,b:c;d/e?f#g"},
                      DecodeCase{"EncodedPlusIsPlus", "%2B", "+"},
                      DecodeCase{"NonAsciiPassesAsUtf8", "東京%E9%83%BD", "東京都"},
                      DecodeCase{"SurrogatePairPasses", "\xF0\xA0\xAE\xB7%41",
                                 "\xF0\xA0\xAE\xB7"
                                 "A"},
                      DecodeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- splitting ------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* input;
    // The pieces in order, without the quotes that enclosed them. An empty vector means no piece
    // at all, not one empty piece.
    std::vector<const char*> expected;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsLikeTheDelimitedTextParser) {
    EXPECT_EQ(SplitPieces(U(GetParam().input)), UList(GetParam().expected));
}

// A quote is special only as the first character of a piece. In `"ab"cd,e` the closing quote ends
// `ab` even without a comma, and `cd` begins a piece of its own. Escaped JSON begins with a brace
// or backslash, so its quotes and backslashes survive the split; that is why the record tests
// below feed pieces such as `\"tel1\":...` with the backslashes still in them. A comma always
// separates two pieces, so `a,` ends with an empty one.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitTest,
    ::testing::Values(
        SplitCase{"Plain", "a,b", {"a", "b"}}, SplitCase{"EmptyPieceKept", "a,,b", {"a", "", "b"}},
        SplitCase{"TrailingCommaAddsEmptyPiece", "a,", {"a", ""}},
        SplitCase{"LeadingComma", ",a", {"", "a"}}, SplitCase{"CommaAlone", ",", {"", ""}},
        SplitCase{"SpacesAreOrdinary", " a b ,c", {" a b ", "c"}},
        SplitCase{"QuotedPieceHoldsComma", R"("x,y",z)", {"x,y", "z"}},
        SplitCase{"PairedQuotesReadAsOne", R"("a""b",c)", {R"(a"b)", "c"}},
        SplitCase{"UnclosedQuoteRunsToEnd", R"("ab,c)", {"ab,c"}},
        SplitCase{"TextBehindClosingQuoteStartsNewPiece", R"("ab"cd,e)", {"ab", "cd", "e"}},
        SplitCase{"QuotedThenTrailingComma", R"("ab",)", {"ab", ""}},
        SplitCase{"EmptyQuoted", R"("")", {""}},
        SplitCase{"QuoteInsidePieceIsOrdinary", R"(x"y,z)", {R"(x"y)", "z"}},
        SplitCase{"EscapedJsonQuotesAreOrdinary",
                  R"({\"a\":\"1\",\"b\":2})",
                  {R"({\"a\":\"1\")", R"(\"b\":2})"}},
        SplitCase{"PageTextOpensWithQuote",
                  R"("<html lang="ja">,x")",
                  {"<html lang=", R"(ja">)", R"(x")"}},
        SplitCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- extraction -----------------------------------------------------------------------------

const QString kOrigin = QStringLiteral("https://site2.example");

// Collects in memory what the extraction writes and lets a test steer when it is asked to stop,
// either after a number of records or from the outset.
class RecordingSink : public Site2RecordSink {
  public:
    void WriteRecord(const QStringList& values) override {
        records.append(values);
        // The record is stored before the limit is checked, so the one that reaches the limit is
        // kept: with `stopAfter` 1 the sink holds one record and then asks for a stop. Zero means
        // no limit.
        if (stopAfter > 0 && records.size() >= stopAfter) stop = true;
    }
    bool StopRequested() const override { return stop; }

    QList<QStringList> records;
    // Once set it stays set, since nothing here clears it. A test may also set it before the run
    // to see what is still handled.
    bool stop = false;
    int stopAfter = 0;
};

// Uses a new sink with no limit for each call, so the whole list is processed and no record is
// left over from an earlier call.
QList<QStringList> Extract(const QStringList& pieces) {
    RecordingSink sink;
    ExtractSite2Records(pieces, kOrigin, sink);
    return sink.records;
}

// One agency laid out as the site sends it; `replace` swaps whole pieces by their key.
QStringList AgencyPieces(const QMap<QString, QString>& replace = {}) {
    // The order matters as much as the keys. The name is read two places before the code, so
    // `kai_kn` must stay between them, and the station, walk and bus pieces follow `ensen_nm` just
    // as the holidays and hours follow `daihyo_n`. Moving or inserting a piece here changes which
    // values are read together. The name piece also carries the opening of the data array, which
    // shows that a key is found behind other text.
    const QList<QPair<QString, QString>> layout = {
        {"total_size", R"({\"total_size\":1)"},
        {"kai_nm", R"(\"data\":[{\"kai_nm\":\"(株)テスト:不動産\")"},
        {"kai_kn", R"(\"kai_kn\":\"テスト\")"},
        {"kai_no", R"(\"kai_no\":\"123456\")"},
        {"datail_p", R"(\"datail_p\":\"紹介文\")"},
        {"syz1_pos", R"(\"syz1_pos\":\"100-0001\")"},
        {"syz1_nm1", R"(\"syz1_nm1\":\"東京都千代田区１－１\")"},
        {"tel1", R"(\"tel1\":\"03-1111-2222\")"},
        {"fax1", R"(\"fax1\":\"03-1111-3333\")"},
        {"ensen_nm", R"(\"ensen_nm\":\"A線\")"},
        {"eki_nm", R"(\"eki_nm\":\"B駅\")"},
        {"toho", R"(\"toho\":\"5\")"},
        {"bus", R"(\"bus\":\"0\")"},
        {"daihyo_n", R"(\"daihyo_n\":\"山田 太郎\")"},
        {"kyujitsu1", R"(\"kyujitsu1\":\"土\")"},
        {"kyujitsu2", R"(\"kyujitsu2\":\"日\")"},
        {"eigyo_s", R"(\"eigyo_s\":\"9:00\")"},
        {"eigyo_e", R"(\"eigyo_e\":\"18:00\")"},
        {"kyokai_nm", R"(\"kyokai_nm\":\"協会\")"},
        {"menkyo_n", R"(\"menkyo_n\":\"東京都知事（１）第１２３号\")"},
        {"hp_l", R"(\"hp_l\":\"https://example.jp/?a=1\")"},
        {"system_n", R"(\"system_n\":\"2019-04-01\")"},
    };
    QStringList pieces;
    // A replacement takes the place of the default piece, so the positions of its neighbours do
    // not change. A key in `replace` that matches no piece is ignored silently, and the test would
    // then run on the default text.
    for (const auto& [key, piece] : layout) pieces.append(replace.value(key, piece));
    for (int n = 1; n <= 27; ++n) {
        const QString key = QStringLiteral("feature_%1").arg(n);
        // Flags 1 and 3 are on by default, which gives the services text `保証人無対応可、法人契約` wherever a
        // test leaves the flags alone.
        const QString flag = (n == 1 || n == 3) ? QStringLiteral("true") : QStringLiteral("false");
        QString piece = QStringLiteral("\\\"%1\\\":%2").arg(key, flag);
        // The last flag carries the closing brackets of the JSON text. With them its value is no
        // longer plain `true`, so even `true}]}` does not add the last service, as
        // `LastFlagWithClosingBraces` pins down.
        if (n == 27) piece += QStringLiteral("}]}");
        pieces.append(replace.value(key, piece));
    }
    return pieces;
}

TEST(ExtractSite2Records, FillsEveryColumnOfOneAgency) {
    const QList<QStringList> records = Extract(AgencyPieces());
    // Must be an assertion that ends the test, because indexing an empty list on the next line
    // would be out of range.
    ASSERT_EQ(records.size(), 1);
    // Several columns combine or alter pieces: `(株)` is written out and the colon dropped from the
    // name, full-width digits become ASCII while the full-width brackets of the licence stay, and
    // a bus time of 0 is left out so that only the walk appears. The last column is the origin,
    // `/agency/` and the code.
    EXPECT_EQ(
        records[0],
        UList({"123456", "株式会社テスト不動産", "紹介文", "保証人無対応可、法人契約", "〒100-0001",
               "東京都千代田区1-1", "03-1111-2222", "03-1111-3333", "A線 / B駅 徒歩5分",
               "9:00～18:00", "土、日", "山田 太郎", "協会", "東京都知事（1）第123号",
               "https://example.jp/?a=1", "2019/04/01", "https://site2.example/agency/123456"}));
}

// Columns counted from 1 as in the header.
struct FieldCase {
    const char* name;
    // Pairs of a piece key and the full text to put in its place. It is a list because some cases
    // need several pieces changed at once, such as a walk of 0 together with a bus time of 10.
    std::vector<std::pair<const char*, const char*>> replace;
    int column;
    // The clean-up differs by column. `null` is cut out of the address in any letter case, and out
    // of the introduction even inside a word, so `annullment` becomes `anment`. The name,
    // association and licence keep it, so a bare `null` there is written as text.
    const char* expected;
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTest, GivesTheColumn) {
    QMap<QString, QString> replace;
    for (const auto& [key, piece] : GetParam().replace) replace.insert(U(key), U(piece));
    const QList<QStringList> records = Extract(AgencyPieces(replace));
    ASSERT_EQ(records.size(), 1);
    // `at` counts from 0, hence the subtraction: column 17, the detail address, is index 16.
    EXPECT_EQ(records[0].at(GetParam().column - 1), U(GetParam().expected));
}

// The postal cases fix the order of two steps: the length is tested once the quotes are gone but
// before spaces are trimmed. `1000001` has seven characters and gives an empty column, while the
// same digits behind a space count as eight, pass, and come out as `〒1000001`. Flags count only
// when the value is exactly `true` after quotes and spaces are removed, so `True` and `1` are off.
// They are matched to services by position, so a piece with the key `other` in second place still
// switches on the second service.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldTest,
    ::testing::Values(
        // company name and code
        FieldCase{"NameOtherAbbreviation",
                  {{"kai_nm", R"({\"kai_nm\":\"(有)山田不動産\")"}},
                  2,
                  "有限会社山田不動産"},
        FieldCase{"NameWithoutKeyLeavesEmpty", {{"kai_nm", R"(\"name\":\"X\")"}}, 2, ""},
        FieldCase{"NameNullStays", {{"kai_nm", R"(\"kai_nm\":\"nullテスト\")"}}, 2, "nullテスト"},
        FieldCase{"CodeWithoutValue", {{"kai_no", R"(\"kai_no\")"}}, 1, ""},
        FieldCase{"NoCodeNoDetailUrl", {{"kai_no", R"(\"kai_no\")"}}, 17, ""},
        FieldCase{"NumericCode",
                  {{"kai_no", R"(\"kai_no\": 42 )"}},
                  17,
                  "https://site2.example/agency/42"},
        // postal code
        FieldCase{"PostalSevenCharactersEmpty", {{"syz1_pos", R"(\"syz1_pos\":1000001)"}}, 5, ""},
        FieldCase{
            "PostalQuotedSevenDigitsEmpty", {{"syz1_pos", R"(\"syz1_pos\":\"1000001\")"}}, 5, ""},
        FieldCase{"PostalNullEmpty", {{"syz1_pos", R"(\"syz1_pos\":null)"}}, 5, ""},
        FieldCase{"PostalEightBeforeTrimming",
                  {{"syz1_pos", R"(\"syz1_pos\": 1000001)"}},
                  5,
                  "〒1000001"},
        FieldCase{"PostalNullNotRemoved",
                  {{"syz1_pos", R"(\"syz1_pos\":\"nullnull\")"}},
                  5,
                  "〒nullnull"},
        // address, phone, fax
        FieldCase{"AddressNullRemovedAnyCase",
                  {{"syz1_nm1", R"(\"syz1_nm1\":\"東京都NuLl千代田区\")"}},
                  6,
                  "東京都千代田区"},
        FieldCase{"AddressIdeographicSpaceTrimmed",
                  {{"syz1_nm1", "\\\"syz1_nm1\\\":\\\"東京都\u3000\\\""}},
                  6,
                  "東京都"},
        FieldCase{"AddressValueKeepsColons", {{"syz1_nm1", R"(\"syz1_nm1\":\"A:B\")"}}, 6, "A:B"},
        FieldCase{"PhoneNull", {{"tel1", R"(\"tel1\":null)"}}, 7, ""},
        FieldCase{"FaxZerosEmpty", {{"fax1", R"(\"fax1\":\"000-0000-0000\")"}}, 8, ""},
        FieldCase{"FaxNull", {{"fax1", R"(\"fax1\":null)"}}, 8, ""},
        // access
        FieldCase{"AccessEmptyLine", {{"ensen_nm", R"(\"ensen_nm\":\"\")"}}, 9, "B駅 徒歩5分"},
        FieldCase{"AccessLineWithoutValue", {{"ensen_nm", R"(\"ensen_nm\")"}}, 9, "B駅 徒歩5分"},
        FieldCase{"AccessBus",
                  {{"toho", R"(\"toho\":\"0\")"}, {"bus", R"(\"bus\":\"10\")"}},
                  9,
                  "A線 / B駅 バス10分"},
        FieldCase{"AccessNoStation", {{"eki_nm", R"(\"eki_nm\":null)"}}, 9, "A線 徒歩5分"},
        FieldCase{"AccessCompanionWithoutValue", {{"toho", R"(\"toho\")"}}, 9, "A線 / B駅"},
        // holidays and hours
        FieldCase{"HolidaysOne", {{"kyujitsu2", R"(\"kyujitsu2\":\"\")"}}, 11, "土"},
        FieldCase{"HolidaysSecondOnly", {{"kyujitsu1", R"(\"kyujitsu1\":null)"}}, 11, "日"},
        FieldCase{"HoursColonsEmpty",
                  {{"eigyo_s", R"(\"eigyo_s\":\":\")"}, {"eigyo_e", R"(\"eigyo_e\":\":\")"}},
                  10,
                  ""},
        FieldCase{"HoursUntilOnly", {{"eigyo_s", R"(\"eigyo_s\":\":\")"}}, 10, "18:00"},
        FieldCase{"RepresentativeWithoutValueStillGroups",
                  {{"daihyo_n", R"(\"daihyo_n\")"}},
                  11,
                  "土、日"},
        // other keyed values
        FieldCase{"AssociationKeepsNull", {{"kyokai_nm", R"(\"kyokai_nm\":null)"}}, 13, "null"},
        FieldCase{"LicenceKeepsNull", {{"menkyo_n", R"(\"menkyo_n\":null)"}}, 14, "null"},
        FieldCase{"HomePageNull", {{"hp_l", R"(\"hp_l\":null)"}}, 15, ""},
        FieldCase{"HomePageKeepsColons",
                  {{"hp_l", R"(\"hp_l\":\"http://a.jp:8080/x\")"}},
                  15,
                  "http://a.jp:8080/x"},
        // A link keeps its query; the other clean-up still applies (a full-width digit).
        FieldCase{"HomePageKeepsItsQuery",
                  {{"hp_l", R"(\"hp_l\":\"https://a.jp/shop/?id=12&p=１\")"}},
                  15,
                  "https://a.jp/shop/?id=12&p=1"},
        FieldCase{"IntroductionNullInsideWord",
                  {{"datail_p", R"(\"datail_p\":\"annullment\")"}},
                  3,
                  "anment"},
        FieldCase{
            "RegistrationDashes", {{"system_n", R"(\"system_n\":\"2019-4-1\")"}}, 16, "2019/4/1"},
        // feature flags
        FieldCase{"FlagsOtherSpellingsAreFalse",
                  {{"feature_1", R"(\"feature_1\":True)"}, {"feature_3", R"(\"feature_3\":1)"}},
                  4,
                  ""},
        FieldCase{"FlagQuotedTrue",
                  {{"feature_2", R"(\"feature_2\":\"true\")"}},
                  4,
                  "保証人無対応可、入居ローン可、法人契約"},
        FieldCase{"FlagsByPositionNotKey",
                  {{"feature_2", R"(\"other\":true)"}},
                  4,
                  "保証人無対応可、入居ローン可、法人契約"},
        FieldCase{"LastFlagWithClosingBraces",
                  {{"feature_27", R"(\"feature_27\":true}]})"}},
                  4,
                  "保証人無対応可、法人契約"},
        FieldCase{"LastFlagAlone",
                  {{"feature_1", R"(\"feature_1\":false)"},
                   {"feature_3", R"(\"feature_3\":false)"},
                   {"feature_27", R"(\"feature_27\": true )"}},
                  4,
                  "一級建築士"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is read only when at least three pieces stand before the code. At index 2 the name
// piece is already two places back, at position 0, and the column is still empty; at index 3 it
// sits at position 1 and is found.
TEST(ExtractSite2Records, CodeNearTheStartLeavesNameEmpty) {
    for (int index = 0; index <= 3; ++index) {
        // The name piece stands two places before the code wherever there is room for it.
        QStringList pieces;
        for (int i = 0; i < index; ++i) pieces.append(QStringLiteral("filler"));
        // The guard keeps the index from going negative for the first two rounds. From index 2 on,
        // one filler is overwritten, so the code still lands at position `index`.
        if (index >= 2) pieces[index - 2] = U(R"(\"kai_nm\":\"名前\")");
        pieces << U(R"(\"kai_no\":\"7\")") << U(R"(\"feature_1\":true)");
        const QList<QStringList> records = Extract(pieces);
        ASSERT_EQ(records.size(), 1) << index;
        EXPECT_EQ(records[0].at(1), index == 3 ? U("名前") : QString()) << index;
    }
}

TEST(ExtractSite2Records, NameTakenTwoPiecesBeforeTheCode) {
    const QStringList pieces = {U("a"), U(R"(\"kai_nm\":\"名前\")"), U(R"(\"kai_kn\":\"x\")"),
                                U(R"(\"kai_no\":\"7\")"), U(R"(\"feature_1\":false)")};
    const QList<QStringList> records = Extract(pieces);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].at(1), U("名前"));
    EXPECT_EQ(records[0].at(0), U("7"));
}

// Each code starts a new record. The second agency has only flag 2 on, so its services column
// holds that one label and none from the first agency, and the columns without a piece come out
// empty.
TEST(ExtractSite2Records, OneRecordPerAgencyAndNothingCarriesOver) {
    QStringList pieces = AgencyPieces();
    // A second agency with few fields: nothing of the first one may leak into it.
    pieces << U(R"({\"kai_nm\":\"(株)二番\")") << U(R"(\"kai_kn\":\"x\")")
           << U(R"(\"kai_no\":\"999\")") << U(R"(\"tel1\":\"03-9\")") << U(R"(\"feature_1\":false)")
           << U(R"(\"feature_2\":true)");
    const QList<QStringList> records = Extract(pieces);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1], UList({"999", "株式会社二番", "", "入居ローン可", "", "", "03-9", "", "",
                                 "", "", "", "", "", "", "", "https://site2.example/agency/999"}));
}

// After a record has been written, another `feature_1` piece without a new code in between must
// not write a second one, even though a changed phone number came before it.
TEST(ExtractSite2Records, SecondFeaturePieceWritesNothing) {
    QStringList pieces = AgencyPieces();
    pieces << U(R"(\"tel1\":\"changed\")") << U(R"(\"feature_1\":true)");
    EXPECT_EQ(Extract(pieces).size(), 1);
}

// The phone piece comes before the code, and the code clears what was gathered so far. Fields
// therefore count only when they follow the code of their agency; the name is the exception, being
// looked up backwards from it.
TEST(ExtractSite2Records, FieldsBeforeTheCodeAreEmptiedByIt) {
    const QStringList pieces = {U(R"(\"tel1\":\"03-1\")"), U(R"(\"kai_nm\":\"N\")"), U("x"),
                                U(R"(\"kai_no\":\"1\")"), U(R"(\"feature_1\":false)")};
    const QList<QStringList> records = Extract(pieces);
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].at(6), QString());
}

TEST(ExtractSite2Records, FeatureBeforeAnyCodeWritesOnlyServices) {
    const QStringList pieces = {U(R"(\"feature_1\":true)"), U(R"(\"feature_2\":true)")};
    const QList<QStringList> records = Extract(pieces);
    ASSERT_EQ(records.size(), 1);
    // Seventeen empty columns, of which only the fourth is filled. Without a code there is no
    // detail address either.
    QStringList expected(17);
    expected[3] = U("保証人無対応可、入居ローン可");
    EXPECT_EQ(records[0], expected);
}

// Writing is triggered by the `feature_1` piece, not by the end of the list, so an agency that is
// still open when the pieces run out is dropped.
TEST(ExtractSite2Records, AgencyWithoutFlagsIsNotWritten) {
    const QStringList pieces = {U(R"(\"a\":1)"), U(R"(\"kai_nm\":\"N\")"), U("x"),
                                U(R"(\"kai_no\":\"1\")"), U(R"(\"tel1\":\"2\")")};
    EXPECT_TRUE(Extract(pieces).isEmpty());
}

TEST(ExtractSite2Records, GroupsNearTheEndUseOnlyTheirOwnPiece) {
    // Fewer than four pieces behind the keyed piece: the companions are not read.
    const QStringList access = {U(R"(\"kai_no\":\"1\")"), U(R"(\"ensen_nm\":\"A線\")"),
                                U(R"(\"eki_nm\":\"B駅\")"), U(R"(\"toho\":\"5\")"),
                                U(R"(\"feature_1\":false)")};
    QList<QStringList> records = Extract(access);
    ASSERT_EQ(records.size(), 1);
    // Three pieces follow `ensen_nm` here, one too few, so the station and walk are ignored
    // although they are present, and the line name stands alone.
    EXPECT_EQ(records[0].at(8), U("A線"));

    const QStringList hours = {U(R"(\"kai_no\":\"1\")"), U(R"(\"daihyo_n\":\"代表\")"),
                               U(R"(\"h1\":\"土\")"), U(R"(\"h2\":\"日\")"),
                               U(R"(\"feature_1\":false)")};
    records = Extract(hours);
    ASSERT_EQ(records.size(), 1);
    // The representative comes from the keyed piece itself and survives, while the holidays in the
    // pieces behind it are not read.
    EXPECT_EQ(records[0].at(11), U("代表"));
    EXPECT_EQ(records[0].at(10), QString());
}

// The two columns lie side by side but are filled from pieces far apart, the introduction by its
// key and the services from the run of flags at the end. Neither may overwrite the other.
TEST(ExtractSite2Records, IntroductionAndServicesKeepTheirOwnColumns) {
    QMap<QString, QString> replace;
    replace.insert(U("datail_p"), U(R"(\"datail_p\":\"紹介\")"));
    const QList<QStringList> records = Extract(AgencyPieces(replace));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].at(2), U("紹介"));
    EXPECT_EQ(records[0].at(3), U("保証人無対応可、法人契約"));
}

TEST(ExtractSite2Records, StopsAfterThePieceAtHand) {
    QStringList pieces = AgencyPieces();
    pieces += AgencyPieces();
    RecordingSink sink;
    // The list holds two agencies, so a single record shows that the request made while writing
    // the first one ended the run.
    sink.stopAfter = 1;
    ExtractSite2Records(pieces, kOrigin, sink);
    EXPECT_EQ(sink.records.size(), 1);

    RecordingSink stoppedFromTheStart;
    stoppedFromTheStart.stop = true;
    ExtractSite2Records(
        {U(R"(\"feature_1\":true)"), U(R"(\"kai_no\":\"1\")"), U(R"(\"feature_1\":true)")}, kOrigin,
        stoppedFromTheStart);
    // The stop is looked at after a piece has been handled, not before. The first `feature_1`
    // piece is still processed and writes its record; the code and the second flag behind it,
    // which would start and write another, are not reached.
    EXPECT_EQ(stoppedFromTheStart.records.size(), 1);
}

// The order is part of the contract, because flag n is paired with the label at index n - 1:
// `feature_1` with the first and `feature_27` with the last. Two labels from the middle are
// checked as well, so that an entry lost or inserted before them shows up.
TEST(FeatureLabels, AreTheTwentySevenServicesInOrder) {
    EXPECT_EQ(FeatureLabels.front(), U("保証人無対応可"));
    EXPECT_EQ(FeatureLabels[7], U("E-Mail対応可"));
    EXPECT_EQ(FeatureLabels[17], U("24時間管理"));
    EXPECT_EQ(FeatureLabels.back(), U("一級建築士"));
}

}  // namespace
}  // namespace orvel
