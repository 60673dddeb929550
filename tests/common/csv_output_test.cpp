/*
 * Compares the bytes CsvOutput leaves on disk with bytes spelled out in the tests, in both
 * encodings and after failures. The usual path is Create, WriteCsvLine, Close, then reading the
 * file back. Quoting belongs to FormatSite1Record and FormatSite2Record, while WriteCsvLine
 * encodes the text and ends the line. A failed write closes the output and cuts the file back to
 * its last whole line, so those tests look at IsOpen, Error and the remaining bytes together.
 */
#include "common/csv_output.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/qstring_printer.h"
#include "site1/site1_layout.h"
#include "site2/site2_layout.h"
#include "support/small_filesystem.h"

namespace orvel {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A marker instead of an empty array, so that a file that cannot be opened is not taken for an
    // empty one when the bytes are compared.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
    return file.readAll();
}

// 17 values, "v1" to "v17".
QStringList SeventeenValues() {
    QStringList values;
    for (int i = 1; i <= 17; ++i) values << QStringLiteral("v%1").arg(i);
    return values;
}

class CsvOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

// The header bytes as an independent code page 932 encoder gives them, each followed by CR LF.
TEST_F(CsvOutputTest, HeaderLinesAreWrittenInCodePage932WithCrLf) {
    const struct {
        const QString* header;
        const char* hex;
    } cases[] = {
        {&kSite1Header,
         "2289ef8ed08352815b8368222c2289ef8ed096bc222c2289ef8ed08fd089ee222c228354815b8372835893e0"
         "9765222c22975895d694d48d86222c228f5a8f8a222c229364986294d48d86222c2246415894d48d86222c"
         "228cf092ca222c2289638bc68e9e8ad4222c2292e88b7893fa222c2291e3955c8ed2222c228f8a91ae9263"
         "91cc96bc222c2296c68b9694d48d86222c228ee582c88ee688b595a88c8f222c2289ef8ed0837a815b8380"
         "8379815b8357222c228fda8dd78379815b835755524c22"},
        {&kSite2Header,
         "2289ef8ed08352815b8368222c2289ef8ed096bc222c2289ef8ed08fd089ee222c228354815b8372835893e0"
         "9765222c22975895d694d48d86222c228f5a8f8a222c229364986294d48d86222c2246415894d48d86222c"
         "228cf092ca222c2289638bc68e9e8ad4222c2292e88b7893fa222c2291e3955c8ed2222c228f8a91ae9263"
         "91cc96bc222c2296c68b9694d48d86222c2289ef8ed0837a815b83808379815b8357222c22936f985e93fa"
         "222c228fda8dd78379815b835755524c22"},
    };
    for (const auto& c : cases) {
        const QString path = PathOf(QStringLiteral("header.csv"));
        CsvOutput out;
        const Result<void> made = out.Create(path);
        ASSERT_TRUE(made) << made.ErrorText().toStdString();
        EXPECT_TRUE(out.WriteCsvLine(*c.header));
        out.Close();
        EXPECT_EQ(ReadAll(path), QByteArray::fromHex(c.hex) + "\r\n");
    }
}

TEST(CsvRecordTest, FormsQuoteEachValueAndDoubleInnerQuotes) {
    QStringList values = SeventeenValues();
    const QString plain2 = FormatSite2Record(values);
    EXPECT_TRUE(plain2.startsWith(QStringLiteral("\"v1\",\"v2\",\"v3\",")));
    EXPECT_TRUE(plain2.endsWith(QStringLiteral(",\"v16\",\"v17\"")));
    // Seventeen values need 16 commas between them. The values hold no commas themselves, so the
    // count is that of the separators.
    EXPECT_EQ(plain2.count(QLatin1Char(',')), 16);
    // Site 1 has the same quoted values, each followed by a comma, the last one included.
    EXPECT_EQ(FormatSite1Record(values), plain2 + QLatin1Char(','));

    // Three values that test the quoting: inner quotes are doubled, so say "hi" becomes "say
    // ""hi""", a null string becomes an empty pair of quotes, and the third keeps its outer spaces
    // and its comma because nothing is trimmed.
    values[0] = QStringLiteral("say \"hi\"");
    values[1] = QString();
    values[2] = QStringLiteral(" a,b ");
    const QString line = FormatSite1Record(values);
    EXPECT_TRUE(line.startsWith(QStringLiteral("\"say \"\"hi\"\"\",\"\",\" a,b \",\"v4\",")));
    EXPECT_TRUE(FormatSite2Record(values).startsWith(
        QStringLiteral("\"say \"\"hi\"\"\",\"\",\" a,b \",\"v4\",")));
}

TEST_F(CsvOutputTest, LineEndsAndCharactersOutsideTheCodePage) {
    // Each line feed is translated without a look at what precedes it, so CR LF in a value comes
    // out as CR CR LF. A character the code page lacks becomes one question mark, even the emoji
    // that takes two UTF-16 units.
    const struct {
        const char16_t* text;
        QByteArray bytes;
    } cases[] = {
        {u"a\nb", QByteArray("a\r\nb\r\n")},      // a line feed inside a value becomes CR LF
        {u"a\rb", QByteArray("a\rb\r\n")},        // a lone carriage return stays
        {u"a\r\nb", QByteArray("a\r\r\nb\r\n")},  // as a text-mode stream writes it
        {u"", QByteArray("\r\n")},
        {u"caf\u00e9 \U0001F3E0", QByteArray("caf? ?\r\n")},
        {u"㈱～－髙", QByteArray::fromHex("878a8160817cfbfc") + "\r\n"},
    };
    for (const auto& c : cases) {
        const QString path = PathOf(QStringLiteral("line.csv"));
        CsvOutput out;
        ASSERT_TRUE(out.Create(path));
        EXPECT_TRUE(out.WriteCsvLine(QString::fromUtf16(c.text)));
        out.Close();
        EXPECT_EQ(ReadAll(path), c.bytes) << QString::fromUtf16(c.text).toStdString();
    }
}

// UTF-8 keeps what code page 932 lacks (𠮷, an emoji) and starts with a byte-order mark;
// code page 932 has none. Expected bytes written out by hand.
TEST_F(CsvOutputTest, EachEncodingWritesItsOwnBytes) {
    const QString text = QStringLiteral("\"𠮷野家\",\"髙\nあ🏠\"");
    // The first character, outside code page 932, is 3f in one case and f0a0aeb7 in the other,
    // while the line feed inside the value becomes 0d0a in both. The second line, x, shows that
    // the mark is written once at the start of the file and not before each line.
    const struct {
        OutputEncoding encoding;
        QByteArray bytes;
    } cases[] = {
        {OutputEncoding::Cp932,
         QByteArray::fromHex("223f96ec89c6222c22fbfc0d0a82a03f22") + "\r\nx\r\n"},
        {OutputEncoding::Utf8,
         QByteArray::fromHex("efbbbf22f0a0aeb7e9878ee5aeb6222c22e9ab990d0ae38182f09f8fa022") +
             "\r\nx\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(OutputEncodingName(c.encoding).toStdString());
        const QString path = PathOf(QStringLiteral("encoded.csv"));
        CsvOutput out;
        ASSERT_TRUE(out.Create(path, c.encoding));
        EXPECT_TRUE(out.WriteCsvLine(text));
        EXPECT_TRUE(out.WriteCsvLine(QStringLiteral("x")));
        out.Close();
        EXPECT_EQ(ReadAll(path).toHex(), c.bytes.toHex());
    }
}

TEST(OutputEncodingTest, NamesAsTheCommandLineSpellsThem) {
    EXPECT_EQ(OutputEncodingFromName(QStringLiteral("cp932")), OutputEncoding::Cp932);
    EXPECT_EQ(OutputEncodingFromName(QStringLiteral("UTF-8")), OutputEncoding::Utf8);
    // Close spellings are not accepted as aliases: utf8 lacks the hyphen, and an empty name does
    // not fall back to a default encoding.
    for (const char* other : {"utf8", "sjis", ""})
        EXPECT_EQ(OutputEncodingFromName(QString::fromLatin1(other)), std::nullopt) << other;
}

// A write the file system refuses (here: over the file size limit) leaves the file at its last
// whole line, the byte-order mark counted.
TEST_F(CsvOutputTest, AFailedWriteCutsTheFileBackToItsLastWholeLine) {
    const QByteArray kept = "\"short\"\r\n";
    for (OutputEncoding encoding : {OutputEncoding::Cp932, OutputEncoding::Utf8}) {
        SCOPED_TRACE(OutputEncodingName(encoding).toStdString());
        const QString path = PathOf(QStringLiteral("limited.csv"));
        CsvOutput out;
        ASSERT_TRUE(out.Create(path, encoding));
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past the file size limit raises SIGXFSZ, whose default action ends the process.
        // With the signal ignored the write fails with an error instead, which is the case under
        // test.
        const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // The short line is 7 characters and CR LF, 9 bytes, or 12 with the UTF-8 mark, so it fits
        // in 64. The long line needs another 102 bytes and crosses the limit, whichever the
        // encoding.
        limited.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool shortWritten = out.WriteCsvLine(QStringLiteral("\"short\""));
        const bool longWritten = out.WriteCsvLine(QString(100, QLatin1Char('x')));
        // The limit holds for the whole process, so it is lifted before anything is checked: a
        // failing expectation prints its message, and that output may itself go to a file. This is
        // why the two results are kept in variables.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_TRUE(shortWritten);
        EXPECT_FALSE(longWritten);
        EXPECT_FALSE(out.IsOpen());
        EXPECT_TRUE(out.Error().contains(path)) << out.Error().toStdString();
        const QByteArray mark = encoding == OutputEncoding::Utf8 ? "\xEF\xBB\xBF" : "";
        EXPECT_EQ(ReadAll(path), mark + kept);
    }
}

TEST_F(CsvOutputTest, EachLineReachesTheFileWhenWritten) {
    const QString path = PathOf(QStringLiteral("flush.csv"));
    CsvOutput out;
    // The test neither closes nor flushes the output before reading, so the bytes it finds show
    // that WriteCsvLine hands each line to the system before it returns.
    ASSERT_TRUE(out.Create(path));
    ASSERT_TRUE(out.WriteCsvLine(kSite2Header));
    ASSERT_TRUE(out.WriteCsvLine(FormatSite2Record(SeventeenValues())));
    // Read through another handle while the stream is still open.
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_TRUE(bytes.endsWith("\"v17\"\r\n"));
}

TEST_F(CsvOutputTest, CreateTruncatesAnExistingFileAndKeepsItsNativeName) {
    const QString path = PathOf(QStringLiteral("出力 ㈱.csv"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer\r\n");
    }
    CsvOutput out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteCsvLine(QStringLiteral("new")));
    out.Close();
    EXPECT_EQ(ReadAll(path), QByteArray("new\r\n"));
    // The exact listing checks two things: the Japanese name reaches the file system unchanged,
    // and no helper file is left beside the output.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("出力 ㈱.csv")});
}

TEST_F(CsvOutputTest, FailedCreateNamesTheFolderAndReasonAndNeverWrites) {
    const QString path = PathOf(QStringLiteral("missing-folder/out.csv"));
    CsvOutput out;
    const Result<void> made = out.Create(path);
    ASSERT_FALSE(made);
    const QString error = made.ErrorText();
    EXPECT_FALSE(out.IsOpen());
    // The folder is what failed, so the folder is named.
    EXPECT_TRUE(error.contains(PathOf(QStringLiteral("missing-folder")) + QStringLiteral(" ")))
        << error.toStdString();
    EXPECT_TRUE(error.contains(qt_error_string(ENOENT))) << error.toStdString();
    // Writing after a failed Create is allowed and returns false, so a caller that goes on
    // regardless gets a refusal and no file appears.
    EXPECT_FALSE(out.WriteCsvLine(QStringLiteral("never")));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(CsvOutputTest, NothingIsWrittenAfterClose) {
    const QString path = PathOf(QStringLiteral("closed.csv"));
    CsvOutput out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_TRUE(out.WriteCsvLine(QStringLiteral("one")));
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.WriteCsvLine(QStringLiteral("late")));
    out.Close();  // closing twice is harmless
    EXPECT_EQ(ReadAll(path), QByteArray("one\r\n"));
}

// A program started while the output is open (the browser engine's helpers, the program that
// opens a finished file) gets no handle on it: it would keep a replaced file alive and the
// output's folder busy.
TEST_F(CsvOutputTest, NoProgramStartedWhileWritingHoldsTheOutput) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The listing lies outside dir_ because the shell's redirection is itself an open handle in
    // the child. Inside dir_ its path would contain the folder searched for, and the check would
    // report a held output each time.
    const QString listing = elsewhere.filePath(QStringLiteral("handles.txt"));
    const QByteArray folder = QFile::encodeName(dir_.path());
    const QString path = PathOf(QStringLiteral("out.csv"));
    const struct {
        const char* name;
        // A default argument is not part of a member pointer's type, so a call through this
        // pointer has to pass the encoding explicitly.
        Result<void> (CsvOutput::*open)(const QString&, OutputEncoding);
    } cases[] = {
        {"create", &CsvOutput::Create},
        {"create replacing", &CsvOutput::CreateReplacing},
    };
    const auto heldByAChild = [&] {
        // std::system starts a child that inherits the descriptors not marked close-on-exec, and
        // ls prints the target of each one it holds. An inherited output would therefore appear
        // with its folder's path.
        const QByteArray command = "ls -l /proc/self/fd/ > '" + QFile::encodeName(listing) + "'";
        EXPECT_EQ(std::system(command.constData()), 0);
        const QByteArray handles = ReadAll(listing);
        EXPECT_TRUE(handles.contains("/proc/")) << handles.constData();  // ls saw its own
        return handles.contains(folder);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CsvOutput out;
        ASSERT_TRUE((out.*c.open)(path, OutputEncoding::Cp932));
        ASSERT_TRUE(out.WriteCsvLine(QStringLiteral("line")));
        EXPECT_FALSE(heldByAChild());
    }
    CsvOutput out;
    // The loop leaves one line in the file, "line" and CR LF, which makes the 6 bytes given here
    // as the length to continue from.
    ASSERT_TRUE(out.Continue(path, 6));
    EXPECT_FALSE(heldByAChild());
}

// A disk that fills up in the middle of a line: the write fails, says why, and the file ends
// with the last whole line.
TEST(CsvOutputFullDiskTest, AFailedLineIsCutBackAndNamed) {
    testing::SmallFilesystem disk(16 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "a small file system needs root";
    const QString path = disk.FilePath(QStringLiteral("out.csv"));
    CsvOutput out;
    ASSERT_TRUE(out.Create(path));
    // Each line takes 702 characters and CR LF, 704 bytes, so 16 * 1024 bytes have room for 23 at
    // most. The bound of 100 in the loop ends the test if the disk never fills.
    const QString line = QStringLiteral("\"%1\"").arg(QString(700, QLatin1Char('x')));
    int written = 0;
    while (out.WriteCsvLine(line)) ASSERT_LT(++written, 100);
    EXPECT_GT(written, 0);
    EXPECT_TRUE(out.Error().startsWith(path)) << out.Error().toStdString();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.WriteCsvLine(line));
    // Counts the successful writes alone: the file must equal that many whole lines, with no part
    // of the one that failed.
    EXPECT_EQ(ReadAll(path),
              QByteArray((line + QStringLiteral("\r\n")).toLatin1()).repeated(written));
}

}  // namespace
}  // namespace orvel
