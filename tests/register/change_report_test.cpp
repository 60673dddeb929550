/*
 * Checks the CSV report of changes byte by byte, from its name beside the output to its resumption
 * after a break. A report is begun or continued for an output path, takes one line for each change
 * and is then closed; the file appears only with the first change. Its size in bytes is what a
 * caller keeps in order to resume, and continuing cuts the file back to that size.
 */
#include "register/change_report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "register/register_fixture.h"
#include "support/file_bytes.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::ReadFile;

// A .csv ending is dropped in either case and written anew in small letters; another ending stays
// as part of the name.
TEST(ChangeReportTest, LiesBesideTheOutput) {
    EXPECT_EQ(ChangeReport::PathFor("/d/out.csv"), "/d/out_変更.csv");
    EXPECT_EQ(ChangeReport::PathFor("/d/OUT.CSV"), "/d/OUT_変更.csv");
    EXPECT_EQ(ChangeReport::PathFor("/d/out.txt"), "/d/out.txt_変更.csv");
}

TEST(ChangeReportTest, HeaderAndLinesInTheOutputsEncoding) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.csv");
    AgencyRecord quoted = Agency("101", "甲\"不動産\"");
    // Columns are counted from 0, so 5 and 6 are the address and the telephone, the sixth and
    // seventh values of the line.
    AgencyChange changed{ChangeKind::Changed, {5, 6}, quoted};
    AgencyChange removed{ChangeKind::Removed, {}, Agency("－", "乙不動産")};

    const QString header =
        "\"区分\",\"エリア\",\"変更項目\",\"会社コード\",\"会社名\",\"会社紹介\",\"サービス内容\","
        "\"郵便番号\",\"住所\",\"電話番号\",\"FAX番号\",\"交通\",\"営業時間\",\"定休日\","
        "\"代表者\",\"所属団体名\",\"免許番号\",\"会社ホームページ\",\"登録日\","
        "\"詳細ページURL\"\r\n";
    const QString first =
        "\"変更\",\"東京都千代田区\",\"住所・電話番号\",\"101\",\"甲\"\"不動産\"\"\",\"v3\","
        "\"v4\",\"v5\",\"東京都千代田区1-1\",\"03-0000-0000\",\"v8\",\"v9\",\"v10\",\"v11\","
        "\"v12\",\"v13\",\"東京都知事(1)第1号\",\"v15\",\"v16\","
        "\"https://127.0.0.1/detail/101甲\"\"不動産\"\"\"\r\n";
    // A removed agency is written with its values in full, but with no changed columns.
    const QString second =
        "\"掲載終了\",\"東京都千代田区\",\"\",\"－\",\"乙不動産\",\"v3\",\"v4\",\"v5\","
        "\"東京都千代田区1-1\",\"03-0000-0000\",\"v8\",\"v9\",\"v10\",\"v11\",\"v12\",\"v13\","
        "\"東京都知事(1)第1号\",\"v15\",\"v16\",\"https://127.0.0.1/detail/－乙不動産\"\r\n";

    for (OutputEncoding encoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
        SCOPED_TRACE(OutputEncodingName(encoding).toStdString());
        ChangeReport report;
        report.Begin(out, Site::Two, encoding);
        EXPECT_FALSE(QFile::exists(report.Path()));  // nothing yet, no file
        ASSERT_TRUE(report.Add("東京都千代田区", changed));
        ASSERT_TRUE(report.Add("東京都千代田区", removed));
        report.Close();
        const QByteArray bytes = ReadFile(dir.filePath("out_変更.csv"));
        // Only UTF-8 starts with a byte order mark. CsvLineBytes adds the line end itself, so the
        // two characters of it are taken off first.
        const QByteArray want =
            encoding == OutputEncoding::Utf8
                ? QByteArray("\xEF\xBB\xBF") + (header + first + second).toUtf8()
                : CsvLineBytes(header.chopped(2), encoding) +
                      CsvLineBytes(first.chopped(2), encoding) +
                      CsvLineBytes(second.chopped(2), encoding);
        EXPECT_EQ(bytes, want);
        // The size counts bytes, mark and header included, so it can serve as a position in the
        // file.
        EXPECT_EQ(report.Size(), want.size());
    }
}

TEST(ChangeReportTest, AFreshRunRemovesTheOldReportAndAResumeCutsItBack) {
    QTemporaryDir dir;
    const QString out = dir.filePath("out.csv");
    const AgencyChange added{ChangeKind::Added, {}, Agency("101", "甲不動産")};
    ChangeReport report;
    report.Begin(out, Site::One, OutputEncoding::Utf8);
    ASSERT_TRUE(report.Add("東京都 - 千代田区", added));
    // Taken after the first line, as a caller would note it before a break.
    const qint64 kept = report.Size();
    ASSERT_TRUE(report.Add("東京都 - 中央区", added));
    report.Close();
    const QByteArray whole = ReadFile(report.Path());

    // Resumed where the first line was: the second comes again, once.
    ChangeReport resumed;
    ASSERT_TRUE(resumed.Continue(out, kept, Site::One, OutputEncoding::Utf8));
    EXPECT_EQ(resumed.Size(), kept);
    ASSERT_TRUE(resumed.Add("東京都 - 中央区", added));
    resumed.Close();
    EXPECT_EQ(ReadFile(report.Path()), whole);

    // A report shorter than recorded is refused.
    ChangeReport tooLong;
    // One byte more than the file has: lines that were noted are missing, so the report cannot be
    // continued.
    EXPECT_FALSE(tooLong.Continue(out, whole.size() + 1, Site::One, OutputEncoding::Utf8));
    EXPECT_FALSE(tooLong.Error().isEmpty());

    // Resumed before any line, or started afresh: no report until a change is found.
    ChangeReport none;
    ASSERT_TRUE(none.Continue(out, 0, Site::One, OutputEncoding::Utf8));
    EXPECT_FALSE(QFile::exists(report.Path()));
}

}  // namespace
}  // namespace orvel
