#include "site1/page_lines.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace orvel {
namespace {

struct SplitCase {
    const char* name;
    QString text;
    QStringList lines;
};

TEST(PageLinesTest, SplitsAtEveryKindOfLineBreak) {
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
    for (const SplitCase& c : cases) EXPECT_EQ(SplitPageLines(c.text), c.lines) << c.name;
}

TEST(PageLinesTest, LoadsUtf8WithoutByteOrderMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath("page.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBF<p>東京都</p>\r\n\xFF\n");
    file.close();

    const QStringList lines = LoadPageLines(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("<p>東京都</p>"));
    EXPECT_EQ(lines[1], QString(QChar::ReplacementCharacter));
    EXPECT_TRUE(LoadPageLines(dir.filePath("missing.html")).isEmpty());
}

}  // namespace
}  // namespace orvel
