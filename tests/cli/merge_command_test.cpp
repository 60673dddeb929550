// `orvel merge`, run as a child process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "support/file_bytes.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using namespace orvel::testing;

// `orvel merge ARGS`.
Finished Merge(const QStringList& args) {
    return Orvel(QStringList{QStringLiteral("merge")} + args);
}

// A record that differs from the fixture's in the fields these tests rely on: code at 0, phone at
// 6 and license at 13.
QStringList Office(const QString& code, const QString& license, const QString& phone) {
    QStringList r = Record(code);
    r[0] = code;
    r[6] = phone;
    r[13] = license;
    return r;
}

// a and u1 become one row: license and phone agree once full-width characters are read as their
// plain forms. b agrees with both u2 and u3, as "032" is "03-2" without its hyphen. With two
// candidates none is merged, and b-u2 and b-u3 are the 2 pairs to check. The rows are the joined
// one, b, u2 and u3: 4 from 5 offices.
TEST(MergeCommandTest, MergesAndTellsTheCountsOrRefuses) {
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.csv"));
    const QString two = dir.filePath(QStringLiteral("two.csv"));
    const QString all = dir.filePath(QStringLiteral("all.csv"));
    const QString l1 = QStringLiteral("東京都知事(1)第1号");
    const QString l2 = QStringLiteral("東京都知事(1)第2号");
    WriteOutput(one, Site::One, OutputEncoding::Cp932,
                {Office(QStringLiteral("a"), l1, QStringLiteral("03-1")),
                 Office(QStringLiteral("b"), l2, QStringLiteral("03-2"))});
    WriteOutput(two, Site::Two, OutputEncoding::Utf8,
                {Office(QStringLiteral("u1"), QStringLiteral("東京都知事（１）第１号"),
                        QStringLiteral("０３－１")),
                 Office(QStringLiteral("u2"), l2, QStringLiteral("03-2")),
                 Office(QStringLiteral("u3"), l2, QStringLiteral("032"))});

    const Finished merged =
        Merge({one, two, QStringLiteral("--out"), all, QStringLiteral("--encoding"),
               QStringLiteral("utf-8"), QStringLiteral("--xlsx")});
    EXPECT_EQ(merged.exitCode, 0) << merged.err.toStdString();
    // The name of the check file is derived from --out: the suffix goes in before the extension.
    // The workbook takes the same base name with .xlsx.
    const QString check = dir.filePath(QStringLiteral("all_統合確認.csv"));
    EXPECT_EQ(merged.out,
              QStringLiteral("%1: 4行（両方 1行）、確認する組 2件: %2\n%3: 書き出しました\n")
                  .arg(all, check, dir.filePath(QStringLiteral("all.xlsx"))));
    EXPECT_TRUE(merged.err.isEmpty()) << merged.err.toStdString();
    const Result<CsvTable> table = ReadCsvTable(all);
    ASSERT_TRUE(table);
    // The first input is CP932, so UTF-8 here comes from the option or the second input and not
    // from the first file.
    EXPECT_EQ(table->encoding, OutputEncoding::Utf8);
    EXPECT_TRUE(QFile::exists(check));

    QFile other(dir.filePath(QStringLiteral("other.csv")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\"x\"\r\n");
    // The bytes must be out of Qt's buffer before the child process reads the file.
    other.close();
    // Exit code 2 stands for arguments or inputs that are refused, 4 for an output that cannot be
    // written. The last case gets 4 because the folder "no" does not exist.
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QString err;
    } cases[] = {
        {"not an output file",
         {one, other.fileName(), QStringLiteral("--out"), all},
         2,
         QStringLiteral("orvel merge: 出力ファイルではありません: %1: 1 行目が")
             .arg(other.fileName())},
        {"one file",
         {one, QStringLiteral("--out"), all},
         2,
         QStringLiteral("SITE2.csv が必要です")},
        {"no --out", {one, two}, 2, QStringLiteral("orvel merge: --out が必要です")},
        {"bad encoding",
         {one, two, QStringLiteral("--out"), all, QStringLiteral("--encoding"),
          QStringLiteral("sjis")},
         2,
         QStringLiteral("--encoding は cp932 か utf-8 です")},
        {"over an input",
         {one, two, QStringLiteral("--out"), two},
         2,
         QStringLiteral("--out が入力ファイルを置き換えることになります")},
        {"unwritable",
         {one, two, QStringLiteral("--out"), dir.filePath(QStringLiteral("no/all.csv"))},
         4,
         QStringLiteral("に書き込めません")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = Merge(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        // The counts go to the output only after a successful merge, so a script that reads it
        // gets nothing from a refused one.
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

// Every file the merge writes or removes (the output, its check file, its workbook) is compared
// with both inputs as files, links followed: one that is an input is refused before anything is
// touched, naming both. One that is no regular file (a FIFO, a link, a folder) is an output
// that cannot be written, as collect tells it; the program never waits on a FIFO.
TEST(MergeCommandTest, RefusesOutputsThatAreInputsOrNoRegularFiles) {
    QTemporaryDir dir;
    const auto path = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    const auto native = [&](const char* name) { return QFile::encodeName(path(name)); };
    const QString l1 = QStringLiteral("東京都知事(1)第1号");
    WriteOutput(path("one.csv"), Site::One, OutputEncoding::Cp932,
                {Office(QStringLiteral("a"), l1, QStringLiteral("03-1"))});
    WriteOutput(path("two.csv"), Site::Two, OutputEncoding::Utf8,
                {Office(QStringLiteral("u1"), l1, QStringLiteral("03-1"))});
    // An input that bears the name of the check file of another output.
    WriteOutput(path("x_統合確認.csv"), Site::Two, OutputEncoding::Utf8,
                {Office(QStringLiteral("u2"), l1, QStringLiteral("03-1"))});
    {
        QFile victim(path("victim.txt"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("someone else's file\n");
    }
    ASSERT_EQ(::symlink(native("one.csv").constData(), native("to-one.csv").constData()), 0);
    ASSERT_EQ(::link(native("two.csv").constData(), native("hard-two.csv").constData()), 0);
    // With --out book.csv and --xlsx the workbook would be book.xlsx, which here is the first
    // input under a second name. --out itself is harmless in that case; only the derived path
    // collides.
    ASSERT_EQ(::link(native("one.csv").constData(), native("book.xlsx").constData()), 0);
    ASSERT_EQ(::symlink(".", native("here").constData()), 0);
    ASSERT_EQ(::symlink(native("victim.txt").constData(), native("to-victim.csv").constData()), 0);
    ASSERT_EQ(::mkfifo(native("fifo.csv").constData(), 0600), 0);
    // Bears the name of the check file for --out f.csv. That output could be written, but the
    // merge must fail before f.csv appears.
    ASSERT_EQ(::mkfifo(native("f_統合確認.csv").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(path("folder.csv")));

    // Taken once all links, FIFOs and the folder exist. Each case must leave the same names, so an
    // output such as x.csv, book.csv or f.csv left behind by a refused merge would show up here.
    const QStringList files =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Only regular files are read. Opening a FIFO for reading could wait forever for a writer, and
    // the links are covered by the files they lead to.
    QHash<QString, QByteArray> bytes;
    for (const char* name : {"one.csv", "two.csv", "x_統合確認.csv", "victim.txt"})
        bytes.insert(QString::fromUtf8(name), ReadFile(path(name)));
    const QString one = path("one.csv");
    const QString two = path("two.csv");
    // The first five cases would replace an input and give 2; the other four meet something that
    // is no regular file and give 4. The collision may be with --out, the check file or the
    // workbook, and either side may be reached through a link.
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QStringList says;
    } cases[] = {
        {"--out a link to an input",
         {one, two, QStringLiteral("--out"), path("to-one.csv")},
         2,
         {QStringLiteral("--out が入力ファイルを置き換えることになります"), path("to-one.csv"),
          one}},
        {"--out a hard link to an input",
         {one, two, QStringLiteral("--out"), path("hard-two.csv")},
         2,
         {path("hard-two.csv"), two}},
        {"an input through a linked folder",
         {path("here/one.csv"), two, QStringLiteral("--out"), one},
         2,
         {one, path("here/one.csv")}},
        {"an input as the check file",
         {one, path("x_統合確認.csv"), QStringLiteral("--out"), path("x.csv")},
         2,
         {path("x_統合確認.csv")}},
        {"an input as the workbook",
         {one, two, QStringLiteral("--out"), path("book.csv"), QStringLiteral("--xlsx")},
         2,
         {path("book.xlsx"), one}},
        {"--out a FIFO",
         {one, two, QStringLiteral("--out"), path("fifo.csv")},
         4,
         {path("fifo.csv"), QStringLiteral("通常のファイルではなくFIFOです")}},
        {"the check file a FIFO",
         {one, two, QStringLiteral("--out"), path("f.csv")},
         4,
         {path("f_統合確認.csv"), QStringLiteral("FIFO")}},
        {"--out a link elsewhere",
         {one, two, QStringLiteral("--out"), path("to-victim.csv")},
         4,
         {path("to-victim.csv"), QStringLiteral("シンボリックリンク")}},
        {"--out a folder",
         {one, two, QStringLiteral("--out"), path("folder.csv")},
         4,
         {QStringLiteral("フォルダ")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = Merge(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        for (const QString& piece : c.says)
            EXPECT_TRUE(run.err.contains(piece)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // Unlike a check for one particular file, this also catches temporary files, including
        // hidden ones.
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            files);
        for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
            EXPECT_EQ(ReadFile(path(it.key().toUtf8().constData())), it.value())
                << it.key().toStdString();
        // Names and contents would not show that a FIFO or a link had been replaced by a regular
        // file, so the kind of entry is checked as well. lstat() is needed for the link, since
        // stat() would follow it and report a regular file.
        struct stat st {};
        ASSERT_EQ(::lstat(native("fifo.csv").constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        ASSERT_EQ(::lstat(native("to-one.csv").constData(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
}

}  // namespace
}  // namespace orvel
