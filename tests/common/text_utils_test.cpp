/*
 * Pins down the text helpers with tables of input and expected output, one test per helper. Each
 * test loops over its table, turns UTF-16 literals into QString with U() where the table holds
 * them, and compares with EXPECT_EQ, so one failing row does not hide the rows after it. The text
 * or name streamed after the check tells which row failed. The tests share no mutable state and
 * can run in any order.
 */
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "common/qstring_printer.h"

namespace orvel {
namespace {

// Without a length, fromUtf16 reads up to the terminating zero, so a row cannot hold U+0000 inside
// its text: everything after it would be dropped.
QString U(const char16_t* text) {
    return QString::fromUtf16(text);
}

struct UnaryCase {
    const char16_t* input;
    const char16_t* expected;
};

TEST(TrimTextTest, DropsControlAndSpaceCodeUnitsAtBothEndsOnly) {
    const UnaryCase cases[] = {
        {u"  abc  ", u"abc"},
        {u"\t\r\n abc\x01\x1f", u"abc"},
        {u"\u3000abc\u3000", u"\u3000abc\u3000"},  // the ideographic space stays
        {u" a b ", u"a b"},
        {u" \t\r\n ", u""},
        {u"", u""},
        {u"\u00a0abc", u"\u00a0abc"},  // only code units up to U+0020
        {u"!x!", u"!x!"},              // U+0021 is the first kept one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimText(U(c.input)), U(c.expected)) << QString::fromUtf16(c.input).toStdString();
    }
}

// Zero means no match, which is why positions start at 1. An empty pattern also gives 0, whereas
// QString::indexOf would report it as found at the start. In the emoji row the pair fills
// positions 1 and 2, so x is at 3.
TEST(FindTextTest, ReturnsOneBasedUtf16PositionOfFirstExactMatch) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int expected;
    } const cases[] = {
        {u"abcabc", u"c", 3},
        {u"abc", u"a", 1},
        {u"abc", u"abcd", 0},
        {u"abc", u"B", 0},  // letter case matters
        {u"abc", u"", 0},
        {u"", u"a", 0},
        {u"\U0001F600x", u"x", 3},  // a surrogate pair counts as two positions
        {u"東京都千代田区", u"千代田", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindText(U(c.text), U(c.pattern)), c.expected)
            << U(c.text).toStdString() << " / " << U(c.pattern).toStdString();
    }
}

// Upper-casing the whole text first would break the ß rows: "ßa-b" would become "SSA-B", with A at
// index 2, where the original holds the dash. It would also make "ss" match inside "straße". For
// "aaa" the match at 0 consumes two characters, and the single "a" left over cannot match again.
TEST(ReplaceAllTest, IgnoresCaseWithoutOverlapAndWithoutRescanning) {
    struct Case {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        const char16_t* expected;
    } const cases[] = {
        {u"Abc abc ABC", u"b", u"-", u"A-c a-c A-C"},
        {u"aa", u"a", u"aa", u"aaaa"},  // inserted text is not searched again
        {u"aaa", u"aa", u"b", u"ba"},   // left to right, no overlap
        {u"abc", u"", u"x", u"abc"},
        {u"", u"a", u"x", u""},
        {u"abc", u"B", u"", u"ac"},
        {u"ａＡ", u"ａ", u"x", u"xx"},  // full-width letters have case too
        {u"xyz", u"q", u"r", u"xyz"},
        // Upper case that is longer than the character (ß -> SS, ﬁ -> FI) must not shift
        // the positions of later matches.
        {u"ßa-b", u"A", u"x", u"ßx-b"},
        {u"straße STRASSE", u"ss", u"x", u"straße STRAxE"},
        {u"ﬁle.ﬁle", u"E", u"3", u"ﬁl3.ﬁl3"},
        {u"\U0001F600a\U0001F600", u"A", u"b", u"\U0001F600b\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(U(c.text), U(c.from), U(c.to)), U(c.expected))
            << U(c.text).toStdString() << " / " << U(c.from).toStdString();
    }
}

// Dropping empty pieces means that an index is not a column number: "13101,,東京都" gives 東京都 at
// index 1, not 2. An empty delimiter yields the whole text as one piece, and half a delimiter, as
// in "a<", is ordinary text.
TEST(SplitTextTest, AppendsNonEmptyPiecesAndKeepsWhatTheListHeld) {
    struct Case {
        const char16_t* text;
        const char16_t* delimiter;
        QStringList expected;
    } const cases[] = {
        {u"13101,tokyo,東京都千代田区", u",", {U(u"13101"), U(u"tokyo"), U(u"東京都千代田区")}},
        {u"13101,,東京都", u",", {U(u"13101"), U(u"東京都")}},
        {u",a,,b,", u",", {U(u"a"), U(u"b")}},
        {u"a,b", u",", {U(u"a"), U(u"b")}},
        {u",,,", u",", {}},
        {u"", u",", {}},
        {u"abc", u",", {U(u"abc")}},
        {u"a,b", u"", {U(u"a,b")}},
        {u"a<>b<><>c", u"<>", {U(u"a"), U(u"b"), U(u"c")}},
        {u"a<", u"<>", {U(u"a<")}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry so that a helper which clears or reassigns it would fail
        // here.
        QStringList list{QStringLiteral("kept")};
        SplitText(U(c.text), U(c.delimiter), list);
        EXPECT_EQ(list, QStringList{QStringLiteral("kept")} + c.expected)
            << U(c.text).toStdString();
    }
}

struct SplitCase {
    const char* name;
    QString text;
    QStringList lines;
};

// A break ends a line rather than separating two, so "a\n" is one line and "\n" is one empty line.
// CR LF counts once: in "a\r\r\nb" the first CR ends "a" and the pair ends an empty line. Unlike
// SplitText, empty lines are kept.
TEST(SplitLinesTest, SplitsAtEveryKindOfLineBreak) {
    const SplitCase cases[] = {
        {"empty text has no line", "", {}},
        {"no break", "a", {"a"}},
        {"break at the end adds no empty line", "a\n", {"a"}},
        {"CR LF, CR and LF", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"empty line between", "a\n\nb", {"a", "", "b"}},
        {"CR then CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
        {"LF then CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"lone break", "\n", {""}},
        {"indentation kept", "  <p>\r\n\t<div>", {"  <p>", "\t<div>"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.name;
}

// The bar in "a―b" turns into a hyphen while the similar-looking "—" stays, so copy these
// characters exactly when editing rows. A plain "?" becomes a hyphen too.
TEST(NormalizeTextTest, MakesSpacesDashesAndDigitsHalfWidthOnly) {
    const UnaryCase cases[] = {
        {u"〒１００－０００１　東京都", u"〒100-0001 東京都"},
        {u"A?B", u"A-B"},
        {u"０１２３４５６７８９", u"0123456789"},
        {u"a―b", u"a-b"},
        // Full-width letters, the long vowel mark and other dashes stay.
        {u"ＡＢＣ ー ‐ — ～", u"ＡＢＣ ー ‐ — ～"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeText(U(c.input)), U(c.expected)) << U(c.input).toStdString();
    }
}

// A match runs from a "<" to the nearest ">", swallowing a further "<" on the way, so "<b <c>"
// vanishes whole. A "<" with no ">" after it stays, as does the spare ">" in "<a>b>".
TEST(StripTagsTest, RemovesEachLessThanToNextGreaterThanSpan) {
    const UnaryCase cases[] = {
        {u"<p class=\"detail-item\">商号</p>", u"商号"},
        {u"a < b", u"a < b"},
        {u"<b <c>", u""},    // one match up to the first ">"
        {u"a<>b", u"a<>b"},  // a tag needs at least one code unit inside
        {u"x<br/>y<br />z", u"xyz"},
        {u"<a>b>", u"b>"},
        {u"a<b", u"a<b"},
        {u"<\U0001F600>ok", u"ok"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripTags(U(c.input)), U(c.expected)) << U(c.input).toStdString();
    }
}

// Half-width parentheses come out full-width even around text that is no abbreviation, or when
// unclosed, as in "(株". Both 合 and 同 expand to 合同会社, while 名 gives 合名会社.
TEST(ExpandCompanyTypeTest, WritesAbbreviationsOutWhereTheyStand) {
    const UnaryCase cases[] = {
        {u"(株)テスト不動産", u"株式会社テスト不動産"},
        {u"テスト(本店)", u"テスト（本店）"},
        {u"テスト不動産（有）", u"テスト不動産有限会社"},
        {u"（合）Ａ と （同）Ｂ", u"合同会社Ａ と 合同会社Ｂ"},
        {u"(医)(学)(独)(弁)(名)", u"医療法人学校法人独立行政法人弁護士法人合名会社"},
        {u"（一財）x（一社）y（特非）z", u"一般財団法人x一般社団法人y特定非営利活動法人z"},
        {u"株式会社テスト", u"株式会社テスト"},
        {u"(株", u"（株"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandCompanyType(U(c.input)), U(c.expected)) << U(c.input).toStdString();
    }
}

}  // namespace
}  // namespace orvel
