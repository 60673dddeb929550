#include "register/output_comparison.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "outputs/output_file.h"
#include "register/change_report.h"
#include "register/register_fixture.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "support/file_bytes.h"
#include "support/output_files.h"

namespace orvel {
namespace {

using testing::Agency;
using testing::ReadFile;
using testing::With;

class OutputComparisonTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Output(const QString& name, Site site, const QList<AgencyRecord>& records,
                   OutputEncoding encoding) {
        const QString path = dir_.filePath(name);
        testing::WriteOutput(path, site, encoding, records);
        return path;
    }

    // The report as made from both files read whole.
    QByteArray WholeReport(const QString& older, const QString& newer) {
        const Result<OutputFile> o = ReadOutputFile(older);
        const Result<OutputFile> n = ReadOutputFile(newer);
        EXPECT_TRUE(o && n);
        const QString path = dir_.filePath("whole.csv");
        ChangeReport report;
        report.BeginAt(path, n->site, n->encoding);
        EXPECT_TRUE(report.Start());
        for (const AgencyChange& change : CompareCrawls(o->records, n->records, true).changes)
            EXPECT_TRUE(report.Add(QString(), change));
        EXPECT_TRUE(report.Commit());
        report.Close();
        return ReadFile(path);
    }

    QTemporaryDir dir_;
};

// Keys seen more than once are matched in order, list records (no code) by name and licence;
// values over several lines and quotes move where later lines start. Streamed, the report has
// the bytes of the one made from both files whole, in either encoding and either site.
TEST_F(OutputComparisonTest, SameReportAsBothFilesReadWhole) {
    const AgencyRecord a = Agency("101", "甲不動産");
    const AgencyRecord a2 = With(Agency("101", "甲不動産"), 5, "大阪府大阪市1-1");
    const AgencyRecord list = Agency("－", "丸三不動産");
    const AgencyRecord multi = With(Agency("102", "乙\"不動産\""), 2, "一行目\n二行目\n三行目");
    const AgencyRecord b = Agency("103", "丙不動産");
    const AgencyRecord c = Agency("104", "丁不動産");
    const QList<AgencyRecord> older = {a, multi, a2, list, b, With(list, 6, "06-1111-1111")};
    // 新規: c and a third 101; 変更: the first 101, multi and both list records; 掲載終了: b.
    const QList<AgencyRecord> newer = {
        c, With(a, 8, "変わった交通"),     // the first 101: changed
        With(multi, 2, "一行目\n二行目"),  // changed across its lines
        a2,                                // the second 101: as it was
        With(list, 5, "東京都中央区1-1"),  // the first list record
        // The second list record: its telephone, and its page address, which is not compared.
        With(Agency("－", "丸三不動産"), 16, "https://127.0.0.1/moved"),
        Agency("101", "甲不動産"),  // a third 101: new
    };
    for (const Site site : {Site::One, Site::Two}) {
        for (const OutputEncoding oldEncoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
            for (const OutputEncoding newEncoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
                SCOPED_TRACE(QStringLiteral("site %1, encodings %2 %3")
                                 .arg(SiteNumber(site))
                                 .arg(int(oldEncoding))
                                 .arg(int(newEncoding))
                                 .toStdString());
                const QString o = Output("old.csv", site, older, oldEncoding);
                const QString n = Output("new.csv", site, newer, newEncoding);
                const QString report = dir_.filePath("report.csv");
                const Result<OutputComparison> compared = CompareOutputFiles(o, n, report);
                ASSERT_TRUE(compared) << compared.ErrorText().toStdString();
                EXPECT_EQ(compared->site, site);
                EXPECT_EQ(compared->added, 2);
                EXPECT_EQ(compared->changed, 4);
                EXPECT_EQ(compared->removed, 1);
                EXPECT_EQ(ReadFile(report), WholeReport(o, n));
            }
        }
    }
}

// Input errors come before a report that cannot be written and before sites that differ, as
// when both files were read whole; no report is left behind by any of them.
TEST_F(OutputComparisonTest, InputErrorsFirstAndNoReportLeft) {
    const QString one = Output("one.csv", Site::One, {Agency("101", "甲")}, OutputEncoding::Cp932);
    const QString two = Output("two.csv", Site::Two, {Agency("101", "甲")}, OutputEncoding::Cp932);
    const QString badTwo = dir_.filePath("bad_two.csv");
    {
        QFile file(badTwo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ReadFile(two) + "\"only\",\"three\",\"values\"\r\n");
    }
    const QString report = dir_.filePath("report.csv");
    const QString noFolder = dir_.filePath("missing/report.csv");
    struct Case {
        QString older, newer, report;
        ErrorKind kind;
        QString says;
    };
    const Case cases[] = {
        {one, two, report, ErrorKind::BadInput, "サイトの異なるファイルです: " + one},
        {one, badTwo, report, ErrorKind::BadInput, badTwo + ": 3 行目: 値 3 個"},
        {one, badTwo, noFolder, ErrorKind::BadInput, badTwo + ": 3 行目"},
        {badTwo, one, report, ErrorKind::BadInput, badTwo + ": 3 行目"},
        {one, one, noFolder, ErrorKind::Failed, "出力ファイルを作成できません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        const Result<OutputComparison> compared = CompareOutputFiles(c.older, c.newer, c.report);
        ASSERT_FALSE(compared);
        EXPECT_EQ(compared.Kind(), c.kind);
        EXPECT_TRUE(compared.ErrorText().contains(c.says)) << compared.ErrorText().toStdString();
        EXPECT_FALSE(QFile::exists(c.report));
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }
}

}  // namespace
}  // namespace orvel
