// `orvel convert`, run as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "common/qstring_printer.h"
#include "support/file_bytes.h"
#include "support/small_filesystem.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using namespace orvel::testing;

// GoogleTest makes a new fixture object for each test, so each has its own temporary folder,
// deleted with the object. Tests list the folder before and after a run to show that convert left
// nothing extra in it.
class ConvertCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString PathOf(const QString& name) const { return dir_.filePath(name); }
    // The name in the bytes that POSIX calls take. The array is returned by value, so constData()
    // on it is valid just until the end of the calling expression.
    QByteArray Native(const QString& name) const { return QFile::encodeName(PathOf(name)); }
    // Every name in the folder, hidden ones too.
    QStringList Entries() const {
        // QDir::System is needed for the FIFOs and broken links that a plain listing leaves out.
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

// An output file of either site and either encoding; the workbook beside it or where told.
TEST_F(ConvertCommandTest, MakesTheWorkbookOfEitherEncoding) {
    QStringList values = Record(QStringLiteral("r"));
    // The leading zeros show whether the cell is text: as a number it would come back as 42.
    values[0] = QStringLiteral("0042");
    // 𠮷 lies outside CP932, so the first file holds "?" in its place and its workbook does too,
    // while the UTF-8 file keeps the character.
    values[1] = QStringLiteral("株式会社𠮷野家");
    WriteOutput(PathOf(QStringLiteral("one.csv")), Site::One, OutputEncoding::Cp932,
                {values, values});
    WriteOutput(PathOf(QStringLiteral("two.csv")), Site::Two, OutputEncoding::Utf8, {values});
    // This gap report is never named on the command line. Convert finds it by the CSV's base name
    // plus _未取得, and it adds both the 未取得 sheet and the second count in the printed line.
    WriteTable(PathOf(QStringLiteral("two_未取得.csv")), OutputEncoding::Utf8,
               {QStringLiteral("エリア"), QStringLiteral("種類"), QStringLiteral("URL"),
                QStringLiteral("理由")},
               {{QStringLiteral("大阪府"), QStringLiteral("エリア"), QStringLiteral("u"),
                 QStringLiteral("r")}});

    const Finished one = Orvel({QStringLiteral("convert"), PathOf(QStringLiteral("one.csv"))});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, PathOf(QStringLiteral("one.xlsx")) + QStringLiteral(": 2件\n"));
    const QJsonObject first = DumpWorkbook(PathOf(QStringLiteral("one.xlsx")));
    // Row 0 is the header, so row 2 is the second of the two equal records.
    EXPECT_EQ(RowOf(SheetOf(first, QStringLiteral("事業所一覧")), 2).mid(0, 2),
              (QStringList{QStringLiteral("0042"), QStringLiteral("株式会社?野家")}));

    const QString elsewhere = PathOf(QStringLiteral("elsewhere.xlsx"));
    const Finished two = Orvel({QStringLiteral("convert"), PathOf(QStringLiteral("two.csv")),
                                QStringLiteral("--out"), elsewhere});
    EXPECT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, elsewhere + QStringLiteral(": 1件、未取得 1件\n"));
    const QJsonObject second = DumpWorkbook(elsewhere);
    EXPECT_EQ(SheetNames(second), (QStringList{QStringLiteral("集計"), QStringLiteral("事業所一覧"),
                                               QStringLiteral("未取得")}));
    EXPECT_EQ(RowOf(SheetOf(second, QStringLiteral("事業所一覧")), 1).at(1),
              QStringLiteral("株式会社𠮷野家"));
    // With --out given, nothing may appear at the default place beside the CSV.
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("two.xlsx"))));
}

// The program tells each record's prefecture with the reference database beside it.
TEST_F(ConvertCommandTest, TheSummaryTellsAreasWithTheReferenceData) {
    // Makes a record in which the address alone decides the prefecture it is counted under.
    const auto at = [](const char* tag, const char* address) {
        QStringList values = Record(QString::fromUtf8(tag));
        values[kColAddress] = QString::fromUtf8(address);
        return values;
    };
    WriteOutput(PathOf(QStringLiteral("out.csv")), Site::One, OutputEncoding::Cp932,
                {at("a", "大阪府大阪市北区梅田1-1"), at("b", "東京都千代田区千代田1-1"),
                 at("c", "東京都八王子市旭町"), at("d", "住所不詳")});
    const Finished run = Orvel({QStringLiteral("convert"), PathOf(QStringLiteral("out.csv"))});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject dump = DumpWorkbook(PathOf(QStringLiteral("out.xlsx")));
    const QJsonObject summary = SheetOf(dump, QStringLiteral("集計"));
    // Five rows: the header, two prefectures, 不明 for the address that names no prefecture, and the
    // total of 4.
    ASSERT_EQ(RowCount(summary), 5);
    // The rows do not follow the file, whose first record is in 大阪府; 東京都 leads here with its two
    // records.
    EXPECT_EQ(RowOf(summary, 1), (QStringList{"東京都", "2"}));
    EXPECT_EQ(RowOf(summary, 2), (QStringList{"大阪府", "1"}));
    EXPECT_EQ(RowOf(summary, 3), (QStringList{"不明", "1"}));
    EXPECT_EQ(RowOf(summary, 4), (QStringList{"合計", "4"}));
}

TEST_F(ConvertCommandTest, TellsTheValuesItCut) {
    QStringList values = Record(QStringLiteral("r"));
    // A cell takes at most 32,767 characters, so 7,233 of these 40,000 are lost. The run still
    // counts as a success and tells the cut in its output.
    values[2] = QString(40000, QLatin1Char('x'));
    WriteOutput(PathOf(QStringLiteral("long.csv")), Site::Two, OutputEncoding::Utf8, {values});
    const Finished run = Orvel({QStringLiteral("convert"), PathOf(QStringLiteral("long.csv"))});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(
        run.out.endsWith(QStringLiteral("セルに収まらない値 1 件を 32767 文字で切りました。\n")))
        << run.out.toStdString();
}

TEST_F(ConvertCommandTest, RefusesWhatItCannotConvert) {
    const QString other = PathOf(QStringLiteral("other.csv"));
    // A well-formed CSV, but with a header of neither site, so the refusal has to come from the
    // header check.
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\"name\",\"phone\"\r\n\"a\",\"1\"\r\n");
    file.close();
    const QString good = PathOf(QStringLiteral("good.csv"));
    // Header and no records: a valid input, so the cases that use it fail for their arguments or
    // their output place alone.
    WriteOutput(good, Site::Two, OutputEncoding::Utf8, {});
    // Exit 2 means that the arguments or the input were refused, exit 4 that the workbook could
    // not be written.
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QString err;
    } cases[] = {
        {"not an output file",
         {other},
         2,
         QStringLiteral("orvel convert: 出力ファイルではありません: %1: 1 "
                        "行目がどちらのサイトの見出し行でもありません\n")
             .arg(other)},
        {"missing", {PathOf(QStringLiteral("none.csv"))}, 2, QStringLiteral("読めません")},
        {"no file", {}, 2, QStringLiteral("orvel convert: FILE.csv が必要です")},
        {"two files", {good, other}, 2, QStringLiteral("余分な引数")},
        {"the CSV as the workbook",
         {good, QStringLiteral("--out"), good},
         2,
         QStringLiteral(
             "ブックが読むファイルを置き換えることになります: %1 は %1 と同じファイルです")
             .arg(good)},
        {"unknown option",
         {good, QStringLiteral("--xlsx")},
         2,
         QStringLiteral("不明なオプション 'xlsx'")},
        {"unwritable place",
         {good, QStringLiteral("--out"), PathOf(QStringLiteral("no/dir/x.xlsx"))},
         4,
         QStringLiteral("x.xlsx に書き込めません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = Orvel(QStringList{QStringLiteral("convert")} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // The refused file must not leave a workbook at the default place either.
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("other.xlsx"))));

    const Finished help = Orvel({QStringLiteral("convert"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("使い方: orvel convert FILE.csv")))
        << help.out.toStdString();
}

// The workbook is compared with every file convert reads (the CSV file and the reports beside
// it) as files, links followed: one of them is refused before anything is written, naming both.
// A workbook place that is no regular file cannot be written, as collect tells it.
TEST_F(ConvertCommandTest, RefusesAWorkbookThatIsAnInputOrNoRegularFile) {
    const QString csv = PathOf(QStringLiteral("a.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {Record(QStringLiteral("r"))});
    const QStringList gapHeader{QStringLiteral("エリア"), QStringLiteral("種類"),
                                QStringLiteral("URL"), QStringLiteral("理由")};
    // Both reports have a header and no rows. They still count as files that convert reads, so
    // writing over them is refused like writing over the CSV.
    WriteTable(PathOf(QStringLiteral("a_未取得.csv")), OutputEncoding::Utf8, gapHeader, {});
    WriteTable(PathOf(QStringLiteral("a_変更.csv")), OutputEncoding::Utf8, {QStringLiteral("区分")},
               {});
    {
        // The block closes the file, which flushes it, before its bytes are read back for the
        // comparison below.
        QFile victim(PathOf(QStringLiteral("victim.txt")));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("someone else's file\n");
    }
    // The link points at its own folder, so sub/a.csv and a.csv are one file under two paths,
    // which comparing the path texts would not show.
    ASSERT_EQ(::symlink(".", Native(QStringLiteral("sub")).constData()), 0);
    ASSERT_EQ(::symlink(Native(QStringLiteral("a.csv")).constData(),
                        Native(QStringLiteral("to-csv.xlsx")).constData()),
              0);
    // A hard link has no target to follow: it is a second name of the same inode, so just the
    // file's identity gives it away.
    ASSERT_EQ(::link(Native(QStringLiteral("a_変更.csv")).constData(),
                     Native(QStringLiteral("hard.xlsx")).constData()),
              0);
    // The target is not an input, so this case expects exit 4 for a place that is no regular file,
    // not exit 2.
    ASSERT_EQ(::symlink(Native(QStringLiteral("victim.txt")).constData(),
                        Native(QStringLiteral("to-victim.xlsx")).constData()),
              0);
    // Nobody reads this FIFO, so a convert that simply opened it for writing only would block.
    ASSERT_EQ(::mkfifo(Native(QStringLiteral("fifo.xlsx")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral("folder.xlsx"))));
    // Taken once all links, the FIFO and the folder exist, so any later difference comes from
    // convert.
    const QStringList entries = Entries();
    QHash<QString, QByteArray> bytes;
    for (const QString& name : {QStringLiteral("a.csv"), QStringLiteral("a_未取得.csv"),
                                QStringLiteral("a_変更.csv"), QStringLiteral("victim.txt")})
        bytes.insert(name, ReadFile(PathOf(name)));

    // Each message must contain the place as it was given, checked through c.out, and the pieces
    // in says: the input it clashes with, or the kind of file found there.
    const struct {
        const char* name;
        QString out;
        int exitCode;
        QStringList says;
    } cases[] = {
        {"over the gap report",
         PathOf(QStringLiteral("a_未取得.csv")),
         2,
         {QStringLiteral("ブックが読むファイルを置き換えることになります"),
          PathOf(QStringLiteral("a_未取得.csv"))}},
        {"over the CSV through a linked folder",
         PathOf(QStringLiteral("sub/a.csv")),
         2,
         {PathOf(QStringLiteral("sub/a.csv")), csv}},
        {"a link to the CSV", PathOf(QStringLiteral("to-csv.xlsx")), 2, {csv}},
        {"a hard link to the change report",
         PathOf(QStringLiteral("hard.xlsx")),
         2,
         {PathOf(QStringLiteral("a_変更.csv"))}},
        {"a FIFO",
         PathOf(QStringLiteral("fifo.xlsx")),
         4,
         {QStringLiteral("通常のファイルではなくFIFOです")}},
        {"a link elsewhere",
         PathOf(QStringLiteral("to-victim.xlsx")),
         4,
         {QStringLiteral("シンボリックリンク")}},
        {"a folder", PathOf(QStringLiteral("folder.xlsx")), 4, {QStringLiteral("フォルダ")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run =
            Orvel({QStringLiteral("convert"), csv, QStringLiteral("--out"), c.out});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.out)) << run.err.toStdString();
        for (const QString& piece : c.says)
            EXPECT_TRUE(run.err.contains(piece)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The listing includes hidden names, so a temporary file left by a refused run would show
        // up here.
        EXPECT_EQ(Entries(), entries);
        for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
            EXPECT_EQ(ReadFile(PathOf(it.key())), it.value()) << it.key().toStdString();
        // Neither the listing nor the bytes would show a FIFO or link replaced by a regular file
        // of the same name. lstat looks at the entry itself, where stat would follow the link.
        struct stat st {};
        ASSERT_EQ(::lstat(Native(QStringLiteral("fifo.xlsx")).constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(::lstat(Native(QStringLiteral("to-victim.xlsx")).constData(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

// A workbook that cannot be written whole (the disk fills up) leaves the earlier one as it was
// and nothing beside it.
TEST_F(ConvertCommandTest, AWorkbookThatCannotBeWrittenLeavesTheEarlierOne) {
    // Just the workbook goes to this 64 KiB disk; the CSV stays in the ordinary temporary folder,
    // so writing the input cannot fail for lack of space.
    SmallFilesystem disk(64 * 1024);
    if (!disk.Ready()) GTEST_SKIP() << "needs root to mount a small file system";
    // Values that do not compress, so that the workbook cannot fit.
    QList<QStringList> records;
    // Each value is 64 hex digits carrying 32 bytes of hash, and compression cannot get below
    // that. 3,000 of them need about 96,000 bytes, well over the 65,536 of the disk.
    for (int i = 0; i < 3000; ++i) {
        QStringList values = Record(QString::number(i));
        values[2] = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex());
        records << values;
    }
    const QString csv = PathOf(QStringLiteral("big.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, records);
    const QString xlsx = disk.FilePath(QStringLiteral("big.xlsx"));
    {
        QFile earlier(xlsx);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier workbook");
    }
    const QString folder = QFileInfo(xlsx).path();
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);

    const Finished run = Orvel({QStringLiteral("convert"), csv, QStringLiteral("--out"), xlsx});
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(xlsx + QStringLiteral(" に書き込めません")))
        << run.err.toStdString();
    // The same entries as before mean that the partly written workbook is gone, and the next check
    // that it never replaced the earlier one.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), entries);
    EXPECT_EQ(ReadFile(xlsx), "an earlier workbook");
}

// Killed while the workbook is being written, convert leaves the earlier workbook and nothing
// beside it. The CSV comes through a FIFO that the test holds open, so that the kill lands
// for certain between the workbook's start and its end.
TEST_F(ConvertCommandTest, AKilledConvertLeavesNothingBehind) {
    // Tries whether the folder's file system supports O_TMPFILE. Such a file has no name, so the
    // kernel frees it when its last descriptor closes, even if the process is killed and cannot
    // clean up. Without that support the test is skipped.
    const int unnamed =
        ::open(QFile::encodeName(dir_.path()).constData(), O_TMPFILE | O_WRONLY, 0600);
    if (unnamed < 0) GTEST_SKIP() << "no unnamed files on this file system";
    ::close(unnamed);
    const QString csv = PathOf(QStringLiteral("in.csv"));
    ASSERT_EQ(::mkfifo(Native(QStringLiteral("in.csv")).constData(), 0600), 0);
    {
        QFile earlier(PathOf(QStringLiteral("in.xlsx")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier workbook");
    }
    // Includes the FIFO and the earlier workbook, which sits at the default place for in.csv.
    const QStringList entries = Entries();

    QProcess process;
    process.start(QStringLiteral(ORVEL_BIN_DIR "/orvel"), {QStringLiteral("convert"), csv});
    ASSERT_TRUE(process.waitForStarted());
    // The writing end, once convert has opened the reading one.
    int fifo = -1;
    // Both waiting loops share this one limit of 30 seconds.
    const QDeadlineTimer deadline(30000);
    while (fifo < 0 && !deadline.hasExpired()) {
        // With O_NONBLOCK, opening a FIFO for writing fails until some process has it open for
        // reading. The loop can therefore retry until the deadline, where a blocking open would
        // hang if convert had ended early.
        fifo = ::open(Native(QStringLiteral("in.csv")).constData(), O_WRONLY | O_NONBLOCK);
        if (fifo < 0) QThread::msleep(5);
    }
    ASSERT_GE(fifo, 0) << "convert never opened its input";
    // A byte order mark, the header, one whole record and then a quoted value without its closing
    // quote. The reader has to wait for the rest, which never comes.
    const QByteArray head =
        QByteArrayLiteral("\xEF\xBB\xBF") + CsvLineBytes(kSite2Header, OutputEncoding::Utf8) +
        CsvLineBytes(FormatSite2Record(Record(QStringLiteral("r"))), OutputEncoding::Utf8) +
        "\"a record still to come";
    ASSERT_EQ(::write(fifo, head.constData(), size_t(head.size())), head.size());

    // Begun: convert holds a file of the folder open that is not its input.
    const QString self = QStringLiteral("/proc/%1/fd").arg(process.processId());
    bool begun = false;
    while (!begun && !deadline.hasExpired()) {
        // The entries of /proc/PID/fd are links. An unnamed file's link gives a path in its folder
        // that does not exist, and QDir::System keeps such broken links in the list.
        for (const QFileInfo& fd : QDir(self).entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            // The FIFO is in the same folder and open too, so it has to be ruled out.
            if (target.startsWith(dir_.path() + QLatin1Char('/')) && target != csv) begun = true;
        }
        if (!begun) QThread::msleep(5);
    }
    ASSERT_TRUE(begun) << "convert never began the workbook";
    // kill() sends SIGKILL, which a process cannot catch, so no cleanup code of convert runs. The
    // FIFO is closed only after the process has ended: closing it earlier would signal the end of
    // the input and let convert go on.
    process.kill();
    ASSERT_TRUE(process.waitForFinished(30000));
    ::close(fifo);
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(ReadFile(PathOf(QStringLiteral("in.xlsx"))), "an earlier workbook");
}

// A sheet holds 1,048,575 records under its header: one more is told before anything is
// written, with what to do, counted up front in a file and as it comes through a pipe.
TEST_F(ConvertCommandTest, TellsWhenTheRecordsDoNotFitASheet) {
    const QString csv = PathOf(QStringLiteral("many.csv"));
    // Records of empty values: the file is as small, and the sheet as quick, as can be.
    const QByteArray record = CsvLineBytes(FormatSite2Record(QStringList(kRecordValues)));
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes = CsvLineBytes(kSite2Header);
        // Room for 2^20 = 1,048,576 records, one more than the loop adds, so the array does not
        // have to grow on the way.
        bytes.reserve(bytes.size() + record.size() * (1 << 20));
        for (int i = 0; i < 1048575; ++i) bytes += record;
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    const QString xlsx = PathOf(QStringLiteral("many.xlsx"));
    // Exactly at the limit: with the header the sheet has 1,048,576 rows, and this must still
    // succeed.
    const Finished fits = Orvel({QStringLiteral("convert"), csv});
    EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
    EXPECT_EQ(fits.out, xlsx + QStringLiteral(": 1048575件\n"));

    {
        // One more record brings the file to 1,048,576, one over the limit.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(record), record.size());
    }
    // The workbook of the successful run now plays the earlier one that the refused runs must
    // leave alone.
    const QByteArray earlier = ReadFile(xlsx);
    const QStringList entries = Entries();
    const QString advice =
        QStringLiteral("取得を都道府県ごとに分けるか、ブックを作らずにCSVファイルを使います");
    // A file can be counted before the work starts, so its message gives the exact number; a pipe
    // can be read just once, so its message says only that there are more. In the shell case "sh"
    // becomes $0, and the CSV, the program and the workbook become $1 to $3, which spares quoting
    // the paths.
    const struct {
        const char* name;
        QString program;
        QStringList args;
        QString says;
    } cases[] = {
        {"in a file",
         QStringLiteral(ORVEL_BIN_DIR "/orvel"),
         {QStringLiteral("convert"), csv},
         csv + QStringLiteral(" は 1,048,576 件ありますが、一つのシートには 1,048,575 件までです")},
        {"through a pipe",
         QStringLiteral("/bin/sh"),
         {QStringLiteral("-c"),
          QStringLiteral("cat \"$1\" | \"$2\" convert /dev/stdin --out \"$3\""),
          QStringLiteral("sh"), csv, QStringLiteral(ORVEL_BIN_DIR "/orvel"), xlsx},
         QStringLiteral("/dev/stdin は一つのシートに入る件数（1,048,575 件まで）より多くあります")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(c.program, c.args);
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // In the piped case the process is the shell, which returns the status of the last command
        // in the pipeline, so the 4 still comes from convert.
        EXPECT_EQ(process.exitCode(), 4) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_TRUE(err.contains(advice)) << err.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("out of range"))) << err.toStdString();
        EXPECT_EQ(Entries(), entries);
        // Refused runs must leave the earlier workbook the same byte for byte, also when the
        // excess shows up while records are already coming in.
        EXPECT_EQ(ReadFile(xlsx), earlier);
    }
}

}  // namespace
}  // namespace orvel
