/*
 * Writes CSV outputs into a temporary directory, turns them into workbooks with WriteWorkbook and
 * checks what a reader of the xlsx gets back. The usual path is WriteOutput or WriteTable for the
 * CSV and its reports, Write for the conversion, then DumpWorkbook, whose JSON is taken apart by
 * SheetOf, RowOf and CellsAt. A report has to be in place before Write runs, since it is found
 * only by its name beside the CSV. Expected counts rest on the small area index shared by the
 * fixture's tests. Refused input, an output path that cannot be written and the naming of the
 * workbook are checked as well.
 */
#include "workbook/workbook.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "area/area_index.h"
#include "common/qstring_printer.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using namespace orvel::testing;

// A few prefectures and municipalities as the reference data has them, in code order.
AreaIndex SmallAreaIndex() {
    // The expected summary rows follow the order of these calls. 大阪府 is left out of the index, so
    // an address there counts as 不明, and 横浜市 appears only through two of its wards, which the
    // summary has to bring together under the city.
    AreaIndex index;
    index.AddPrefecture(1, QStringLiteral("北海道"));
    index.AddPrefecture(13, QStringLiteral("東京都"));
    index.AddPrefecture(14, QStringLiteral("神奈川県"));
    index.AddMunicipality(1, QStringLiteral("倶知安町"));
    index.AddMunicipality(13, QStringLiteral("千代田区"));
    index.AddMunicipality(13, QStringLiteral("中央区"));
    index.AddMunicipality(14, QStringLiteral("横浜市鶴見区"));
    index.AddMunicipality(14, QStringLiteral("横浜市中区"));
    index.AddMunicipality(14, QStringLiteral("川崎市川崎区"));
    index.AddMunicipality(14, QStringLiteral("鎌倉市"));
    return index;
}

// A record whose 住所 is `address`.
QStringList At(const QString& tag, const QString& address) {
    // The other 16 values keep their "<tag>-<n>" form, so the address is the only value here that
    // can name a prefecture.
    QStringList values = Record(tag);
    values[kColAddress] = address;
    return values;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty directory and no
// test sees another's CSV, reports or workbooks.
class WorkbookTest : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to write to
    // paths in a directory that could not be made.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
    // Takes only the two paths. Reports are not passed in: WriteWorkbook looks for them beside the
    // CSV, so a test adds one by writing a file with the right name first.
    WorkbookResult Write(const QString& csv, const QString& xlsx) const {
        return WriteWorkbook(csv, xlsx, areas_);
    }

    // Removes the directory and all it holds when the fixture is destroyed.
    QTemporaryDir dir_;
    const AreaIndex areas_ = SmallAreaIndex();
};

// Values a spreadsheet would turn into numbers, dates, booleans or formulas stay text, and
// every character the file holds reaches the cell.
TEST_F(WorkbookTest, EveryValueIsTheTextOfItsCell) {
    // These 17 values form one record, one per column. The order matters further down, where
    // entries 13 and 14 are replaced by what code page 932 leaves of them.
    const QStringList tricky = {
        QStringLiteral("0123"),
        QStringLiteral("=1+2"),
        QStringLiteral("+81-3-1234"),
        QStringLiteral("-5"),
        QStringLiteral("@SUM(A1)"),
        QStringLiteral("2024/01/01"),
        QStringLiteral("1e5"),
        QStringLiteral("TRUE"),
        QStringLiteral("12:30"),
        QStringLiteral("  spaced  "),
        QStringLiteral("行1\n行2"),
        QString(),
        QStringLiteral("1,000"),
        QStringLiteral("株式会社𠮷野家"),
        QStringLiteral("🏠ハウス"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("<b>&amp;\t'x'</b>"),
    };
    // A value added to or taken from the list would make it an invalid record, so this stops the
    // test before a CSV is written from it.
    ASSERT_EQ(tricky.size(), kRecordValues);
    const struct {
        Site site;
        OutputEncoding encoding;
    } cases[] = {{Site::One, OutputEncoding::Cp932},
                 {Site::Two, OutputEncoding::Utf8},
                 {Site::One, OutputEncoding::Utf8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(SiteNumber(c.site));
        SCOPED_TRACE(OutputEncodingName(c.encoding).toStdString());
        // Each pass uses the same names, so the second and third passes also check that a workbook
        // already there is replaced.
        const QString csv = PathOf(QStringLiteral("out.csv"));
        WriteOutput(csv, c.site, c.encoding, {Record(QStringLiteral("a")), tricky});
        // The workbook goes where WorkbookPathFor puts it, while the dump below opens out.xlsx by
        // name, so the two have to agree.
        const WorkbookResult result = Write(csv, WorkbookPathFor(csv));
        ASSERT_TRUE(result.Written()) << result.error.toStdString();
        EXPECT_EQ(result.summary.records, 2);
        // -1 stands for no gap report beside the output. With a report the count is its rows
        // without the header, as in the test with tokyo.csv.
        EXPECT_EQ(result.summary.gapRows, -1);
        EXPECT_EQ(result.summary.cutValues, 0);

        const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("out.xlsx")));
        EXPECT_EQ(SheetNames(dump),
                  (QStringList{QStringLiteral("集計"), QStringLiteral("事業所一覧")}));
        const QJsonObject sheet = SheetOf(dump, QStringLiteral("事業所一覧"));
        // Site 1's comma after the last value is no column.
        EXPECT_EQ(sheet.value(QStringLiteral("columns")).toInt(), kRecordValues);
        EXPECT_EQ(RowCount(sheet), 3);
        // The texts alone would not show a value that became a number, because CellTextOf writes a
        // number as its digits: "-5" and -5 both read back as "-5". The list of cell types holding
        // nothing but "s" rules that out.
        EXPECT_EQ(sheet.value(QStringLiteral("types")).toArray(), QJsonArray{QStringLiteral("s")});
        EXPECT_EQ(RowOf(sheet, 0), OutputColumns(c.site));
        EXPECT_EQ(RowOf(sheet, 1), Record(QStringLiteral("a")));
        QStringList expected = tricky;
        if (c.encoding == OutputEncoding::Cp932) {
            // Code page 932 lacks 𠮷 and the emoji: the CSV already holds "?".
            expected[13] = QStringLiteral("株式会社?野家");
            // The emoji takes two UTF-16 units in a QString but is one character, so it leaves a
            // single "?" and not two.
            expected[14] = QStringLiteral("?ハウス");
        }
        EXPECT_EQ(RowOf(sheet, 2), expected);
        EXPECT_TRUE(sheet.value(QStringLiteral("header_bold")).toBool());
        EXPECT_FALSE(sheet.value(QStringLiteral("body_bold")).toBool());
        EXPECT_EQ(sheet.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
        // Q is the 17th column, and row 3 is the last of the header and two records, so the filter
        // covers exactly the filled cells.
        EXPECT_EQ(sheet.value(QStringLiteral("filter")).toString(), QStringLiteral("A1:Q3"));
    }
}

// The escape that keeps "_x0041_" as it is, as the file's XML holds it (openpyxl does not undo
// it in inline text): unzip shows the cell.
TEST_F(WorkbookTest, EscapeSequencesOfTheFormatAreKeptLiteral) {
    // "_x" with four hex digits and "_" is the format's escape for a character, so a plain
    // "_x0041_" would be read as "A". Its first underscore is therefore written as "_x005F_".
    // "_x12_" has only two digits, is no escape and stays unchanged.
    QStringList values = Record(QStringLiteral("e"));
    values[0] = QStringLiteral("_x0041_ and _x12_");
    // U+FFFE is not allowed in XML 1.0, even as a character reference, so it can only reach the
    // file as the escape "_xFFFE_".
    values[1] = QStringLiteral("a") + QChar(0xFFFE);
    const QString csv = PathOf(QStringLiteral("escape.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {values});
    ASSERT_TRUE(Write(csv, PathOf(QStringLiteral("escape.xlsx"))).Written());
    QProcess unzip;
    // With -p, unzip prints the entry to its standard output and creates no file. The records are
    // in sheet2.xml because the summary is the first sheet.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), PathOf(QStringLiteral("escape.xlsx")),
                 QStringLiteral("xl/worksheets/sheet2.xml")});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(xml.contains(QStringLiteral("<t>_x005F_x0041_ and _x12_</t>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<t>a_xFFFE_</t>"))) << xml.toStdString();
}

// Puts three values around the cell limit into one record: far over it, exactly at it, and one
// unit over it with a surrogate pair at the end. Lengths are counted in UTF-16 units, as QString
// counts them.
TEST_F(WorkbookTest, ValuesLongerThanACellAreCutAndCounted) {
    QStringList values = Record(QStringLiteral("l"));
    values[2] = QString(40000, QChar(u'あ'));
    values[3] = QString(kCellMaxChars, QLatin1Char('a'));  // just fits
    // The cut would fall inside 𠮷's pair: the whole character goes.
    values[4] = QString(kCellMaxChars - 1, QLatin1Char('b')) + QStringLiteral("𠮷");
    const QString csv = PathOf(QStringLiteral("long.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {values});
    const WorkbookResult result = Write(csv, PathOf(QStringLiteral("long.xlsx")));
    ASSERT_TRUE(result.Written()) << result.error.toStdString();
    // Values 2 and 4 are cut. Value 3 has exactly kCellMaxChars units and must not be counted.
    EXPECT_EQ(result.summary.cutValues, 2);
    const QStringList row = RowOf(
        SheetOf(DumpWorkbook(PathOf(QStringLiteral("long.xlsx"))), QStringLiteral("事業所一覧")),
        1);
    ASSERT_EQ(row.size(), kRecordValues);
    EXPECT_EQ(row[2], QString(kCellMaxChars, QChar(u'あ')));
    EXPECT_EQ(row[3], values[3]);
    // The value has kCellMaxChars - 1 letters and a pair, kCellMaxChars + 1 units in all. Cutting
    // at the limit would keep half of the pair, so the result is one unit shorter than the limit.
    EXPECT_EQ(row[4], QString(kCellMaxChars - 1, QLatin1Char('b')));
    // The value after the cut ones is whole and still in its own column.
    EXPECT_EQ(row[5], values[5]);
}

// The gap and change reports beside the output become sheets of their own; the document
// properties carry a title and the time it was made.
TEST_F(WorkbookTest, ReportsBesideTheOutputBecomeSheets) {
    const QString csv = PathOf(QStringLiteral("tokyo.csv"));
    WriteOutput(csv, Site::One, OutputEncoding::Cp932,
                {Record(QStringLiteral("a")), Record(QStringLiteral("b"))});
    const QStringList gapHeader = {QStringLiteral("エリア"), QStringLiteral("種類"),
                                   QStringLiteral("URL"), QStringLiteral("理由")};
    const QStringList gap = {QStringLiteral("東京都 千代田区"), QStringLiteral("詳細"),
                             QStringLiteral("https://example.test/d?id=0012"),
                             QStringLiteral("HTTP 503")};
    // The report belongs to tokyo.csv by its name: the output's name without .csv, then _未取得. The
    // change report below follows the same pattern with _変更.
    WriteTable(PathOf(QStringLiteral("tokyo_未取得.csv")), OutputEncoding::Cp932, gapHeader, {gap});
    const QStringList changeHeader =
        QStringList{QStringLiteral("区分"), QStringLiteral("エリア"), QStringLiteral("変更項目")} +
        OutputColumns(Site::One);
    // A change row is three leading cells followed by the whole record, 20 values in all, and has
    // to match the width of changeHeader.
    const QStringList change = QStringList{QStringLiteral("変更"), QStringLiteral("東京都 中央区"),
                                           QStringLiteral("電話番号")} +
                               Record(QStringLiteral("c"));
    // The three rows are identical on purpose of the count: changeRows must be 3 and the sheet
    // must have 4 rows with its header, so equal rows are not merged.
    WriteTable(PathOf(QStringLiteral("tokyo_変更.csv")), OutputEncoding::Cp932, changeHeader,
               {change, change, change});

    // The two seconds on either side leave room for a stored time without fractions: a workbook
    // made at 10:00:00.7 may say 10:00:00, which is earlier than the clock read just before the
    // call.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
    const WorkbookResult result = Write(csv, PathOf(QStringLiteral("tokyo.xlsx")));
    ASSERT_TRUE(result.Written()) << result.error.toStdString();
    EXPECT_EQ(result.summary.records, 2);
    EXPECT_EQ(result.summary.gapRows, 1);
    EXPECT_EQ(result.summary.changeRows, 3);

    const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("tokyo.xlsx")));
    EXPECT_EQ(SheetNames(dump), (QStringList{QStringLiteral("集計"), QStringLiteral("事業所一覧"),
                                             QStringLiteral("未取得"), QStringLiteral("変更")}));
    const QJsonObject gaps = SheetOf(dump, QStringLiteral("未取得"));
    EXPECT_EQ(RowOf(gaps, 0), gapHeader);
    EXPECT_EQ(RowOf(gaps, 1), gap);
    EXPECT_TRUE(gaps.value(QStringLiteral("header_bold")).toBool());
    EXPECT_EQ(gaps.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    const QJsonObject changes = SheetOf(dump, QStringLiteral("変更"));
    EXPECT_EQ(RowCount(changes), 4);
    EXPECT_EQ(RowOf(changes, 0), changeHeader);
    EXPECT_EQ(RowOf(changes, 3), change);
    EXPECT_EQ(changes.value(QStringLiteral("types")).toArray(), QJsonArray{QStringLiteral("s")});

    // The title names the CSV with its extension but without its directory.
    EXPECT_EQ(dump.value(QStringLiteral("title")).toString(),
              QStringLiteral("オルベル 事業所一覧 tokyo.csv"));
    // The dump gives the time without a zone. Without the "Z" Qt would read it as local time,
    // which on a machine set to Japan time would be nine hours off.
    const QDateTime created = QDateTime::fromString(
        dump.value(QStringLiteral("created")).toString() + QLatin1Char('Z'), Qt::ISODate);
    EXPECT_TRUE(created >= before && created <= QDateTime::currentDateTimeUtc().addSecs(2))
        << created.toString(Qt::ISODate).toStdString();
}

// Wide enough for the content (East Asian characters counting twice), never wider than the cap,
// never narrower than a filter button needs.
TEST_F(WorkbookTest, ColumnsAreSizedToTheirContentWithinACap) {
    // The values not replaced here are short, such as "w-2", so each replaced column tests one
    // rule: the minimum set by the header, the cap, wide characters and line breaks.
    QStringList values = Record(QStringLiteral("w"));
    values[0] = QStringLiteral("1");
    values[2] = QString(200, QLatin1Char('x'));
    values[5] = QStringLiteral("東京都千代田区千代田一丁目一番一号");  // 17 wide characters
    values[8] = QStringLiteral("short\n") + QString(30, QLatin1Char('y'));
    const QString csv = PathOf(QStringLiteral("wide.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {values});
    ASSERT_TRUE(Write(csv, PathOf(QStringLiteral("wide.xlsx"))).Written());
    const QJsonArray widths =
        SheetOf(DumpWorkbook(PathOf(QStringLiteral("wide.xlsx"))), QStringLiteral("事業所一覧"))
            .value(QStringLiteral("widths"))
            .toArray();
    ASSERT_EQ(widths.size(), kRecordValues);
    // Spreadsheet widths carry a fraction for the cell's padding.
    const auto width = [&](int col) { return int(widths.at(col).toDouble()); };
    EXPECT_EQ(width(0), 12);  // the header 会社コード: 5 wide characters, and 2 for the button
    // 200 characters and 2 for the button would make 202.
    EXPECT_EQ(width(2), 62);  // capped
    // 17 characters counting twice make 34, and 2 more for the button give 36.
    EXPECT_EQ(width(5), 36);
    // The 30 letters of the second line and 2 make 32. Adding both lines together would give 37.
    EXPECT_EQ(width(8), 32);  // the longest line
}

// Nothing is written for a file that is not an output file, or whose report is damaged: a
// workbook already there stays, and no scratch file is left.
TEST_F(WorkbookTest, RefusalsLeaveNothingBehind) {
    // A record one value short, which a reader of the output has to refuse.
    QStringList sixteen = Record(QStringLiteral("s"));
    sixteen.removeLast();
    const struct {
        const char* name;
        QByteArray csv;
        QByteArray gapReport;  // empty: none
        const char* reason;
    } cases[] = {
        {"another csv",
         "\"a\",\"b\"\r\n\"1\",\"2\"\r\n",
         {},
         "out.csv: 1 行目がどちらのサイトの見出し行でもありません"},
        {"a bad line after good ones",
         CsvLineBytes(kSite2Header) + CsvLineBytes(FormatSite2Record(Record(QStringLiteral("g")))) +
             CsvLineBytes(FormatSite2Record(sixteen)),
         {},
         "out.csv: 3 行目: 値 16 個"},
        {"a ragged gap report", CsvLineBytes(kSite2Header),
         CsvLineBytes(QStringLiteral("\"エリア\",\"種類\"")) +
             CsvLineBytes(QStringLiteral("\"x\"")),
         "out_未取得.csv: 2 行目: 値 1 個ですが、見出し行は 2 個です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory of its own for each case, so the gap report of one case is never found
        // beside the CSV of another.
        QTemporaryDir dir;
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        const QString xlsx = dir.filePath(QStringLiteral("out.xlsx"));
        // The file is closed when the lambda returns, so the bytes are on their way out of Qt's
        // buffer before Write reads the path.
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write(csv, c.csv);
        // No report file is made for an empty entry; an empty file would itself be a report to
        // read.
        if (!c.gapReport.isEmpty())
            write(dir.filePath(QStringLiteral("out_未取得.csv")), c.gapReport);
        write(xlsx, "an earlier workbook");
        // Listed after all the input is in place. Hidden files are included so that a scratch file
        // whose name starts with a dot would show up in the comparison.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        const WorkbookResult result = Write(csv, xlsx);
        // A damaged report gives the same status as a damaged CSV; only the file named in the
        // error tells them apart.
        EXPECT_EQ(result.status, WorkbookResult::Status::NotAnOutputFile);
        EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.reason)))
            << result.error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        // The list of names would be the same if out.xlsx had been rewritten, so its bytes are
        // compared too.
        QFile kept(xlsx);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("an earlier workbook"));
    }

    // The CSV is valid here, with a header and no records, and only the target directory does not
    // exist. That has to give NotWritten, not the status for bad input.
    const QString csv = PathOf(QStringLiteral("good.csv"));
    WriteOutput(csv, Site::One, OutputEncoding::Cp932, {});
    const WorkbookResult nowhere = Write(csv, PathOf(QStringLiteral("no/such/dir/x.xlsx")));
    EXPECT_EQ(nowhere.status, WorkbookResult::Status::NotWritten);
    EXPECT_TRUE(nowhere.error.contains(QStringLiteral("x.xlsx に書き込めません")))
        << nowhere.error.toStdString();
}

// The first sheet counts the records per prefecture from their 住所, and the change report's
// rows by 区分 the same way; what cannot be told is 不明, never left out. Each count agrees with
// the sheets it is counted from, and each chart's bars are the summary's own cells.
TEST_F(WorkbookTest, SummaryCountsRecordsAndChangesPerPrefecture) {
    const QString csv = PathOf(QStringLiteral("all.csv"));
    WriteOutput(csv, Site::One, OutputEncoding::Cp932,
                {At(QStringLiteral("a"), QStringLiteral("東京都千代田区千代田1-1")),
                 At(QStringLiteral("b"), QStringLiteral("神奈川県横浜市中区山下町1")),
                 At(QStringLiteral("c"), QStringLiteral("〒100-0005 東京都千代田区丸の内")),
                 At(QStringLiteral("d"), QString()),
                 At(QStringLiteral("e"), QStringLiteral("北海道虻田郡倶知安町北1条")),
                 At(QStringLiteral("f"), QStringLiteral("東京都中央区銀座5-6-7")),
                 At(QStringLiteral("g"), QStringLiteral("大阪府大阪市北区梅田")),
                 At(QStringLiteral("h"), QStringLiteral("神奈川県川崎市川崎区駅前本町"))});
    const QStringList changeHeader =
        QStringList{QStringLiteral("区分"), QStringLiteral("エリア"), QStringLiteral("変更項目")} +
        OutputColumns(Site::One);
    // The エリア cell holds just the word エリア and names no place, so a correct count per prefecture
    // can only come from the 住所 inside the record.
    const auto change = [](const char* kind, const QStringList& record) {
        return QStringList{QString::fromUtf8(kind), QStringLiteral("エリア"), QString()} + record;
    };
    WriteTable(
        PathOf(QStringLiteral("all_変更.csv")), OutputEncoding::Cp932, changeHeader,
        {change("新規", At(QStringLiteral("a"), QStringLiteral("東京都千代田区千代田1-1"))),
         change("新規", At(QStringLiteral("f"), QStringLiteral("東京都中央区銀座5-6-7"))),
         change("変更", At(QStringLiteral("b"), QStringLiteral("神奈川県横浜市中区山下町1"))),
         change("掲載終了", At(QStringLiteral("x"), QStringLiteral("神奈川県鎌倉市御成町"))),
         change("掲載終了", At(QStringLiteral("y"), QStringLiteral("住所不詳")))});

    const WorkbookResult result = Write(csv, PathOf(QStringLiteral("all.xlsx")));
    ASSERT_TRUE(result.Written()) << result.error.toStdString();
    const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("all.xlsx")));
    EXPECT_EQ(SheetNames(dump).first(), QStringLiteral("集計"));
    const QJsonObject summary = SheetOf(dump, QStringLiteral("集計"));
    // 東京都 gets a, c and f, where c has a postal code before the prefecture. 不明 gets d, which has
    // no address, and g, whose 大阪府 is not in the index. Of the changes, x counts for 神奈川県 and y,
    // whose address names no prefecture, for 不明.
    const QList<QStringList> expected = {
        {"都道府県", "件数", "新規", "変更", "掲載終了"},
        {"北海道", "1", "0", "0", "0"},
        {"東京都", "3", "2", "0", "0"},
        {"神奈川県", "2", "0", "1", "1"},
        {"不明", "2", "0", "0", "1"},
        {"合計", "8", "2", "1", "2"},
    };
    ASSERT_EQ(RowCount(summary), expected.size());
    for (int row = 0; row < expected.size(); ++row) EXPECT_EQ(RowOf(summary, row), expected[row]);
    // The counts are stored as numbers and only the names and headers as text, unlike the record
    // sheet, where every cell is text.
    EXPECT_EQ(summary.value(QStringLiteral("types")).toArray(),
              (QJsonArray{QStringLiteral("n"), QStringLiteral("s")}));
    EXPECT_TRUE(summary.value(QStringLiteral("header_bold")).toBool());
    EXPECT_TRUE(summary.value(QStringLiteral("total_bold")).toBool());
    EXPECT_EQ(summary.value(QStringLiteral("freeze")).toString(), QStringLiteral("A2"));
    // The widest name, 神奈川県, is 8 wide.
    EXPECT_EQ(int(summary.value(QStringLiteral("widths")).toArray().at(0).toDouble()), 10);

    // The totals are the other sheets' rows, each change kind its rows of 変更.
    EXPECT_EQ(RowOf(summary, 5).at(1).toInt(),
              RowCount(SheetOf(dump, QStringLiteral("事業所一覧"))) - 1);
    const QJsonObject changes = SheetOf(dump, QStringLiteral("変更"));
    // Columns 2 to 4 are 新規, 変更 and 掲載終了. Each header text is compared with the first cell of the
    // rows in 変更, so 新規 has to match 2 rows, 変更 1 and 掲載終了 2.
    for (int col = 2; col <= 4; ++col) {
        int rows = 0;
        for (int row = 1; row < RowCount(changes); ++row)
            rows += RowOf(changes, row).at(0) == RowOf(summary, 0).at(col);
        EXPECT_EQ(RowOf(summary, 5).at(col).toInt(), rows) << col;
    }

    // 件数 per area, then 新規 and 掲載終了 side by side; the total row is no bar.
    const QJsonArray charts = summary.value(QStringLiteral("charts")).toArray();
    ASSERT_EQ(charts.size(), 2);
    const QStringList areas = {"北海道", "東京都", "神奈川県", "不明"};
    // The expected bars in chart order: the outer list of values has one entry per series, the
    // inner one a value per area. 変更 is counted in the table but has no series.
    const struct {
        QStringList names;
        QList<QStringList> values;
    } bars[] = {{{"件数"}, {{"1", "3", "2", "2"}}},
                {{"新規", "掲載終了"}, {{"0", "2", "0", "0"}, {"0", "0", "1", "1"}}}};
    for (qsizetype c = 0; c < charts.size(); ++c) {
        SCOPED_TRACE(c);
        const QJsonObject chart = charts.at(c).toObject();
        EXPECT_EQ(chart.value(QStringLiteral("type")).toString(), QStringLiteral("barChart"));
        EXPECT_EQ(chart.value(QStringLiteral("grouping")).toString(), QStringLiteral("clustered"));
        const QJsonArray series = chart.value(QStringLiteral("series")).toArray();
        ASSERT_EQ(series.size(), bars[c].names.size());
        for (qsizetype i = 0; i < series.size(); ++i) {
            const QJsonObject one = series.at(i).toObject();
            // The chart stores references, not texts. CellsAt follows each one into the dumped
            // sheet, so a reference shifted by a row or reaching into 合計 gives other texts and
            // fails.
            EXPECT_EQ(CellsAt(dump, one.value(QStringLiteral("name")).toString()),
                      QStringList{bars[c].names.at(i)});
            EXPECT_EQ(CellsAt(dump, one.value(QStringLiteral("categories")).toString()), areas);
            EXPECT_EQ(CellsAt(dump, one.value(QStringLiteral("values")).toString()),
                      bars[c].values.at(i));
            // The chart's own copy of those cells, the names as texts.
            EXPECT_TRUE(one.value(QStringLiteral("category_texts")).toBool());
            EXPECT_EQ(one.value(QStringLiteral("cached_categories")).toVariant().toStringList(),
                      areas);
            EXPECT_EQ(one.value(QStringLiteral("cached_values")).toVariant().toStringList(),
                      bars[c].values.at(i));
        }
    }
    // Beside the table, one above the other.
    EXPECT_EQ(charts.at(0).toObject().value(QStringLiteral("at")).toString(), QStringLiteral("G2"));
    // The table fills columns A to E, so G leaves one column free, and the second chart starts 16
    // rows below the first.
    EXPECT_EQ(charts.at(1).toObject().value(QStringLiteral("at")).toString(),
              QStringLiteral("G18"));
}

// A list within one prefecture is counted per municipality, a designated city's wards under
// the city; a merged list's 所属 is counted beside; without a change report there are no change
// columns and one chart.
TEST_F(WorkbookTest, SummaryOfOnePrefectureIsPerMunicipality) {
    const QStringList header = MergedColumns();
    // The positions are looked up by name because a merged list has its own columns, so
    // kColAddress is not used for it.
    const qsizetype listed = header.indexOf(QStringLiteral("所属"));
    const qsizetype address = header.indexOf(QStringLiteral("住所"));
    // Record gives 17 values. The row is brought to the merged header's width, with empty texts in
    // the added places, before 所属 and 住所 are set.
    const auto row = [&](const QString& site, const char* where) {
        QStringList values = Record(site);
        values.resize(header.size());
        values[listed] = site;
        values[address] = QString::fromUtf8(where);
        return values;
    };
    const QString one = SiteName(Site::One);
    const QString two = SiteName(Site::Two);
    const QString both = QStringLiteral("両方");
    const QString csv = PathOf(QStringLiteral("merged.csv"));
    WriteTable(csv, OutputEncoding::Utf8, header,
               {row(one, "神奈川県鎌倉市御成町"), row(both, "神奈川県横浜市鶴見区鶴見中央"),
                row(two, "神奈川県横浜市中区山下町"), row(both, "神奈川県川崎市川崎区"),
                row(one, "神奈川県どこか"), row(two, "神奈川県横浜市"), row(one, "")});
    const WorkbookResult result = Write(csv, PathOf(QStringLiteral("merged.xlsx")));
    ASSERT_TRUE(result.Written()) << result.error.toStdString();
    const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("merged.xlsx")));
    const QJsonObject summary = SheetOf(dump, QStringLiteral("集計"));
    // 横浜市 gathers the 鶴見区 and 中区 rows and the one that names no ward. 不明 gets the unknown place
    // and the empty address, and that empty address does not turn the list into one counted per
    // prefecture. In each row the last three columns add up to 件数: for 合計, 3 + 2 + 2 = 7.
    const QList<QStringList> expected = {
        {"市区町村", "件数", one + QStringLiteral("のみ"), two + QStringLiteral("のみ"), "両方"},
        {"横浜市", "3", "0", "2", "1"},
        {"川崎市", "1", "0", "0", "1"},
        {"鎌倉市", "1", "1", "0", "0"},
        {"不明", "2", "2", "0", "0"},
        {"合計", "7", "3", "2", "2"},
    };
    ASSERT_EQ(RowCount(summary), expected.size());
    for (int r = 0; r < expected.size(); ++r) EXPECT_EQ(RowOf(summary, r), expected[r]);

    const QJsonArray charts = summary.value(QStringLiteral("charts")).toArray();
    ASSERT_EQ(charts.size(), 1);
    // Only the first series is read. It holds 件数, and the split by 所属 in the other columns is not
    // part of it.
    const QJsonObject series =
        charts.at(0).toObject().value(QStringLiteral("series")).toArray().at(0).toObject();
    EXPECT_EQ(CellsAt(dump, series.value(QStringLiteral("categories")).toString()),
              (QStringList{"横浜市", "川崎市", "鎌倉市", "不明"}));
    EXPECT_EQ(CellsAt(dump, series.value(QStringLiteral("values")).toString()),
              (QStringList{"3", "1", "1", "2"}));
}

// A list with no record: the total alone, and no chart of nothing.
TEST_F(WorkbookTest, SummaryOfAnEmptyListIsItsTotal) {
    const QString csv = PathOf(QStringLiteral("empty.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {});
    ASSERT_TRUE(Write(csv, PathOf(QStringLiteral("empty.xlsx"))).Written());
    const QJsonObject summary =
        SheetOf(DumpWorkbook(PathOf(QStringLiteral("empty.xlsx"))), QStringLiteral("集計"));
    // The header and the total. No 不明 row appears when there is nothing to count in it.
    ASSERT_EQ(RowCount(summary), 2);
    // Two columns only, since the list has neither a change report nor 所属 to count beside the
    // records.
    EXPECT_EQ(RowOf(summary, 1), (QStringList{"合計", "0"}));
    EXPECT_TRUE(summary.value(QStringLiteral("charts")).toArray().isEmpty());
}

// A .csv ending is replaced whatever its case, and the new one is in small letters while the rest
// of the name keeps its case. Another ending stays and .xlsx is added after it, so out.txt and
// out.csv in one directory get different workbooks.
TEST(WorkbookPathTest, BesideTheOutput) {
    EXPECT_EQ(WorkbookPathFor(QStringLiteral("/d/out.csv")), QStringLiteral("/d/out.xlsx"));
    EXPECT_EQ(WorkbookPathFor(QStringLiteral("/d/OUT.CSV")), QStringLiteral("/d/OUT.xlsx"));
    EXPECT_EQ(WorkbookPathFor(QStringLiteral("/d/out.txt")), QStringLiteral("/d/out.txt.xlsx"));
}

}  // namespace
}  // namespace orvel
