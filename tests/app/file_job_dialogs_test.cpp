// The dialogs of the jobs on files (merge, compare, convert), filled as a user fills them and run
// on real files: what they write and say is what the command writes and says for the same input.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "app/scripted_dialogs.h"
#include "app/window/compare_dialog.h"
#include "app/window/convert_dialog.h"
#include "app/window/merge_dialog.h"
#include "app/window/window_texts.h"
#include "common/qstring_printer.h"
#include "register/agency_register.h"
#include "support/file_bytes.h"
#include "workbook/workbook_fixture.h"

namespace orvel {
namespace {

using testing::Finished;
using testing::Orvel;
using testing::ReadFile;
using testing::Record;
using testing::ScriptedDialogs;
using testing::WriteOutput;

using Kind = ScriptedDialogs::Kind;

// Puts the phone number in column 6 and the licence in column 13 of a standard record, the two
// values by which the merge tests make offices of the two sites alike or different.
QStringList Office(const QString& code, const QString& license, const QString& phone) {
    QStringList r = Record(code);
    r[6] = phone;
    r[13] = license;
    return r;
}

// What the command said on failing, without its usage and its name: what the dialog says.
QString CommandMessage(const Finished& run, const QString& command) {
    // The last occurrence is taken because other text, such as the usage, may come before the
    // message. When there is none the result is empty, and the callers' check for an expected
    // phrase then fails.
    const QString who = QStringLiteral("orvel %1: ").arg(command);
    const qsizetype at = run.err.lastIndexOf(who);
    if (at < 0) return {};
    QString message = run.err.mid(at + who.size());
    message.chop(1);  // its line end
    return message;
}

// Holds what a user would do and what the program showed in return. A test queues its answers in
// `dialogs_` and `choices_` before the action that asks for them, then reads `dialogs_.shown`,
// `questions_` and `opened_`. Tests that go through several cases in a loop clear these records
// themselves, as they last for the whole test.
class FileJobDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The hooks keep pointers into the fixture, so a dialog made with them must not outlive the
    // test. Each dialog gets hooks of its own, but all of them feed the same records.
    FileJobHooks Hooks() {
        FileJobHooks hooks;
        hooks.dialogs = &dialogs_;
        // Answers are used up in the order they were queued. A question nobody expected fails the
        // test and gets no file, rather than waiting for a user who is not there.
        hooks.chooseFile = [this](const FileQuestion& q) -> std::optional<QString> {
            questions_.push_back(q);
            if (choices_.empty()) {
                ADD_FAILURE() << "no chosen file for: " << q.title.toStdString();
                return std::nullopt;
            }
            std::optional<QString> answer = choices_.front();
            choices_.pop_front();
            return answer;
        };
        // The attempt is recorded even when it fails; with `opens_` false the failure is told at
        // once, within the call.
        hooks.openFile = [this](const QString& path, std::function<void()> failed) {
            opened_ << path;
            if (!opens_) failed();
        };
        return hooks;
    }

    // Everything the program keeps lies in the test's own folder, so a register written by one
    // test is not seen by another. Only the reference database is taken from the build's output
    // folder.
    AppPaths Paths() const {
        AppPaths paths = AppPaths::Portable(dir_.path());
        paths.referenceDb = QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");
        return paths;
    }

    // Clicks 実行 and waits for the end to be told; whether the job was done.
    static bool Run(FileJobDialog& dialog) {
        // The spy must be there before the click, because a refused job may end within the click
        // itself. Waiting is then needed only when no end has been counted yet; a wait begun after
        // the signal would run its full minute and fail.
        QSignalSpy ended(&dialog, &FileJobDialog::JobEnded);
        dialog.runButton->click();
        if (ended.isEmpty()) {
            EXPECT_TRUE(ended.wait(60000));
        }
        // Without this return a timeout would go on to read the first element of an empty list.
        if (ended.isEmpty()) return false;
        return ended.first().first().toBool();
    }

    // The one box the job's end showed.
    ScriptedDialogs::Shown LastBox() const {
        // An empty box is returned when nothing was shown, so the test fails on its expectations
        // and does not read the back of an empty container.
        EXPECT_FALSE(dialogs_.shown.empty());
        return dialogs_.shown.empty() ? ScriptedDialogs::Shown{} : dialogs_.shown.back();
    }

    // The box of a done job asks whether to open the file, after the command's text.
    static QString DoneText(const QString& commandOut, const QString& opened) {
        // For example "A\n" and a file changes.csv give "A", an empty line and "changes.csv
        // を開きますか？". The file is named without its folder.
        QString text = commandOut;
        text.chop(1);  // its last line end
        return text + QStringLiteral("\n\n%1 を開きますか？").arg(QFileInfo(opened).fileName());
    }

    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;
    std::vector<FileQuestion> questions_;
    // The files the user will choose, first one first; an entry without a value answers as if no
    // file was chosen.
    std::deque<std::optional<QString>> choices_;
    QStringList opened_;
    // False plays a desktop that has no program for the file.
    bool opens_ = true;
};

// A workbook as a spreadsheet program reads it, without the time it was made, as text for a
// readable failure.
QString Workbook(const QString& xlsx) {
    // Two workbooks are compared by this text and not by their bytes, which differ with the time
    // of making. The check for an empty dump keeps two unreadable workbooks from passing as equal.
    QJsonObject dump = testing::DumpWorkbook(xlsx);
    EXPECT_FALSE(dump.isEmpty());
    dump.remove(QStringLiteral("created"));
    return QString::fromUtf8(QJsonDocument(dump).toJson());
}

// Every file a job may write or leave; removed between the command's run and the dialog's.
void RemoveAll(const QStringList& paths) {
    // A path that is not there is simply passed over, since not every job writes all of the files.
    for (const QString& p : paths) QFile::remove(p);
}

// Runs the command first, keeps what it wrote and said, deletes the files, then has the dialog do
// the same job and compares. Deleting in between matters: files left by the command would
// otherwise make a dialog that wrote nothing look right.
TEST_F(FileJobDialogTest, MergeProposesTheNewestOutputsAndWritesWhatTheCommandWrites) {
    const QString l1 = QStringLiteral("東京都知事(1)第1号");
    const QString l2 = QStringLiteral("東京都知事(1)第2号");
    const QString oldOne = Path(QStringLiteral("old1.csv"));
    const QString one = Path(QStringLiteral("one.csv"));
    const QString two = Path(QStringLiteral("two.csv"));
    const QString gone = Path(QStringLiteral("gone2.csv"));
    WriteOutput(oldOne, Site::One, OutputEncoding::Cp932, {Office("z", l1, "03-9")});
    WriteOutput(one, Site::One, OutputEncoding::Cp932,
                {Office("a", l1, "03-1"), Office("b", l2, "03-2")});
    // The first record carries the licence and phone of "a" in full-width characters, and the
    // other two share one licence but differ in phone, so the merge has more than plain equal
    // records to deal with.
    WriteOutput(two, Site::Two, OutputEncoding::Utf8,
                {Office("u1", QStringLiteral("東京都知事（１）第１号"), QStringLiteral("０３－１")),
                 Office("u2", l2, "03-2"), Office("u3", l2, "032")});
    {
        // Newest last; the newest site-2 output is no longer there.
        AgencyRegister reg;
        // The register lives only in this block and is closed before a dialog looks for runs in
        // the same file.
        ASSERT_TRUE(reg.Open(Paths().agencyRegister));
        // For site 1 the later run `one` must win over `oldOne`. For site 2 the latest run names a
        // file that was never written, so the proposal has to fall back to `two`.
        for (const auto& [site, output] : {std::pair{Site::One, oldOne}, std::pair{Site::Two, two},
                                           std::pair{Site::One, one}, std::pair{Site::Two, gone}}) {
            ASSERT_TRUE(reg.BeginRun({site, QStringLiteral("東京都"), 1, output}));
            ASSERT_TRUE(reg.FinishRun(QStringLiteral("完了")));
        }
    }

    const QString all = Path(QStringLiteral("all.csv"));
    // The order counts: below, 0 and 1 are the CSV files compared by bytes and 2 is the workbook.
    const QStringList written{all, Path(QStringLiteral("all_統合確認.csv")),
                              Path(QStringLiteral("all.xlsx"))};
    // Each dialog type is paired with the command options that ask for the same result. `opened`
    // is the file the dialog offers at the end: the workbook when one was asked for, else the CSV.
    const struct {
        const char* name;
        MergeDialog::Type type;
        QStringList args;
        QString opened;
    } cases[] = {
        {"cp932", MergeDialog::kCsvCp932, {"--encoding", "cp932"}, all},
        {"utf-8", MergeDialog::kCsvUtf8, {"--encoding", "utf-8"}, all},
        {"workbook", MergeDialog::kWorkbook, {"--encoding", "utf-8", "--xlsx"}, written[2]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished command = Orvel(QStringList{"merge", one, two, "--out", all} + c.args);
        ASSERT_EQ(command.exitCode, 0) << command.err.toStdString();
        QList<QByteArray> expected;
        for (const QString& p : written) expected << ReadFile(p);
        // Only the run with --xlsx leaves a workbook, and Workbook() would report a failure for a
        // file that is not there.
        const QString expectedBook = QFile::exists(written[2]) ? Workbook(written[2]) : QString();
        RemoveAll(written);

        dialogs_.shown.clear();
        opened_.clear();
        // The dialog is made anew in each round, so its lines hold the proposals from the register
        // and nothing typed in the round before.
        MergeDialog dialog(Paths(), Hooks());
        EXPECT_EQ(dialog.site1Edit->text(), one);
        EXPECT_EQ(dialog.site2Edit->text(), two);
        EXPECT_EQ(dialog.outputEdit->text(), Path(QStringLiteral("両サイト統合.csv")));
        // The chooser starts from what the line holds.
        choices_.push_back(all);
        dialog.outputBrowse->click();
        ASSERT_FALSE(questions_.empty());
        EXPECT_TRUE(questions_.back().save);
        EXPECT_EQ(questions_.back().proposed, Path(QStringLiteral("両サイト統合.csv")));
        EXPECT_EQ(dialog.outputEdit->text(), all);
        dialog.typeBox->setCurrentIndex(c.type);
        // The answer is queued before the job starts because the question comes up while Run is
        // still waiting for the end.
        dialogs_.AnswerYes();

        EXPECT_TRUE(Run(dialog)) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(LastBox().kind, Kind::Question);
        EXPECT_EQ(LastBox().title, QStringLiteral("両サイトを統合"));
        EXPECT_EQ(LastBox().text, DoneText(command.out, c.opened));
        EXPECT_EQ(opened_, QStringList{c.opened});
        for (int i = 0; i < 2; ++i) EXPECT_EQ(ReadFile(written[i]), expected[i]) << i;
        if (c.type == MergeDialog::kWorkbook) {
            EXPECT_EQ(Workbook(written[2]), expectedBook);
        } else {
            // A CSV type must not leave a workbook. The one from the command was deleted above, so
            // a file here could only come from the dialog.
            EXPECT_FALSE(QFile::exists(written[2]));
        }
        RemoveAll(written);
    }
}

// Each refusal tells what the command tells, and nothing is written.
TEST_F(FileJobDialogTest, MergeRefusesAsTheCommandDoes) {
    const QString l1 = QStringLiteral("東京都知事(1)第1号");
    const QString one = Path(QStringLiteral("one.csv"));
    const QString two = Path(QStringLiteral("two.csv"));
    const QString other = Path(QStringLiteral("other.csv"));
    // Both inputs are proper outputs, so each case below is refused for the one thing it changes
    // and not for its data.
    WriteOutput(one, Site::One, OutputEncoding::Cp932, {Office("a", l1, "03-1")});
    WriteOutput(two, Site::Two, OutputEncoding::Utf8, {Office("u1", l1, "03-1")});
    {
        // The block closes the file, which puts its bytes on disk before the command opens it.
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"x\"\r\n");
    }
    // A site-2 output by a name that a workbook of book.csv would take.
    const QString book = Path(QStringLiteral("book.xlsx"));
    // The chosen output book.csv is itself no input, but its workbook would be book.xlsx, which
    // here is one. The refusal must therefore look at the derived name as well as the chosen one.
    ASSERT_TRUE(QFile::copy(two, book));
    const QString folder = Path(QStringLiteral("folder.csv"));
    // A folder with the name of an output file: its path exists but cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString all = Path(QStringLiteral("all.csv"));

    // `contains` pins the reason of the refusal. Comparing the dialog with the command alone would
    // also pass if both refused for some other reason.
    const struct {
        const char* name;
        QString site1, site2, output;
        MergeDialog::Type type;
        QString contains;  // in the command's message
    } cases[] = {
        {"the same file twice", one, one, all, MergeDialog::kCsvCp932,
         QStringLiteral("どちらもオルベルの出力ファイルです")},
        {"not an output file", one, other, all, MergeDialog::kCsvCp932,
         QStringLiteral("出力ファイルではありません")},
        {"over an input", one, two, two, MergeDialog::kCsvCp932,
         QStringLiteral("入力ファイルを置き換えることになります")},
        {"its workbook over an input", one, book, Path(QStringLiteral("book.csv")),
         MergeDialog::kWorkbook, QStringLiteral("book.xlsx は")},
        {"a folder where the output goes", one, two, folder, MergeDialog::kCsvUtf8,
         QStringLiteral("通常のファイルではなく")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args{"merge", c.site1, c.site2, "--out", c.output};
        if (c.type == MergeDialog::kWorkbook) args << "--xlsx";
        const Finished command = Orvel(args);
        EXPECT_NE(command.exitCode, 0);
        const QString message = CommandMessage(command, QStringLiteral("merge"));
        EXPECT_TRUE(message.contains(c.contains)) << command.err.toStdString();
        // Listed after the command has run, so the comparison below shows what the dialog alone
        // added or removed. It compares file names, not their contents.
        const QStringList before = QDir(dir_.path()).entryList(QDir::Files);

        dialogs_.shown.clear();
        MergeDialog dialog(Paths(), Hooks());
        dialog.site1Edit->setText(c.site1);
        dialog.site2Edit->setText(c.site2);
        dialog.outputEdit->setText(c.output);
        dialog.typeBox->setCurrentIndex(c.type);
        // No answer is queued, since a refusal shows a warning and has nothing to ask.
        EXPECT_FALSE(Run(dialog));
        ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(LastBox().kind, Kind::Warning);
        EXPECT_EQ(LastBox().text, message);
        // The message also stays in the dialog after the box is gone.
        EXPECT_EQ(dialog.statusLabel->text(), message);
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
    }

    // What only the dialog can be asked: a line left empty.
    dialogs_.shown.clear();
    // No run is recorded in this test, so nothing is proposed for the second input and its line
    // stays empty.
    MergeDialog dialog(Paths(), Hooks());
    dialog.site1Edit->setText(one);
    dialog.outputEdit->setText(all);
    // Run also expects JobEnded here: a refusal over an empty line must tell its end like any
    // other, with false.
    EXPECT_FALSE(Run(dialog));
    EXPECT_EQ(LastBox().text, QStringLiteral("統合する二つの出力ファイルを選んでください。"));
    EXPECT_FALSE(dialog.Running());
}

// Two lists of one site: 新規 and 変更 in the newer order, then 掲載終了.
class CompareTest : public FileJobDialogTest {
  protected:
    // The base goes first, as it checks the folder the lists are written to. Against the older
    // list, "new" is added, "b" differs in column 5, "gone" has left and "a" is the same, which
    // gives one row of each kind of change.
    void SetUp() override {
        FileJobDialogTest::SetUp();
        QStringList changed = Record("b");
        changed[5] = QStringLiteral("新しい値");
        // The two lists differ in encoding on purpose: a report made "as the newer file" can then
        // be told from one that follows the older.
        WriteOutput(older_, Site::Two, OutputEncoding::Cp932,
                    {Record("a"), Record("b"), Record("gone")});
        WriteOutput(newer_, Site::Two, OutputEncoding::Utf8, {Record("new"), changed, Record("a")});
    }

    // These initializers may call Path() because the base class, with its temporary folder, is
    // built before them.
    QString older_ = Path(QStringLiteral("old.csv"));
    QString newer_ = Path(QStringLiteral("new.csv"));
};

TEST_F(CompareTest, WritesTheReportTheCommandWritesInTheChosenEncoding) {
    const QString report = Path(QStringLiteral("changes.csv"));
    // Without an --encoding option the command follows the newer file, which is what the dialog's
    // first choice stands for.
    const struct {
        const char* name;
        CompareDialog::Encoding encoding;
        QStringList args;
    } cases[] = {
        {"as the newer file", CompareDialog::kAsNewer, {}},
        {"cp932", CompareDialog::kCp932, {"--encoding", "cp932"}},
        {"utf-8", CompareDialog::kUtf8, {"--encoding", "utf-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished command =
            Orvel(QStringList{"diff", older_, newer_, "--out", report} + c.args);
        ASSERT_EQ(command.exitCode, 0) << command.err.toStdString();
        // The counts are checked once on the command's own text, so that the comparison with the
        // dialog does not rest on two equally empty reports.
        EXPECT_TRUE(command.out.startsWith(QStringLiteral("新規 1件・変更 1件・掲載終了 1件")));
        const QByteArray expected = ReadFile(report);
        ASSERT_FALSE(expected.isEmpty());
        QFile::remove(report);

        dialogs_.shown.clear();
        opened_.clear();
        CompareDialog dialog(Hooks());
        // The three files are handed out in the order of the clicks below; clicking in another
        // order would put them in the wrong lines.
        choices_ = {older_, newer_, report};
        dialog.olderBrowse->click();
        dialog.newerBrowse->click();
        dialog.outputBrowse->click();
        // The report is proposed beside the newer list.
        EXPECT_EQ(questions_.back().proposed, Path(QStringLiteral("変更一覧.csv")));
        dialog.encodingBox->setCurrentIndex(c.encoding);
        // Declining to open the report does not change the outcome: the job still counts as done
        // and the file stays.
        dialogs_.AnswerNo();

        EXPECT_TRUE(Run(dialog)) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(LastBox().text, DoneText(command.out, report));
        EXPECT_TRUE(opened_.isEmpty());  // answered No
        EXPECT_EQ(ReadFile(report), expected);
        QFile::remove(report);
        questions_.clear();
    }
}

// Each case is run by the command and then by the dialog on the same files, and the older list is
// watched as well, since one case names it as the place for the report.
TEST_F(CompareTest, RefusesAsTheCommandDoes) {
    const QString siteOne = Path(QStringLiteral("site1.csv"));
    WriteOutput(siteOne, Site::One, OutputEncoding::Cp932, {Record("a")});
    const QString other = Path(QStringLiteral("other.csv"));
    {
        // The line does not have the header of an output file, so the file can be read but not
        // taken for a list.
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not,an,output\r\n");
    }
    const QString folder = Path(QStringLiteral("folder.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString report = Path(QStringLiteral("changes.csv"));

    const struct {
        const char* name;
        QString older, newer, report;
        QString contains;
    } cases[] = {
        {"different sites", siteOne, newer_, report, QStringLiteral("サイトの異なるファイルです")},
        {"not an output file", other, newer_, report, QStringLiteral("other.csv")},
        {"the report over a list", older_, newer_, older_,
         QStringLiteral("比べるファイルの一つです")},
        {"a folder where the report goes", older_, newer_, folder,
         QStringLiteral("通常のファイルではなく")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished command = Orvel({"diff", c.older, c.newer, "--out", c.report});
        EXPECT_NE(command.exitCode, 0);
        const QString message = CommandMessage(command, QStringLiteral("diff"));
        EXPECT_TRUE(message.contains(c.contains)) << command.err.toStdString();
        // In the case where the report would go over a list, this shows that the refusal came
        // before anything was written to it.
        const QByteArray olderBytes = ReadFile(older_);

        dialogs_.shown.clear();
        CompareDialog dialog(Hooks());
        dialog.olderEdit->setText(c.older);
        dialog.newerEdit->setText(c.newer);
        dialog.outputEdit->setText(c.report);
        EXPECT_FALSE(Run(dialog));
        ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(LastBox().kind, Kind::Warning);
        EXPECT_EQ(LastBox().title, QStringLiteral("2つの一覧を比較"));
        EXPECT_EQ(LastBox().text, message);
        // Checked in every case, though only the first two name this path; in the others it must
        // not appear either.
        EXPECT_FALSE(QFile::exists(report));
        EXPECT_EQ(ReadFile(older_), olderBytes);
    }
}

// While the job runs the buttons are held and closing waits for its end; a dialog destroyed
// meanwhile waits for the job, which leaves its report whole or not at all.
TEST_F(CompareTest, HoldsTheDialogWhileTheJobRuns) {
    // The command's report is the measure for both halves of the test. It is deleted at once so
    // that any report found later was written by a dialog.
    const QString report = Path(QStringLiteral("changes.csv"));
    ASSERT_EQ(Orvel({"diff", older_, newer_, "--out", report}).exitCode, 0);
    const QByteArray expected = ReadFile(report);
    QFile::remove(report);

    // Held by pointer because the second half destroys a dialog in the middle of its job.
    auto dialog = std::make_unique<CompareDialog>(Hooks());
    dialog->olderEdit->setText(older_);
    dialog->newerEdit->setText(newer_);
    dialog->outputEdit->setText(report);
    dialog->show();
    QSignalSpy ended(dialog.get(), &FileJobDialog::JobEnded);
    // Clicked directly and not through Run, which would wait for the end. The end is delivered
    // only while events are processed, so until the wait below the dialog can be examined as busy.
    dialog->runButton->click();
    EXPECT_TRUE(dialog->Running());
    EXPECT_FALSE(dialog->runButton->isEnabled());
    EXPECT_FALSE(dialog->closeButton->isEnabled());
    // A progress bar whose minimum and maximum are both 0 shows a moving busy sign instead of a
    // share done.
    EXPECT_EQ(dialog->progress->maximum(), 0);  // busy
    // Closing is ignored while the job runs; the same call further down, after the end, does hide
    // the dialog.
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    // Must be queued before the wait, during which the question about opening the report is shown.
    dialogs_.AnswerNo();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(dialog->runButton->isEnabled());
    EXPECT_TRUE(dialog->closeButton->isEnabled());
    EXPECT_EQ(ReadFile(report), expected);
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());

    QFile::remove(report);
    dialog = std::make_unique<CompareDialog>(Hooks());
    dialog->olderEdit->setText(older_);
    dialog->newerEdit->setText(newer_);
    dialog->outputEdit->setText(report);
    dialog->runButton->click();
    // The destructor returns only after the job has finished, so the folder can be examined right
    // away without a race against a writer.
    dialog.reset();
    // Either outcome is right, depending on how far the job had come: no report, or one equal to
    // the command's. A partly written one is not.
    if (QFile::exists(report)) {
        EXPECT_EQ(ReadFile(report), expected);
    }
    // The listing is sorted by name and must hold nothing beyond the two lists and perhaps the
    // report, so a half-written file under another name would show up here.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files),
              QFile::exists(report) ? QStringList({"changes.csv", "new.csv", "old.csv"})
                                    : QStringList({"new.csv", "old.csv"}));
}

TEST_F(FileJobDialogTest, ConvertWritesTheWorkbookTheCommandWrites) {
    const QString csv = Path(QStringLiteral("list.csv"));
    QStringList tokyo = Record("a");
    // An address in a known prefecture gives the workbook's count by area something to name. The
    // check for 東京都 below makes sure that this came through before the two workbooks are compared.
    tokyo[kColAddress] = QStringLiteral("東京都八王子市旭町");
    WriteOutput(csv, Site::One, OutputEncoding::Cp932, {tokyo, Record("b")});
    const QString xlsx = Path(QStringLiteral("list.xlsx"));
    // Without --out the command puts list.xlsx beside list.csv, the same place the dialog is
    // expected to propose.
    const Finished command = Orvel({"convert", csv});
    ASSERT_EQ(command.exitCode, 0) << command.err.toStdString();
    const QString expected = Workbook(xlsx);
    ASSERT_TRUE(expected.contains(QStringLiteral("東京都"))) << expected.toStdString();
    QFile::remove(xlsx);

    ConvertDialog dialog(Paths(), Hooks());
    choices_.push_back(csv);
    dialog.csvBrowse->click();
    // The workbook follows the CSV until chosen by hand.
    EXPECT_EQ(dialog.xlsxEdit->text(), xlsx);
    dialogs_.AnswerYes();
    opens_ = false;  // no program for workbooks on this desktop
    EXPECT_TRUE(Run(dialog)) << dialogs_.Texts().join('\n').toStdString();
    // The first box is the usual question; saying yes leads to the failed opening, which brings
    // the second. The job itself still counts as done, and the workbook is kept.
    ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[0].text, DoneText(command.out, xlsx));
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("Excelブックに変換"));
    EXPECT_EQ(opened_, QStringList{xlsx});
    EXPECT_EQ(dialogs_.shown[1].text, window_texts::CannotOpen(xlsx));
    EXPECT_EQ(Workbook(xlsx), expected);

    // Once the workbook's line has been set to something else, a new CSV no longer changes it, so
    // a chosen name is not lost.
    dialog.xlsxEdit->setText(Path(QStringLiteral("mine.xlsx")));
    dialog.csvEdit->setText(Path(QStringLiteral("other.csv")));
    EXPECT_EQ(dialog.xlsxEdit->text(), Path(QStringLiteral("mine.xlsx")));
}

TEST_F(FileJobDialogTest, ConvertRefusesAsTheCommandDoes) {
    const QString csv = Path(QStringLiteral("list.csv"));
    WriteOutput(csv, Site::Two, OutputEncoding::Utf8, {Record("a")});
    const QString other = Path(QStringLiteral("other.csv"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"x\"\r\n");
    }
    const QString folder = Path(QStringLiteral("folder.xlsx"));
    ASSERT_TRUE(QDir().mkdir(folder));

    // The second case gives the CSV itself as the workbook: a workbook reads its CSV, so writing
    // there would destroy its own source. The last case differs from the first in that the CSV
    // does not exist at all.
    const struct {
        const char* name;
        QString csv, xlsx;
        QString contains;
    } cases[] = {
        {"not an output file", other, Path(QStringLiteral("other.xlsx")),
         QStringLiteral("出力ファイルではありません")},
        {"the workbook over its CSV", csv, csv,
         QStringLiteral("ブックが読むファイルを置き換えることになります")},
        {"a folder where the workbook goes", csv, folder, QStringLiteral("通常のファイルではなく")},
        {"no such file", Path(QStringLiteral("missing.csv")), Path(QStringLiteral("m.xlsx")),
         QStringLiteral("missing.csv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished command = Orvel({"convert", c.csv, "--out", c.xlsx});
        EXPECT_NE(command.exitCode, 0);
        const QString message = CommandMessage(command, QStringLiteral("convert"));
        EXPECT_TRUE(message.contains(c.contains)) << command.err.toStdString();
        // Neither a workbook nor a leftover may appear beside the inputs when the dialog refuses,
        // so the file names must be the same before and after.
        const QStringList before = QDir(dir_.path()).entryList(QDir::Files);

        dialogs_.shown.clear();
        ConvertDialog dialog(Paths(), Hooks());
        dialog.csvEdit->setText(c.csv);
        dialog.xlsxEdit->setText(c.xlsx);
        EXPECT_FALSE(Run(dialog));
        ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(LastBox().kind, Kind::Warning);
        EXPECT_EQ(LastBox().text, message);
        EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
    }
}

}  // namespace
}  // namespace orvel
