/*
 * Runs the merge of the two sites' output files on small fixtures and checks the merged CSV, the
 * list of pairs to check, the workbook and the refusals. Site1Records() and Site2Records() belong
 * together: the expected counts, row orders and codes come from how their records pair up, so a
 * record changed in one list shifts the numbers in several tests. MergeTest::Merge() writes both
 * lists to a temporary folder and merges them, and Read() parses the results back. Other tests
 * write inputs of their own and call MergeOutputs() directly. The key functions behind the pairing
 * are checked by themselves first.
 */
#include "merge/merge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "support/file_bytes.h"
#include "support/small_filesystem.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using namespace orvel::testing;

// A record with its code, name, license, telephone and address; the rest "<code>-<column>".
QStringList Office(const QString& code, const QString& license, const QString& phone,
                   const QString& address) {
    // Record() fills 17 values whose suffix counts from 1, so index 7 holds "<code>-8". The
    // indexes set below are the ones the matching and the check file depend on; the untouched
    // values show in a merged row which site and column they came from.
    QStringList r = Record(code);
    r[0] = code;
    r[1] = code + QStringLiteral("不動産");
    r[5] = address;
    r[6] = phone;
    r[13] = license;
    return r;
}

// Licenses shared by several records: kL1 joins A to u-A, kL2 is held by H, B and u-H, and kL6 by
// X, u-X1 and u-X2. The other records spell theirs out, since only one office on a site has it.
const QString kL1 = QStringLiteral("東京都知事(3)第00001号");
const QString kL2 = QStringLiteral("国土交通大臣(1)第00002号");
const QString kL6 = QStringLiteral("東京都知事(2)第00006号");

// Site 1: each case of the matching once.
QList<QStringList> Site1Records() {
    // Eight records, of which A, H, W and P find a partner in Site2Records(). B, N, X and S stay
    // alone, each for a different reason.
    QStringList alpha = Office(QStringLiteral("A"), kL1, QStringLiteral("03-1111-1111"),
                               QStringLiteral("東京都千代田区1-1"));
    alpha[7] = QString();  // FAX: site 2 has it
    return {
        alpha,
        // A head office and its branch under one license.
        Office(QStringLiteral("H"), kL2, QStringLiteral("03-2222-2222"),
               QStringLiteral("東京都港区2-2")),
        Office(QStringLiteral("B"), kL2, QStringLiteral("06-3333-3333"),
               QStringLiteral("大阪府大阪市北区3-3")),
        Office(QStringLiteral("W"), QStringLiteral("東京都知事(5)第12345号"),
               QStringLiteral("03-4444-4444"), QStringLiteral("w")),
        // No license: never merged, whatever else is the same.
        Office(QStringLiteral("N"), QString(), QStringLiteral("03-5555-5555"),
               QStringLiteral("東京都新宿区5-5")),
        // Two candidates on site 2.
        Office(QStringLiteral("X"), kL6, QStringLiteral("03-6666-6666"), QStringLiteral("x")),
        Office(QStringLiteral("S"), QStringLiteral("東京都知事(1)第00007号"),
               QStringLiteral("03-7777-7777"), QStringLiteral("s")),
        // The same address, written with its postal code and spaces on site 2.
        Office(QStringLiteral("P"), QStringLiteral("東京都知事(1)第00008号"),
               QStringLiteral("03-8888-8888"), QStringLiteral("東京都渋谷区8-8")),
    };
}

// The counterparts of Site1Records(), their codes marked with "u-". A pair needs equal license
// keys that are not empty, and then the same telephone or the same address. W is joined by
// telephone alone, as "w" and "other" differ; P is joined by address alone, as 03-8888-8888 and
// 03-9999-8888 differ. u-T has a license no record of site 1 holds.
QList<QStringList> Site2Records() {
    QStringList alpha = Office(QStringLiteral("u-A"), kL1, QStringLiteral("03-1111-1111"),
                               QStringLiteral("東京都千代田区一丁目1"));
    // Site 1 leaves this value empty for A, so the merged row has to take it from here.
    alpha[7] = QStringLiteral("03-1111-0000");
    return {
        alpha,
        Office(QStringLiteral("u-H"), kL2, QStringLiteral("03-2222-2222"),
               QStringLiteral("東京都港区2-2")),
        // Full-width forms of W's license and telephone.
        Office(QStringLiteral("u-W"), QStringLiteral("東京都知事（５）第１２３４５号"),
               QStringLiteral("０３－４４４４－４４４４"), QStringLiteral("other")),
        Office(QStringLiteral("u-N"), QString(), QStringLiteral("03-5555-5555"),
               QStringLiteral("東京都新宿区5-5")),
        Office(QStringLiteral("u-X1"), kL6, QStringLiteral("03-6666-6666"), QStringLiteral("x1")),
        Office(QStringLiteral("u-X2"), kL6 + QStringLiteral(" "), QStringLiteral("0366666666"),
               QStringLiteral("x2")),
        Office(QStringLiteral("u-T"), QStringLiteral("大阪府知事(1)第00009号"),
               QStringLiteral("06-9999-9999"), QStringLiteral("t")),
        Office(QStringLiteral("u-P"), QStringLiteral("東京都知事(1)第00008号"),
               QStringLiteral("03-9999-8888"), QStringLiteral("〒150-0001 東京都 渋谷区8-8")),
    };
}

// GoogleTest builds a new fixture object for each test, so each has a folder of its own that is
// removed with dir_. The same file names can be used in all the tests without one seeing another's
// files.
class MergeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    // Both fixture files in these encodings; the merge's result.
    MergeResult Merge(OutputEncoding site1, OutputEncoding site2, OutputEncoding out,
                      bool reversed = false, bool workbook = false) {
        // Both inputs are written anew on each call, so a test may call this twice with other
        // encodings. A second call also puts its result in the same all.csv; read the first result
        // before making it.
        WriteOutput(PathOf(QStringLiteral("one.csv")), Site::One, site1, Site1Records());
        WriteOutput(PathOf(QStringLiteral("two.csv")), Site::Two, site2, Site2Records());
        MergeOptions options;
        options.site1Path = PathOf(QStringLiteral("one.csv"));
        options.site2Path = PathOf(QStringLiteral("two.csv"));
        // Only the paths change places, not the contents: site1Path then names a file of site 2.
        // The merge must tell the sites apart by what the files hold.
        if (reversed) std::swap(options.site1Path, options.site2Path);
        options.outputPath = PathOf(QStringLiteral("all.csv"));
        options.encoding = out;
        options.workbook = workbook;
        return MergeOutputs(options);
    }

    CsvTable Read(const QString& name) {
        // The check is an EXPECT because GoogleTest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a table. On failure the caller goes on with an
        // empty table.
        const Result<CsvTable> table = ReadCsvTable(PathOf(name));
        EXPECT_TRUE(table) << table.ErrorText().toStdString();
        return table ? *table : CsvTable{};
    }

    QTemporaryDir dir_;
};

TEST(MergeKeysTest, FullAndHalfWidthFormsAreOneKey) {
    // Each row gives a key function, a raw value and its key. A license loses its spaces, the
    // ideographic one too, and takes half-width forms. A telephone keeps its digits only, so a
    // value without digits gives an empty key. An address loses a postal code at its start, with
    // or without 〒 and the dash, while numbers later in it, as in 1-2-3, stay.
    const struct {
        QString (*key)(const QString&);
        const char16_t* value;
        const char16_t* expected;
    } cases[] = {
        {LicenseKey, u"東京都知事（５）第１２３４５号", u"東京都知事(5)第12345号"},
        {LicenseKey, u" 東京都知事 (5)　第12345号 ", u"東京都知事(5)第12345号"},
        {LicenseKey, u"", u""},
        {PhoneKey, u"０３－４４４４－４４４４", u"0344444444"},
        {PhoneKey, u"(03) 4444-4444 代表", u"0344444444"},
        {PhoneKey, u"なし", u""},
        {AddressKey, u"〒150-0001 東京都 渋谷区8-8", u"東京都渋谷区8-8"},
        {AddressKey, u"１５０－０００１　東京都渋谷区８－８", u"東京都渋谷区8-8"},
        {AddressKey, u"1500001東京都渋谷区8-8", u"東京都渋谷区8-8"},
        {AddressKey, u"東京都渋谷区1-2-3", u"東京都渋谷区1-2-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.key(QString::fromUtf16(c.value)), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.value).toStdString();
}

// Each case of the matching in one pair of files: the rows in their order with their 所属 and
// codes, the check file, and the end counts.
TEST_F(MergeTest, OneRowPerOfficeInOrder) {
    const MergeResult result =
        Merge(OutputEncoding::Cp932, OutputEncoding::Utf8, OutputEncoding::Cp932);
    ASSERT_EQ(result.status, MergeResult::Status::Merged) << result.error.toStdString();
    // 8 + 8 records less the 4 joined pairs make 12 rows. X and its two candidates are not joined:
    // they stay three separate rows and add the 2 pairs to check.
    EXPECT_EQ(result.summary.rows, 12);
    EXPECT_EQ(result.summary.both, 4);
    EXPECT_EQ(result.summary.pairsToCheck, 2);
    // The check file lies beside the merged file and takes its name from it: all.csv gives
    // all_統合確認.csv.
    EXPECT_EQ(result.summary.checkPath, PathOf(QStringLiteral("all_統合確認.csv")));

    const CsvTable all = Read(QStringLiteral("all.csv"));
    EXPECT_EQ(all.encoding, OutputEncoding::Cp932);
    EXPECT_EQ(all.header, MergedColumns());
    // The three values that identify a row, joined into one string, so that a failure shows the
    // order and the pairing at a glance. Columns 16 and 17 hold the codes of site 1 and site 2;
    // the one without a record stays empty.
    QStringList shape;  // 所属:オルベル会社コード:ウサギマーク会社コード
    for (const QStringList& row : all.rows)
        shape << row.at(0) + QLatin1Char(':') + row.at(16) + QLatin1Char(':') + row.at(17);
    // Site 1's eight rows come first in their own order, joined or not. After them come the 8 - 4
    // = 4 records of site 2 that were not joined, also in file order.
    EXPECT_EQ(shape, (QStringList{
                         QStringLiteral("両方:A:u-A"),
                         QStringLiteral("両方:H:u-H"),   // the head office,
                         QStringLiteral("オルベル:B:"),  // its branch kept apart
                         QStringLiteral("両方:W:u-W"),   // full-width forms
                         QStringLiteral("オルベル:N:"),  // no license
                         QStringLiteral("オルベル:X:"),  // two candidates
                         QStringLiteral("オルベル:S:"),
                         QStringLiteral("両方:P:u-P"),  // the same address
                         QStringLiteral("ウサギマーク::u-N"),
                         QStringLiteral("ウサギマーク::u-X1"),
                         QStringLiteral("ウサギマーク::u-X2"),
                         QStringLiteral("ウサギマーク::u-T"),
                     }));

    // A merged row: site 1's value unless empty there (FAX), each site's own columns.
    const QStringList alpha = all.rows.at(0);
    ASSERT_EQ(alpha.size(), 20);
    // The suffixes show the origin: "A-16" is column 16 of site 1, "u-A-16" column 16 of site 2.
    // The address is site 1's although site 2 writes another, and the sixth value, 03-1111-0000,
    // is site 2's because A has none. Codes and last columns are kept for both sites, so neither
    // overwrites the other.
    const QStringList expectedAlpha = {
        QStringLiteral("両方"),
        QStringLiteral("A不動産"),
        QStringLiteral("A-5"),
        QStringLiteral("東京都千代田区1-1"),
        QStringLiteral("03-1111-1111"),
        QStringLiteral("03-1111-0000"),
        kL1,
        QStringLiteral("A-12"),
        QStringLiteral("A-16"),
        QStringLiteral("A-9"),
        QStringLiteral("A-10"),
        QStringLiteral("A-11"),
        QStringLiteral("A-3"),
        QStringLiteral("A-4"),
        QStringLiteral("A-15"),
        QStringLiteral("u-A-16"),
        QStringLiteral("A"),
        QStringLiteral("u-A"),
        QStringLiteral("A-17"),
        QStringLiteral("u-A-17"),
    };
    EXPECT_EQ(alpha, expectedAlpha);
    // A row of one site leaves the other's columns empty.
    EXPECT_EQ(all.rows.at(11).at(15), QStringLiteral("u-T-16"));  // 登録日
    // Site 2 has no such column. Its own column 15 is the home page, checked on the next line, and
    // must not land here by position.
    EXPECT_EQ(all.rows.at(11).at(14), QString());                 // 主な取扱物件
    // The home page is column 15 on site 2 but column 16 on site 1, where A's row shows "A-16" at
    // this same index. Columns are therefore matched by meaning, not by number.
    EXPECT_EQ(all.rows.at(11).at(8), QStringLiteral("u-T-15"));   // 会社ホームページ

    const CsvTable check = Read(QStringLiteral("all_統合確認.csv"));
    EXPECT_EQ(check.header,
              (QStringList{QStringLiteral("理由"), QStringLiteral("オルベル会社コード"),
                           QStringLiteral("ウサギマーク会社コード"), QStringLiteral("会社名"),
                           QStringLiteral("住所"), QStringLiteral("電話番号"),
                           QStringLiteral("免許番号")}));
    // The reason names the side with the single record first, here one of site 1 against two of
    // site 2.
    const QString reason = QStringLiteral("オルベルの1件にウサギマークの候補が2件");
    // One row per candidate pair. A value that is the same on both sides is written once, and
    // differing ones are joined with " / ". The comparison is on the raw text: u-X2's telephone
    // 0366666666 and its license with a space at the end have the same keys as X's, yet both forms
    // are shown.
    EXPECT_EQ(check.rows, (QList<QStringList>{
                              {reason, QStringLiteral("X"), QStringLiteral("u-X1"),
                               QStringLiteral("X不動産 / u-X1不動産"), QStringLiteral("x / x1"),
                               QStringLiteral("03-6666-6666"), kL6},
                              {reason, QStringLiteral("X"), QStringLiteral("u-X2"),
                               QStringLiteral("X不動産 / u-X2不動産"), QStringLiteral("x / x2"),
                               QStringLiteral("03-6666-6666 / 0366666666"),
                               kL6 + QStringLiteral(" / ") + kL6 + QStringLiteral(" ")},
                          }));
}

// A site-2 record with two site-1 candidates is merged with neither; the reason says which side.
TEST_F(MergeTest, TwoCandidatesOnSiteOneAreListedToo) {
    // 03-1 and 031 have the same telephone key, so u fits A1 and A2 equally well. The addresses a,
    // b and c differ and cannot decide it.
    const QStringList a =
        Office(QStringLiteral("A1"), kL1, QStringLiteral("03-1"), QStringLiteral("a"));
    const QStringList b =
        Office(QStringLiteral("A2"), kL1, QStringLiteral("03-1"), QStringLiteral("b"));
    const QStringList u =
        Office(QStringLiteral("u"), kL1, QStringLiteral("031"), QStringLiteral("c"));
    WriteOutput(PathOf(QStringLiteral("one.csv")), Site::One, OutputEncoding::Cp932, {a, b});
    WriteOutput(PathOf(QStringLiteral("two.csv")), Site::Two, OutputEncoding::Cp932, {u});
    const MergeResult result =
        MergeOutputs({PathOf(QStringLiteral("one.csv")), PathOf(QStringLiteral("two.csv")),
                      PathOf(QStringLiteral("all.csv"))});
    ASSERT_EQ(result.status, MergeResult::Status::Merged) << result.error.toStdString();
    // Nothing is joined, so the rows are simply 2 + 1 = 3.
    EXPECT_EQ(result.summary.rows, 3);
    EXPECT_EQ(result.summary.both, 0);
    const CsvTable check = Read(QStringLiteral("all_統合確認.csv"));
    ASSERT_EQ(check.rows.size(), 2);
    EXPECT_EQ(check.rows.at(0).at(0), QStringLiteral("ウサギマークの1件にオルベルの候補が2件"));
    // Both pairs are listed in site 1's order, and site 1's code stands before site 2's although
    // the single record is on site 2.
    EXPECT_EQ(check.rows.at(1).mid(1, 2), (QStringList{QStringLiteral("A2"), QStringLiteral("u")}));
}

// Inputs in either encoding and either order give the same rows; the output is in the encoding
// asked for: quoted values, no comma at the end, CR LF.
TEST_F(MergeTest, EitherEncodingAndOrder) {
    const MergeResult plain =
        Merge(OutputEncoding::Cp932, OutputEncoding::Utf8, OutputEncoding::Cp932);
    ASSERT_EQ(plain.status, MergeResult::Status::Merged);
    // Read now, since the next merge writes over all.csv.
    const CsvTable expected = Read(QStringLiteral("all.csv"));

    // Everything changes at once against the first merge: the encoding of both inputs, the order
    // of the paths and the encoding of the output. Only the rows must stay the same.
    const MergeResult other =
        Merge(OutputEncoding::Utf8, OutputEncoding::Cp932, OutputEncoding::Utf8, true);
    ASSERT_EQ(other.status, MergeResult::Status::Merged) << other.error.toStdString();
    const CsvTable all = Read(QStringLiteral("all.csv"));
    EXPECT_EQ(all.encoding, OutputEncoding::Utf8);
    EXPECT_EQ(all.rows, expected.rows);
    EXPECT_EQ(other.summary.pairsToCheck, 2);
    EXPECT_EQ(Read(QStringLiteral("all_統合確認.csv")).encoding, OutputEncoding::Utf8);

    // The raw bytes are checked because a parsed table no longer shows the byte order mark, the
    // quotes or the line ends.
    QFile file(PathOf(QStringLiteral("all.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A UTF-8 output begins with the byte order mark EF BB BF, directly followed by the header
    // line.
    const QByteArray header =
        "\xEF\xBB\xBF" + CsvLineBytes(FormatCsvValues(MergedColumns()), OutputEncoding::Utf8);
    EXPECT_TRUE(bytes.startsWith(header));
    // The last row is u-T and not u-P, the last record of site 2, because u-P was joined to P
    // further up.
    EXPECT_TRUE(bytes.endsWith("\"u-T-17\"\r\n"));
    EXPECT_FALSE(bytes.contains("\",\r\n"));
}

// The workbook beside the merged file carries it and the pairs to check.
TEST_F(MergeTest, WorkbookWithTheCheckSheet) {
    const MergeResult result =
        Merge(OutputEncoding::Cp932, OutputEncoding::Utf8, OutputEncoding::Cp932, false, true);
    ASSERT_EQ(result.status, MergeResult::Status::Merged) << result.error.toStdString();
    EXPECT_EQ(result.summary.workbookPath, PathOf(QStringLiteral("all.xlsx")));
    // The workbook is named after the merged file, with its ending replaced by .xlsx.
    const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("all.xlsx")));
    EXPECT_EQ(SheetNames(dump), (QStringList{QStringLiteral("集計"), QStringLiteral("事業所一覧"),
                                             QStringLiteral("統合確認")}));
    // Its summary counts the rows by 所属.
    const QJsonObject summary = SheetOf(dump, QStringLiteral("集計"));
    EXPECT_EQ(RowOf(summary, 0),
              (QStringList{"都道府県", "件数", "オルベルのみ", "ウサギマークのみ", "両方"}));
    const CsvTable all = Read(QStringLiteral("all.csv"));
    const qsizetype listed = all.header.indexOf(QStringLiteral("所属"));
    // The expected counts are taken from the merged CSV itself, so this checks that the workbook
    // agrees with the file beside it. For these fixtures they are 4, 4 and 4, with 12 in total.
    QMap<QString, int> bySite;
    for (const QStringList& row : all.rows) ++bySite[row.at(listed)];
    // The total stands in the last row, found from the row count because the number of prefecture
    // rows above it depends on the addresses.
    EXPECT_EQ(RowOf(summary, RowCount(summary) - 1),
              (QStringList{"合計", QString::number(all.rows.size()),
                           QString::number(bySite.value(QStringLiteral("オルベル"))),
                           QString::number(bySite.value(QStringLiteral("ウサギマーク"))),
                           QString::number(bySite.value(QStringLiteral("両方")))}));
    const QJsonObject list = SheetOf(dump, QStringLiteral("事業所一覧"));
    EXPECT_EQ(RowOf(list, 0), MergedColumns());
    // One header row and the 12 merged rows; the check sheet below likewise has its header and the
    // 2 pairs.
    EXPECT_EQ(RowCount(list), 13);
    EXPECT_EQ(RowCount(SheetOf(dump, QStringLiteral("統合確認"))), 3);
    EXPECT_EQ(dump.value(QStringLiteral("title")).toString(),
              QStringLiteral("オルベル・ウサギマーク 事業所一覧 all.csv"));
}

// What is not one output file of each site is refused and nothing is written; a check file of
// an earlier merge that has no pairs now goes.
TEST_F(MergeTest, RefusesWhatIsNotAnOutputFileOfEachSite) {
    const QString one = PathOf(QStringLiteral("one.csv"));
    const QString two = PathOf(QStringLiteral("two.csv"));
    const QString other = PathOf(QStringLiteral("other.csv"));
    WriteOutput(one, Site::One, OutputEncoding::Cp932, Site1Records());
    // A file with a header and no records is still a valid output file, as the clean merge below
    // relies on.
    WriteOutput(two, Site::Two, OutputEncoding::Utf8, {});
    WriteTable(other, OutputEncoding::Cp932, {QStringLiteral("a")}, {{QStringLiteral("1")}});
    QStringList sixteen = Record(QStringLiteral("s"));
    sixteen.removeLast();
    const QString bad = PathOf(QStringLiteral("bad.csv"));
    WriteOutput(bad, Site::Two, OutputEncoding::Utf8, {Record(QStringLiteral("g")), sixteen});
    const QString all = PathOf(QStringLiteral("all.csv"));
    // The bad file is given first in one case and second in another, so both arguments are
    // covered. In the third reason one arg() call fills both places, since QString::arg replaces
    // every occurrence of the lowest-numbered marker.
    const struct {
        const char* name;
        QString first, second;
        QString reason;
    } cases[] = {
        {"not an output file", one, other,
         QStringLiteral(
             "出力ファイルではありません: %1: 1 行目がどちらのサイトの見出し行でもありません")
             .arg(other)},
        {"a bad line", bad, one,
         QStringLiteral("出力ファイルではありません: %1: 3 行目: 値 16 個").arg(bad)},
        {"the same site twice", one, one,
         QStringLiteral("%1 と %1 はどちらもオルベルの出力ファイルです").arg(one)},
        {"missing", PathOf(QStringLiteral("none.csv")), two, QStringLiteral("読めません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The options left out of the braces keep their defaults. A missing file gives the same
        // status as one with the wrong contents; only the message differs.
        const MergeResult result = MergeOutputs({c.first, c.second, all});
        EXPECT_EQ(result.status, MergeResult::Status::NotAnOutputFile);
        EXPECT_TRUE(result.error.contains(c.reason)) << result.error.toStdString();
        // No case may create the output, which is why these run before the first merge that
        // succeeds.
        EXPECT_FALSE(QFile::exists(all));
    }

    // Stands for the check file of an earlier merge. If it stayed, it would look like the list of
    // pairs for the new result.
    WriteTable(PathOf(QStringLiteral("all_統合確認.csv")), OutputEncoding::Cp932,
               {QStringLiteral("理由")}, {{QStringLiteral("old")}});
    const MergeResult clean = MergeOutputs({one, two, all});
    ASSERT_EQ(clean.status, MergeResult::Status::Merged);
    // The 8 records of site 1 and none of site 2.
    EXPECT_EQ(clean.summary.rows, 8);
    EXPECT_EQ(clean.summary.pairsToCheck, 0);
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("all_統合確認.csv"))));

    // The inputs are good and the folder is missing, so the status has to differ from that of a
    // refused input.
    const MergeResult nowhere = MergeOutputs({one, two, PathOf(QStringLiteral("no/dir/all.csv"))});
    EXPECT_EQ(nowhere.status, MergeResult::Status::NotWritten);
}

// A merged file that cannot be written whole (the disk fills up) leaves the earlier one as it
// was and nothing beside it.
TEST_F(MergeTest, AnOutputThatCannotBeWrittenLeavesTheEarlierOne) {
    // Only the output goes to this 64 KiB disk; the inputs stay in dir_, so that the merge is what
    // runs out of room. Without the rights to mount it the test is skipped, not failed.
    SmallFilesystem disk(64 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "needs root to mount a small file system";
    QList<QStringList> many;
    // Far more than the disk holds: 3000 rows of 20 quoted values need 3000 × 20 × 2 = 120,000
    // bytes for the quotes alone, against 65,536.
    for (int i = 0; i < 3000; ++i) many << Record(QStringLiteral("r%1").arg(i));
    const QString one = PathOf(QStringLiteral("one.csv"));
    const QString two = PathOf(QStringLiteral("two.csv"));
    WriteOutput(one, Site::One, OutputEncoding::Utf8, many);
    WriteOutput(two, Site::Two, OutputEncoding::Utf8, many);
    const QString all = disk.FilePath(QStringLiteral("all.csv"));
    {
        // The inner block closes the file, so its text is on the disk before the merge starts.
        QFile earlier(all);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the earlier merge\r\n");
    }
    const QString folder = QFileInfo(all).path();
    // Hidden and system entries are included so that a partly written file left behind under a
    // dotted name would show in the comparison after the merge.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    const MergeResult result = MergeOutputs({one, two, all});
    EXPECT_EQ(result.status, MergeResult::Status::NotWritten);
    EXPECT_TRUE(result.error.contains(all)) << result.error.toStdString();
    // The system's own text for a full disk must reach the message, along with the path, so that
    // the test does not pass on some other write error.
    EXPECT_TRUE(result.error.contains(qt_error_string(ENOSPC))) << result.error.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), entries);
    EXPECT_EQ(ReadFile(all), "the earlier merge\r\n");
}

}  // namespace
}  // namespace orvel
