#include "common/cp932.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "common/qstring_printer.h"

namespace orvel {
namespace {

struct EncodeCase {
    const char16_t* text;
    const char* hex;
};

// The bytes Windows code page 932 gives, and what glibc's "CP932" gives where the two could
// differ.
TEST(Cp932Test, EncodesLikeWindowsCodePage932) {
    const EncodeCase cases[] = {
        {u"abc,\"\r\n", "6162632c220d0a"},
        {u"会社コード", "89ef8ed08352815b8368"},
        {u"代表者", "91e3955c8ed2"},  // 表 has 0x5C as its trail byte
        {u"～", "8160"},              // U+FF5E
        {u"－", "817c"},              // U+FF0D
        {u"㈱", "878a"},              // NEC row 13
        {u"髙", "fbfc"},              // the IBM extension, as Windows picks it
        {u"纊", "fa5c"},
        {u"ｱｲｳ", "b1b2b3"},
        {u"￢∵", "81ca81e6"},
        // glibc maps the wave dash and the minus sign to the same bytes as their full-width
        // forms, which is also what Windows' default conversion gives.
        {u"〜", "8160"},  // U+301C
        {u"−", "817c"},   // U+2212
        {u"¥", "5c"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ToCp932(text).toHex(), QByteArray(c.hex)) << text.toStdString();
    }
}

TEST(Cp932Test, EachUnmappableCodePointBecomesOneQuestionMark) {
    const EncodeCase cases[] = {
        {u"é", "3f"},
        {u"a\U0001F600b", "613f62"},  // a surrogate pair is one code point
        {u"\U0001F600\U0001F600", "3f3f"},
        {u"₩ü東", "3f3f938c"},
        {u"x\xD800y", "783f79"},          // a lone high surrogate
        {u"x\xDC00", "783f"},             // a lone low surrogate at the end
        {u"\xD800", "3f"},                // a high surrogate cut off at the end
        {u"\xD83D\xD83D\xDE00", "3f3f"},  // lone high, then a pair
        {u"", ""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ToCp932(text).toHex(), QByteArray(c.hex)) << text.toStdString();
    }
}

TEST(Cp932Test, LongTextIsConvertedWhole) {
    // Longer than iconv's output chunk, with an unmappable character on the chunk border.
    QString text = QString(700, QChar(0x6771));  // 東
    text += QChar(0x00E9);
    text += QString(700, QLatin1Char('a'));
    const QByteArray bytes = ToCp932(text);
    ASSERT_EQ(bytes.size(), 1400 + 1 + 700);
    EXPECT_EQ(bytes.mid(1398, 4), QByteArray("\x93\x8c?a"));
    EXPECT_EQ(FromCp932(bytes), QString(text).replace(QChar(0x00E9), QLatin1Char('?')));
}

TEST(Cp932Test, DecodesWhatItWrote) {
    const QString text = QStringLiteral("株式会社テスト不動産 〒100-0001 ㈱ ～ － 髙");
    EXPECT_EQ(FromCp932(ToCp932(text)), text);
    EXPECT_EQ(FromCp932(QByteArray::fromHex("8160817c")), QString::fromUtf16(u"～－"));
    EXPECT_EQ(FromCp932(QByteArray::fromHex("41ff42")), QString::fromUtf16(u"A\uFFFDB"));
    EXPECT_EQ(FromCp932(QByteArray::fromHex("4189")), QString::fromUtf16(u"A\uFFFD"));
}

// The start-up check: true for the converter this C library has, false for a name it lacks
// (as on a system without glibc's conversion modules).
TEST(Cp932Test, ConverterCheckTellsWhetherTheCodesetOpens) {
    EXPECT_TRUE(Cp932ConverterOpens());
    EXPECT_FALSE(Cp932ConverterOpens("ORVEL-NO-SUCH-CODESET"));
}

}  // namespace
}  // namespace orvel
