/*
 * Checks that the reader gives back what the writer wrote, and that a foreign or damaged file is
 * refused with a line number and a reason. Input is built from CsvLineBytes and the two site
 * formatters, then parsed in memory or written to disk for the functions that take a path. The
 * header line tells the site and the byte-order mark tells the encoding, so the test data starts
 * with them. Refusals come back as Result errors whose Japanese wording is compared here, so a
 * changed message needs a changed test.
 */
#include "outputs/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "common/csv_output.h"
#include "common/qstring_printer.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"

namespace orvel {
namespace {

// Values carry their tag and position, as in a-1 to a-17, so a value that is lost or shifted to
// another column shows in the comparison.
QStringList Record(const QString& tag) {
    QStringList values;
    for (int i = 1; i <= kRecordValues; ++i) values << QStringLiteral("%1-%2").arg(tag).arg(i);
    return values;
}

// A file as the program writes it: the site's header, then the records.
QByteArray OutputBytes(Site site, OutputEncoding encoding, const QList<QStringList>& records) {
    // CsvLineBytes encodes one line and adds no byte-order mark, so the mark is put in front here,
    // once for the whole file.
    QByteArray bytes = encoding == OutputEncoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += CsvLineBytes(site == Site::One ? kSite1Header : kSite2Header, encoding);
    for (const QStringList& r : records)
        bytes +=
            CsvLineBytes(site == Site::One ? FormatSite1Record(r) : FormatSite2Record(r), encoding);
    return bytes;
}

// What the writer writes, the reader gives back: both sites, both encodings, values with
// quotes, commas, line feeds (and a CR LF of their own), leading zeros and empty values.
TEST(OutputFileTest, ReadsBackWhatTheProgramWrites) {
    QStringList awkward = Record(QStringLiteral("a"));
    awkward[0] = QStringLiteral("0123");
    awkward[1] = QStringLiteral("say \"hi\", then \"\"");
    // Mixes the three kinds of line end. The writer turns each LF into CR LF, so the middle one is
    // stored as CR CR LF; the reader turns each CR LF back into LF, which restores CR LF there and
    // leaves the lone CR as it was.
    awkward[2] = QStringLiteral("line 1\nline 2\r\nline 3\rend");
    awkward[3] = QString();
    // The last column, where site 1 adds a trailing comma and site 2 does not. The value must come
    // back as plain text in both forms.
    awkward[16] = QStringLiteral("=1+2");
    QStringList wide = Record(QStringLiteral("b"));
    wide[1] = QStringLiteral("株式会社𠮷野家🏠");
    for (Site site : {Site::One, Site::Two}) {
        for (OutputEncoding encoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
            SCOPED_TRACE(SiteNumber(site));
            SCOPED_TRACE(OutputEncodingName(encoding).toStdString());
            const Result<OutputFile> file =
                ParseOutputFile(OutputBytes(site, encoding, {awkward, wide, awkward}));
            ASSERT_TRUE(file) << file.ErrorText().toStdString();
            EXPECT_EQ(file->site, site);
            EXPECT_EQ(file->encoding, encoding);
            ASSERT_EQ(file->records.size(), 3);
            EXPECT_EQ(file->records[0], awkward);
            // The same record is read again after the one with wide characters, so the quotes and
            // line ends of an earlier record must not disturb where a later one starts.
            EXPECT_EQ(file->records[2], awkward);
            QStringList expectedWide = wide;
            // Code page 932 has neither 𠮷 nor the emoji: the writer made them "?".
            if (encoding == OutputEncoding::Cp932)
                expectedWide[1] = QStringLiteral("株式会社?野家?");
            EXPECT_EQ(file->records[1], expectedWide);
        }
    }
}

TEST(OutputFileTest, HeaderOnlyAndAMissingLastLineEnd) {
    const Result<OutputFile> empty =
        ParseOutputFile(OutputBytes(Site::Two, OutputEncoding::Utf8, {}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->site, Site::Two);
    EXPECT_TRUE(empty->records.isEmpty());

    QByteArray bytes = OutputBytes(Site::One, OutputEncoding::Cp932, {Record(QStringLiteral("x"))});
    // Removes the closing CR LF, which leaves the site 1 record ending in its trailing comma. The
    // end of the file then has to serve as the end of the record.
    bytes.chop(2);
    const Result<OutputFile> unended = ParseOutputFile(bytes);
    ASSERT_TRUE(unended) << unended.ErrorText().toStdString();
    EXPECT_EQ(unended->records, QList<QStringList>{Record(QStringLiteral("x"))});
}

TEST(OutputFileTest, ColumnNamesOfEachSite) {
    EXPECT_EQ(OutputColumns(Site::One).size(), kRecordValues);
    EXPECT_EQ(OutputColumns(Site::One).at(14), QStringLiteral("主な取扱物件"));
    EXPECT_EQ(OutputColumns(Site::Two).at(15), QStringLiteral("登録日"));
    // Joining the column names again must give the header constant exactly, which ties the names
    // and their order to the line that identifies a site.
    EXPECT_EQ(FormatCsvValues(OutputColumns(Site::Two)), kSite2Header);
}

// Each way a file is not an output file, and the reason given (line numbers count the lines of
// the file, a value with a line feed taking two).
TEST(OutputFileTest, RefusesWhatIsNotAnOutputFile) {
    const QByteArray site1 = CsvLineBytes(kSite1Header);
    const QByteArray site2 = CsvLineBytes(kSite2Header);
    const QByteArray good1 = CsvLineBytes(FormatSite1Record(Record(QStringLiteral("g"))));
    const QByteArray good2 = CsvLineBytes(FormatSite2Record(Record(QStringLiteral("g"))));
    QStringList multiline = Record(QStringLiteral("m"));
    multiline[2] = QStringLiteral("two\nlines");
    const QByteArray multi2 = CsvLineBytes(FormatSite2Record(multiline));
    // Dropping the first value leaves 16, correctly quoted, so the count is the sole reason to
    // refuse the record.
    const QByteArray sixteen = CsvLineBytes(FormatSite2Record(Record(QStringLiteral("s")).mid(1)));
    // The reasons are parts of the message, looked up with contains. A trailing comma is required
    // in a site 1 record and refused in a site 2 record, and an empty line is a record of 0
    // values, not something to skip. In the two cases of broken text the second byte, 20 or 28,
    // cannot follow the lead byte before it.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "見出し行がありません"},
        {"mark only", QByteArray("\xEF\xBB\xBF"), "見出し行がありません"},
        {"other csv", QByteArray("\"a\",\"b\"\r\n\"1\",\"2\"\r\n"),
         "どちらのサイトの見出し行でもありません"},
        {"header without quotes", QByteArray(kSite2Header.toUtf8()).replace("\"", "") + "\r\n",
         "どちらのサイトの見出し行でもありません"},
        {"utf-8 without its mark", kSite1Header.toUtf8() + "\r\n", "BOMのないUTF-8です"},
        {"site-1 header, trailing comma", CsvLineBytes(kSite1Header + QLatin1Char(',')),
         "どちらのサイトの見出し行でもありません"},
        {"sixteen values", site2 + good2 + sixteen,
         "3 行目: 値 16 個ですが、事業所の行は 17 個です"},
        {"after a two-line value", site2 + multi2 + sixteen, "4 行目: 値 16 個"},
        {"site-2 record with a trailing comma", site2 + good1,
         "2 行目: 最後の値の後にカンマがあります"},
        {"site-1 record without it", site1 + good1 + good2,
         "3 行目: 最後の値の後にカンマがありません"},
        {"value without quotes", site2 + "\"a\",b\r\n",
         "2 行目: 2 番目の値が二重引用符で囲まれていません"},
        {"text after a quote", site2 + "\"a\"b,\"c\"\r\n",
         "2 行目: 1 番目の値を閉じる引用符の後に文字があります"},
        {"quote never closed", site2 + good2 + "\"a\",\"b\r\nc\r\n",
         "3 行目: 引用符で始まる値がファイルの終わりまで閉じていません"},
        {"empty line", site2 + "\r\n", "2 行目: 値 0 個"},
        {"broken code page 932", site2 + "\"\x81\x20\"\r\n",
         "2 行目: cp932 ではないバイトがあります"},
        {"broken UTF-8", "\xEF\xBB\xBF" + kSite2Header.toUtf8() + "\r\n\"\xC3\x28\"\r\n",
         "2 行目: UTF-8 ではないバイトがあります"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<OutputFile> file = ParseOutputFile(c.bytes);
        ASSERT_FALSE(file);
        EXPECT_TRUE(file.ErrorText().contains(QString::fromUtf8(c.reason)))
            << file.ErrorText().toStdString();
    }
}

TEST(OutputFileTest, FileErrorsNameThePath) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    const Result<OutputFile> file = ReadOutputFile(missing);
    ASSERT_FALSE(file);
    // Compared by its beginning, which leaves room for the system's own reason after it.
    EXPECT_TRUE(file.ErrorText().startsWith(missing + QStringLiteral(": 読めません")));

    const QString other = dir.filePath(QStringLiteral("other.csv"));
    CsvOutput out;
    ASSERT_TRUE(out.Create(other));
    out.WriteCsvLine(kSite2Header);
    out.WriteCsvLine(QStringLiteral("\"a\""));
    out.Close();
    const Result<OutputFile> bad = ReadOutputFile(other);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.ErrorText(),
              other + QStringLiteral(": 2 行目: 値 1 個ですが、事業所の行は 17 個です"));
}

// `head`, then `zeros` bytes of zeros (a hole, so that the file costs no disk), then `tail`.
void WriteWithHole(const QString& path, const QByteArray& head, qint64 zeros,
                   const QByteArray& tail) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(head), head.size());
    ASSERT_TRUE(file.resize(head.size() + zeros));
    // Resizing lengthens the file but does not move the write position, which is still just after
    // head. Without the seek, tail would land at the front of the hole instead of after it.
    ASSERT_TRUE(file.seek(head.size() + zeros));
    ASSERT_EQ(file.write(tail), tail.size());
}

// A line longer than any record (a file that is no output, or a damaged one) is refused by its
// number once that much is read, never held whole: a gigabyte without a line end costs no more.
TEST(OutputFileTest, RefusesALineLongerThanAnyRecordByItsNumber) {
    QTemporaryDir dir;
    const QByteArray head = CsvLineBytes(kSite2Header) +
                            CsvLineBytes(FormatSite2Record(Record(QStringLiteral("a")))) +
                            CsvLineBytes(FormatSite2Record(Record(QStringLiteral("b"))));
    const struct {
        const char* name;
        QByteArray head;
        qint64 zeros;
        QByteArray tail;
        const char* reason;
    } cases[] = {
        {"a first line of 1 GiB without an end",
         {},
         qint64(1) << 30,
         {},
         "1 行目: 出力ファイルのどの行よりも長い行です"},
        {"one byte too many on the fourth line", head, kMaxCsvLineBytes + 1, "\r\n",
         "4 行目: 出力ファイルのどの行よりも長い行です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("long.csv"));
        // The cases share one path. Opening for writing truncates it, so nothing of the 1 GiB case
        // remains when the next one is written.
        WriteWithHole(path, c.head, c.zeros, c.tail);
        const Result<OutputFile> file = ReadOutputFile(path);
        ASSERT_FALSE(file);
        EXPECT_TRUE(
            file.ErrorText().startsWith(path + QStringLiteral(": ") + QString::fromUtf8(c.reason)))
            << file.ErrorText().toStdString();
        // The message states the limit in MiB, and shifting right by 20 bits divides the byte
        // count by 1,048,576. Using the constant here keeps the test right when the limit changes.
        EXPECT_TRUE(file.ErrorText().contains(QStringLiteral("%1 MiB").arg(kMaxCsvLineBytes >> 20)))
            << file.ErrorText().toStdString();
    }
}

// Lines counted as the reader finds them: a value's line feed ends no line, and the longest line
// that can be is still one.
TEST(OutputFileTest, CountsLinesAsTheReaderFindsThem) {
    QTemporaryDir dir;
    QStringList multiline = Record(QStringLiteral("m"));
    multiline[2] = QStringLiteral("two\nlines");
    const QByteArray head = CsvLineBytes(kSite2Header) + CsvLineBytes(FormatSite2Record(multiline));
    const QString path = dir.filePath(QStringLiteral("count.csv"));
    // The run of zeros is exactly as long as a line may be, with its line end not counted. The 4
    // comes from the header, the two-line record counted once, the zeros, and "last", which counts
    // although no line end follows it.
    WriteWithHole(path, head, kMaxCsvLineBytes, "\r\n\"last\"");
    const Result<qint64> lines = CountCsvLines(path);
    ASSERT_TRUE(lines) << lines.ErrorText().toStdString();
    EXPECT_EQ(*lines, 4);

    WriteWithHole(path, head, kMaxCsvLineBytes + 1, "\r\n");
    const Result<qint64> tooLong = CountCsvLines(path);
    ASSERT_FALSE(tooLong);
    EXPECT_TRUE(tooLong.ErrorText().startsWith(
        QStringLiteral("4 行目: 出力ファイルのどの行よりも長い行です")))
        << tooLong.ErrorText().toStdString();
}

// A FIFO gives its lines as they come: the reader takes what is there and waits for no more.
TEST(OutputFileTest, ReadsAFifoLineByLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fifo.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Read and write: the open waits for no reader, and the reader's for no writer.
    const int writer = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    const QByteArray lines = OutputBytes(Site::Two, OutputEncoding::Utf8, {Record("f")});
    // Written before the reader opens the FIFO, so the bytes wait in the pipe's buffer. One header
    // and one short record fit there; data beyond its capacity would block this call, as nobody is
    // reading yet.
    ASSERT_EQ(::write(writer, lines.constData(), size_t(lines.size())), lines.size());
    OutputFileReader reader;
    ASSERT_TRUE(reader.Open(path));
    // The site is known as soon as Open returns, so Open has already read the header and Next
    // starts with the first record.
    EXPECT_EQ(reader.OutputSite(), Site::Two);
    QStringList values;
    // The writer is still open, so the FIFO gives no end of file. A reader that tried to fill a
    // buffer, or to look for a further line before returning this one, would hang here.
    const Result<bool> read = reader.Next(&values);
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_TRUE(*read);
    EXPECT_EQ(values, Record("f"));
    ::close(writer);
}

// The reports beside the output: any header, rows of as many values, either encoding.
TEST(CsvTableTest, ReadsReportsAndRefusesRaggedRows) {
    const QStringList header = {QStringLiteral("エリア"), QStringLiteral("種類"),
                                QStringLiteral("URL"), QStringLiteral("理由")};
    const QStringList row = {QStringLiteral("東京都 千代田区"), QStringLiteral("詳細"),
                             QStringLiteral("https://a/b?c=1"), QStringLiteral("HTTP 503")};
    for (OutputEncoding encoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
        QByteArray bytes =
            encoding == OutputEncoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
        bytes += CsvLineBytes(FormatCsvValues(header), encoding);
        bytes += CsvLineBytes(FormatCsvValues(row), encoding);
        // The same row with a trailing comma. In a report the comma is accepted and adds no empty
        // fifth value, so both rows come back equal; an output file is stricter about it.
        bytes += CsvLineBytes(FormatCsvValues(row) + QLatin1Char(','), encoding);
        const Result<CsvTable> table = ParseCsvTable(bytes);
        ASSERT_TRUE(table) << table.ErrorText().toStdString();
        EXPECT_EQ(table->encoding, encoding);
        EXPECT_EQ(table->header, header);
        EXPECT_EQ(table->rows, (QList<QStringList>{row, row}));

        const Result<CsvTable> ragged =
            ParseCsvTable(bytes + CsvLineBytes(QStringLiteral("\"a\",\"b\""), encoding));
        ASSERT_FALSE(ragged);
        EXPECT_EQ(ragged.ErrorText(), QStringLiteral("4 行目: 値 2 個ですが、見出し行は 4 個です"));
    }
    // Without a header there is no table, so empty input is an error and not a table with no rows.
    EXPECT_FALSE(ParseCsvTable(QByteArray()));
}

}  // namespace
}  // namespace orvel
