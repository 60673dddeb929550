/*
 * Checks the decoding and line splitting of LoadPageLines on a small page written to a temporary
 * folder.
 */
#include "site1/page_lines.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace orvel {
namespace {

TEST(PageLinesTest, LoadsUtf8WithoutByteOrderMark) {
    QTemporaryDir dir;
    const QString path = dir.filePath("page.html");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 0xFF never occurs in valid UTF-8, so it must become one replacement character; the final
    // newline must not add a third line.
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
