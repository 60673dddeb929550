// The run's own files on a real disk: what is refused before anything is written, and a
// journal that proves the files it describes.
#include "run/run_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/app_paths.h"
#include "common/qstring_printer.h"
#include "common/safe_files.h"
#include "outputs/output_file.h"
#include "run/gap_report.h"
#include "run/run_journal.h"
#include "site1/site1_layout.h"
#include "site2/debug_copy.h"
#include "site2/site2_layout.h"
#include "support/file_bytes.h"

namespace orvel {
namespace {

using testing::ReadFile;

// Each test gets a fresh temporary folder, and the helpers turn bare names into paths inside it.
// QTemporaryDir removes the folder with its contents when the fixture goes, so the tests may leave
// links, FIFOs and files lying about.
class RunFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // WriteOnly truncates, so writing a name again replaces its content whole. The file is closed
    // when the helper returns, so the bytes can be read back by the next statement of the test. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void Write(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A symbolic link `name` to a victim file that must stay as it is.
    QString LinkToVictim(const QString& name) {
        // The victim is written afresh on each call, so several links within one test can point at
        // the same target.
        Write("victim.txt", kVictim);
        EXPECT_TRUE(QFile::link(Path("victim.txt"), Path(name)));
        return Path(name);
    }
    QString Fifo(const QString& name) {
        // mkfifo fails when the name is already taken, so a caller that loops over kinds has to
        // remove the previous entry first.
        EXPECT_EQ(::mkfifo(QFile::encodeName(Path(name)).constData(), 0600), 0);
        return Path(name);
    }

    static constexpr const char* kVictim = "someone else's file\n";
    QTemporaryDir dir_;
};

// A link, a FIFO or a folder where the output, its report or its journal go: refused by name
// before anything is opened for writing, and a victim behind a link keeps its bytes.
TEST_F(RunFilesTest, OnlyRegularFilesAreWritten) {
    const QString out = Path("out.csv");
    const struct {
        const char* name;
        QString path;
        const char* kind;
    } cases[] = {
        {"output", out, ""},
        {"report", GapReport::PathFor(out), ""},
        {"journal", RunJournal::PathFor(out), ""},
    };
    for (const auto& c : cases) {
        // The kind text does double duty: it picks what is put at the path and is also the word
        // the error must contain.
        for (const char* kind : {"シンボリックリンク", "FIFO", "フォルダ"}) {
            SCOPED_TRACE(std::string(c.name) + " " + kind);
            const QString k = QString::fromUtf8(kind);
            if (k == QStringLiteral("FIFO"))
                Fifo(QFileInfo(c.path).fileName());
            else if (k == QStringLiteral("フォルダ"))
                ASSERT_TRUE(QDir().mkdir(c.path));
            else
                LinkToVictim(QFileInfo(c.path).fileName());
            // The check is given the output path alone, even when the odd entry sits at the report
            // or journal path. It has to derive those two names itself, and the error must name
            // the derived path.
            const Result<void> checked = CheckRunFileKinds(out);
            ASSERT_FALSE(checked);
            EXPECT_TRUE(checked.ErrorText().contains(c.path)) << checked.ErrorText().toStdString();
            EXPECT_TRUE(checked.ErrorText().contains(k)) << checked.ErrorText().toStdString();
            // A folder needs rmdir, while QFile::remove takes away the link itself and not the
            // file it points to. The path must be free again, because creating the next kind under
            // the same name would fail.
            if (k == QStringLiteral("フォルダ"))
                QDir().rmdir(c.path);
            else
                QFile::remove(c.path);
        }
    }
    // Nothing exists at the three paths now, which is fine for a new run. The regular file written
    // next is fine too.
    EXPECT_TRUE(CheckRunFileKinds(out));
    Write("out.csv", "x");
    EXPECT_TRUE(CheckRunFileKinds(out));
}

// The writers themselves refuse too (a file put there after the check): the output, the report
// and the journal, fresh or continued; a FIFO without a reader does not block.
TEST_F(RunFilesTest, WritersNeverFollowALinkNorWaitOnAFifo) {
    const QString link = LinkToVictim("link.csv");
    const QString fifo = Fifo("fifo.csv");
    for (const QString& path : {link, fifo}) {
        SCOPED_TRACE(path.toStdString());
        CsvOutput out;
        // Both calls run while the list is being built, before the first result is looked at.
        // Continue is asked for size 0, so the refusal cannot depend on a length that does not
        // match.
        for (const Result<void>& opened : {out.Create(path), out.Continue(path, 0)}) {
            ASSERT_FALSE(opened);
            EXPECT_TRUE(opened.ErrorText().contains(path)) << opened.ErrorText().toStdString();
        }
    }
    // A FIFO that has a reader is still no output.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // O_NONBLOCK lets the reading end open at once although nobody writes yet. With this reader in
    // place an open for writing would succeed too, so the refusal below has to come from the kind
    // of file and not from a failed open.
    ASSERT_GE(reader, 0);
    CsvOutput out;
    EXPECT_FALSE(out.Create(fifo));
    ::close(reader);

    LinkToVictim("r_未取得.csv");
    GapReport report;
    // Continue takes the output's path and works out the report's name from it: r.csv gives
    // r_未取得.csv, where the link waits. The reason is fetched from Error() afterwards.
    EXPECT_FALSE(report.Continue(Path("r.csv"), 5));
    EXPECT_TRUE(report.Error().contains(Path("r_未取得.csv"))) << report.Error().toStdString();

    LinkToVictim("j.csv.resume");
    JournalWriter journal;
    // Here too the output's path goes in, and the link stands at the derived name j.csv.resume.
    const Result<void> begun = journal.Begin(Path("j.csv"), RunJournal());
    ASSERT_FALSE(begun);
    EXPECT_TRUE(begun.ErrorText().contains(Path("j.csv.resume")))
        << begun.ErrorText().toStdString();
    // Load and SaveDebugCopy take the path of the very file they handle, so the link is passed
    // directly. Reading through a link is refused just as writing is.
    EXPECT_FALSE(RunJournal::Load(Path("j.csv.resume")));
    EXPECT_FALSE(SaveDebugCopy(Path("j.csv.resume"), {"page"}));
    EXPECT_EQ(ReadFile(Path("victim.txt")), kVictim);
}

TEST_F(RunFilesTest, AFileThatCannotBeMadeNamesTheFolderThatFailed) {
    // The folder is never created, so any file inside it is bound to fail.
    const QString folder = Path("missing");
    CsvOutput out;
    const Result<void> made = out.Create(folder + "/out.csv");
    ASSERT_FALSE(made);
    const QString error = made.ErrorText();
    EXPECT_TRUE(error.contains(QStringLiteral("フォルダ")) && error.contains(folder))
        << error.toStdString();
    const Result<void> saved = ReplaceFile(folder + "/out.csv.resume", "x", Durability::Synced);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.ErrorText().contains(folder)) << saved.ErrorText().toStdString();
    // The folder's path is also the beginning of the file's path, so the check above would pass
    // for an error that named the file. This one makes sure the folder alone is blamed.
    EXPECT_FALSE(saved.ErrorText().contains(QStringLiteral("out.csv.resume")))
        << saved.ErrorText().toStdString();
}

// Replaced whole: each write leaves the one file and nothing beside it.
TEST_F(RunFilesTest, ReplacedFilesLeaveNothingBehind) {
    EXPECT_TRUE(SaveDebugCopy(Path("log1.dat"), {"first page", "more"}));
    EXPECT_TRUE(SaveDebugCopy(Path("log1.dat"), {"second"}));
    // The second text is shorter than the first, so any bytes left over from the first write would
    // show here. It also pins the CR LF that ends the entry.
    EXPECT_EQ(ReadFile(Path("log1.dat")), "second\r\n");
    // Hidden and system entries are listed as well, since a leftover temporary file may have a
    // name starting with a dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"log1.dat"});
}

TEST_F(RunFilesTest, TheProgramsOwnFilesAreNoOutput) {
    ASSERT_TRUE(QDir().mkdir(Path("db")));
    const AppPaths paths = AppPaths::Portable(Path("db"));
    Write("db/orv_data.db", "SQLite");
    Write("db/sites.ini", "[Sites]");
    Write("out.csv", "");
    Write("db/agencies.db", "SQLite");
    Write("runs.db", "SQLite");
    // A hard link is a second name for the same file, and no comparison of paths can reveal that.
    // The case for hard.csv passes only if the identity of the file on disk is compared.
    ASSERT_EQ(::link(QFile::encodeName(Path("db/sites.ini")).constData(),
                     QFile::encodeName(Path("hard.csv")).constData()),
              0);
    // The register that a run records in may lie outside the program's folder, so it is added to
    // the list by hand.
    const QStringList own = OwnFiles(paths) << Path("runs.db");
    // The cases need different ways of comparing. The path with dots has to be resolved first,
    // orv.ini does not exist and can only be matched by its path, and a report name is refused
    // only when its output is there: out.csv exists, other.csv does not.
    const struct {
        const char* name;
        QString out;
        const char* says;  // nullptr: fine
    } cases[] = {
        {"reference database", Path("db/orv_data.db"), "orv_data.db"},
        {"sites.ini by another way", Path("db/../db/./sites.ini"), "sites.ini"},
        {"orv.ini not made yet", Path("db/orv.ini"), "orv.ini"},
        {"a hard link to sites.ini", Path("hard.csv"), "sites.ini"},
        {"another output's journal", Path("out.csv.resume"), "再開記録"},
        {"another output's report", Path("out_未取得.csv"), "out.csv"},
        {"another output's change report", Path("out_変更.csv"), "out.csv"},
        {"the program's register", Path("db/agencies.db"), "agencies.db"},
        {"the register the run records in", Path("runs.db"), "runs.db"},
        {"a report name without its output", Path("other_未取得.csv"), nullptr},
        {"a plain output", Path("new.csv"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<void> checked = CheckNotOwnFile(c.out, own);
        if (c.says == nullptr) {
            EXPECT_TRUE(checked) << checked.ErrorText().toStdString();
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_TRUE(checked.ErrorText().contains(QString::fromUtf8(c.says)))
            << checked.ErrorText().toStdString();
    }
}

// A run of two targets written as the crawl writes it, its journal kept by JournalWriter.
class JournalProofTest : public RunFilesTest {
  protected:
    // Plays a whole run in the order the journal relies on: journal begun, output created with its
    // header, report begun, then the targets one by one. Everything is closed at the end, so the
    // tests find finished files on disk.
    void SetUp() override {
        RunFilesTest::SetUp();
        out_ = Path("out.csv");
        journal_.site = Site::Two;
        journal_.encoding = OutputEncoding::Utf8;
        journal_.plan.targets = {{13, "tokyo", "13101", "千代田区", 1},
                                 {13, "tokyo", "13102", "中央区", 2}};
        journal_.plan.progressMaximum = 2;
        ASSERT_TRUE(writer_.Begin(out_, journal_));
        const Result<void> made = csv_.Create(out_, OutputEncoding::Utf8);
        ASSERT_TRUE(made) << made.ErrorText().toStdString();
        // The header has to be the one of journal_.site, because the proof compares the first line
        // of the output with that site's header.
        ASSERT_TRUE(csv_.WriteCsvLine(kSite2Header));
        report_.Begin(out_, OutputEncoding::Utf8);
        // The first target has a gap and the second has none, so the report has a last line to
        // prove while the second target adds nothing to it.
        Target(0, {"\"1\",\"甲不動産\"", "\"2\",\"乙不動産\""}, true);
        Target(1, {"\"3\",\"丙不動産\""}, false);
        csv_.Close();
        report_.Close();
        writer_.Close();
    }
    void Target(int index, const QStringList& lines, bool gap) {
        for (const QString& line : lines) {
            ASSERT_TRUE(csv_.WriteCsvLine(line));
        }
        if (gap) {
            ASSERT_TRUE(report_.Add("千代田区", PageKind::Detail, "https://x/1", "503"));
        }
        // The index counts from 0 but targetsDone is a count, so index 1 records 2 targets done.
        journal_.targetsDone = index + 1;
        // Both sizes are taken after the target's lines and gap are written. Taken earlier, they
        // would describe files that end before this target.
        journal_.outputBytes = csv_.Size();
        journal_.reportBytes = report_.Size();
        ASSERT_TRUE(writer_.TargetDone(journal_));
        // Flushing after every target gives each its own journal line. Without it a later target
        // could overtake one still waiting, and the line count checked below would vary.
        const Result<void> done = writer_.Flush();
        ASSERT_TRUE(done) << done.ErrorText().toStdString();
    }

    QString out_;
    RunJournal journal_;
    JournalWriter writer_;
    CsvOutput csv_;
    GapReport report_;
};

TEST_F(JournalProofTest, TheJournalReadBackProvesTheFilesItDescribes) {
    const Result<RunJournal> read = RunJournal::Load(RunJournal::PathFor(out_));
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->targetsDone, 2);
    EXPECT_EQ(read->outputBytes, QFileInfo(out_).size());
    EXPECT_EQ(read->reportBytes, QFileInfo(GapReport::PathFor(out_)).size());
    EXPECT_EQ(read->plan, journal_.plan);
    // The header is looked up by the site read from the journal, as nothing else tells which
    // layout the output has.
    const Result<void> proved = ProveJournalFiles(*read, out_, LayoutOf(read->site).header);
    EXPECT_TRUE(proved) << proved.ErrorText().toStdString();
    // The plan once, then one short line per target.
    const QList<QByteArray> lines = ReadFile(RunJournal::PathFor(out_)).split('\n');
    // Splitting text that ends in a line feed yields an empty last piece, so four lines count as
    // 5.
    ASSERT_EQ(lines.size(), 5);  // the run, the start, two targets, and nothing after the last
    // Index 3 is the line of the second target. The limit on its length would be broken if the
    // plan were repeated for every target.
    EXPECT_LT(lines[3].size(), 300);
}

// Targets that finish faster than the disk takes lines: the latest progress is what stays, and
// a line that cannot be had (its output gone) is an error of the next call.
TEST_F(RunFilesTest, TheWriterKeepsTheLatestProgressAndTellsItsErrors) {
    const QString out = Path("fast.csv");
    RunJournal journal;
    // Only the number of targets matters: a journal with more targets done than planned is refused
    // on reading, and this one goes up to 50.
    journal.plan.targets.resize(50);
    JournalWriter writer;
    ASSERT_TRUE(writer.Begin(out, journal));
    CsvOutput csv;
    ASSERT_TRUE(csv.Create(out));
    // The journal's site is left at its default, and this header must be the one belonging to it,
    // or the proof below fails at the first line.
    ASSERT_TRUE(csv.WriteCsvLine(kSite1Header));
    for (int t = 0; t < 50; ++t) {
        ASSERT_TRUE(csv.WriteCsvLine(QStringLiteral("\"%1\",").arg(t)));
        journal.targetsDone = t + 1;
        journal.outputBytes = csv.Size();
        ASSERT_TRUE(writer.TargetDone(journal));
    }
    // Close has to come before the journal is loaded, since progress handed over without a Flush
    // may not be on disk yet.
    writer.Close();
    // Progress that is overtaken while waiting gets no line of its own, so there may be fewer
    // lines than targets.
    EXPECT_LE(writer.LinesWritten(), 50);
    const Result<RunJournal> read = RunJournal::Load(RunJournal::PathFor(out));
    ASSERT_TRUE(read) << read.ErrorText().toStdString();
    EXPECT_EQ(read->targetsDone, 50);
    const Result<void> proved = ProveJournalFiles(*read, out, LayoutOf(read->site).header);
    EXPECT_TRUE(proved) << proved.ErrorText().toStdString();

    // The writer is used again after Close. gone.csv is never created, yet Begin and the first
    // TargetDone succeed, and the missing output comes to light only when the line is made.
    ASSERT_TRUE(writer.Begin(Path("gone.csv"), journal));
    ASSERT_TRUE(writer.TargetDone(journal));
    const Result<void> flushed = writer.Flush();
    ASSERT_FALSE(flushed);
    EXPECT_TRUE(flushed.ErrorText().contains(Path("gone.csv")))
        << flushed.ErrorText().toStdString();
    // The error stays after Flush has told it, so a caller cannot go on recording targets.
    EXPECT_FALSE(writer.TargetDone(journal));
}

// The damaged journals and files of a resume: each refused, naming the file and what differs,
// with the files left as they are.
TEST_F(JournalProofTest, FilesThatNoLongerFitAreRefusedUntouched) {
    const RunJournal good = *RunJournal::Load(RunJournal::PathFor(out_));
    const QByteArray output = ReadFile(out_);
    const QString report = GapReport::PathFor(out_);
    const QByteArray reportBytes = ReadFile(report);
    const struct {
        const char* name;
        // Changes a copy of the good journal; an empty function leaves it as it is.
        std::function<void(RunJournal&)> edit;
        QByteArray outputNow;  // empty: as written
        QString names;
        // A piece of the message that tells which check refused. The two edited files keep their
        // length, as 丙 and 丁 both take 3 bytes in UTF-8 and 503 becomes 504, so a comparison of
        // sizes alone would let them through.
        const char* says;
    } cases[] = {
        {"size zero with a target done",
         [](RunJournal& j) { j.outputBytes = 0; },
         {},
         out_,
         "見出し行に届かない"},
        {"a size inside the header",
         [](RunJournal& j) { j.outputBytes = 20; },
         {},
         out_,
         "見出し行に届かない"},
        {"a size in the middle of a line",
         [](RunJournal& j) { j.outputBytes -= 5; },
         {},
         out_,
         "行の途中"},
        {"the encoding switched",
         [](RunJournal& j) { j.encoding = OutputEncoding::Cp932; },
         {},
         out_,
         "1 行目"},
        {"the site switched", [](RunJournal& j) { j.site = Site::One; }, {}, out_, "1 行目"},
        {"the last line edited", {}, QByteArray(output).replace("丙", "丁"), out_, "最後の行"},
        {"the output cut short", {}, output.left(output.size() - 3), out_, "短い"},
        {"the report edited", {}, {}, report, "最後の行"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunJournal journal = good;
        // Calling an empty std::function throws, hence the test before the call.
        if (c.edit) c.edit(journal);
        // Both files are written anew for every case, so no edit carries over into the next one.
        Write("out.csv", c.outputNow.isEmpty() ? output : c.outputNow);
        Write(QFileInfo(report).fileName(),
              c.names == report ? QByteArray(reportBytes).replace("503", "504") : reportBytes);
        const QByteArray before = ReadFile(out_);
        // The header follows the edited journal's site. With the site switched, the other site's
        // header is expected and the untouched output fails at its first line.
        const Result<void> proved = ProveJournalFiles(journal, out_, LayoutOf(journal.site).header);
        ASSERT_FALSE(proved);
        EXPECT_TRUE(proved.ErrorText().contains(c.names)) << proved.ErrorText().toStdString();
        EXPECT_TRUE(proved.ErrorText().contains(QString::fromUtf8(c.says)))
            << proved.ErrorText().toStdString();
        // Compared with the bytes just before the proof and not with the original output, because
        // some cases edit the output themselves.
        EXPECT_EQ(ReadFile(out_), before);
    }
}

}  // namespace
}  // namespace orvel
