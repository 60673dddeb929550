// `orvel merge`, run as a child process.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "common/qstring_printer.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using namespace orvel::testing;

// `orvel merge ARGS`.
Finished Merge(const QStringList& args) {
    return Orvel(QStringList{QStringLiteral("merge")} + args);
}

QStringList Office(const QString& code, const QString& license, const QString& phone) {
    QStringList r = Record(code);
    r[0] = code;
    r[6] = phone;
    r[13] = license;
    return r;
}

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
    const QString check = dir.filePath(QStringLiteral("all_統合確認.csv"));
    EXPECT_EQ(merged.out,
              QStringLiteral("%1: 4 rows, 1 両方, 2 pairs to check in %2\n%3: written\n")
                  .arg(all, check, dir.filePath(QStringLiteral("all.xlsx"))));
    EXPECT_TRUE(merged.err.isEmpty()) << merged.err.toStdString();
    const Result<CsvTable> table = ReadCsvTable(all);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->encoding, OutputEncoding::Utf8);
    EXPECT_TRUE(QFile::exists(check));

    QFile other(dir.filePath(QStringLiteral("other.csv")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("\"x\"\r\n");
    other.close();
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        QString err;
    } cases[] = {
        {"not an output file",
         {one, other.fileName(), QStringLiteral("--out"), all},
         2,
         QStringLiteral("orvel merge: not an output file: %1: the first line")
             .arg(other.fileName())},
        {"one file",
         {one, QStringLiteral("--out"), all},
         2,
         QStringLiteral("name an output file of each site")},
        {"no --out", {one, two}, 2, QStringLiteral("--out is required")},
        {"bad encoding",
         {one, two, QStringLiteral("--out"), all, QStringLiteral("--encoding"),
          QStringLiteral("sjis")},
         2,
         QStringLiteral("--encoding takes cp932 or utf-8")},
        {"over an input",
         {one, two, QStringLiteral("--out"), two},
         2,
         QStringLiteral("--out would replace an input file")},
        {"unwritable",
         {one, two, QStringLiteral("--out"), dir.filePath(QStringLiteral("no/all.csv"))},
         4,
         QStringLiteral("cannot be written")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = Merge(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

}  // namespace
}  // namespace orvel
