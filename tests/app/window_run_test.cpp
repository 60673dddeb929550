// Runs seen from the window, one fixture for all: starting, the questions about the file,
// cancel and close at every moment of a run, the boxes and the summary at its end. Long, as the
// cases share the fixture and its fake browser; split by what the window does, not by size.
#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "app/window/desktop_opener.h"
#include "app/window/result_summary.h"
#include "app/window_fixture.h"
#include "common/cp932.h"
#include "common/csv_output.h"
#include "run/run_controller.h"
#include "run/run_journal.h"
#include "run/run_outcome.h"
#include "run/run_texts.h"
#include "site2/site2_layout.h"

namespace orvel::testing {
namespace {

using enum RunOutcome;

using Kind = ScriptedDialogs::Kind;

const QString kCloseQuestion = QStringLiteral("取得処理の実行中ですが終了しますか？");
const QString kCancelQuestion = QStringLiteral("取得処理を終了します。\nよろしいですか？");

class WindowRunTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w_ = Open();
        ASSERT_TRUE(dialogs_.shown.empty());
    }
    void TearDown() override {
        // A run still going ends with the window, which gives the cursor back.
        WindowFixture::TearDown();
    }

    // A new window as at a program's start: no boxes seen, no quit, no remembered selection.
    void ReopenWindow() {
        window_.reset();
        dialogs_.shown.clear();
        quitCalls_ = 0;
        QFile::remove(DbPath(QStringLiteral("orv.ini")));
        w_ = Open();
    }

    // Site 2 on the fake browser, 北海道 ticked, the file chosen as `typed`; with `replace` the
    // question about an existing file is answered yes.
    void StartSite2(const QString& typed, bool replace = false) {
        Ui().ChooseSite(Site::Two);
        Ui().Tick(0);
        dialogs_.AnswerSave(typed);
        if (replace) dialogs_.AnswerYes();
        Ui().Start();
    }

    // A confirmed cancel, then the browser's next event ends the run.
    void CancelSite2() {
        dialogs_.AnswerYes();
        Ui().Cancel();
        browser_.CompleteNavigation();
        ASSERT_FALSE(Ui().Controller()->IsRunning());
    }

    void ExpectIdle() {
        EXPECT_TRUE(Ui().CanStart());
        EXPECT_TRUE(Ui().CanClear());
        EXPECT_FALSE(Ui().CanCancel());
        for (QWidget* c : Ui().SelectionControls())
            EXPECT_TRUE(c->isEnabled()) << c->metaObject()->className();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(Ui().Progress(), 0);
    }

    TFrmMain* w_ = nullptr;
};

TEST_F(WindowRunTest, NoAreaTickedIsAnInputError) {
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, Kind::Info);
    EXPECT_EQ(dialogs_.shown[0].text,
              QStringLiteral("取得するエリアは1つ以上を選択してください。"));
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("入力エラー"));
    EXPECT_FALSE(Ui().Controller()->IsRunning());
    ExpectIdle();
}

// The start button asks nothing more and starts nothing when the settings lack the site's
// origin, and names the key and the file; the file is read again at every start, so that
// fixing it is enough, and a file that went bad since is reported the same way.
TEST_F(WindowRunTest, SiteSettingsAreReadAgainAtEveryStart) {
    const QString sites = DbPath(QStringLiteral("sites.ini"));
    WriteFile(sites, QStringLiteral("[Sites]\nSite2Origin=\n"));
    window_.reset();
    dialogs_.shown.clear();
    w_ = Open();
    Ui().ChooseSite(Site::Two);
    Ui().Tick(0);
    dialogs_.AnswerNo();  // サイト設定 is not opened
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[0].kind, Kind::Question);
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QStringLiteral("Site2Origin")));
    EXPECT_TRUE(dialogs_.shown[0].text.contains(sites));
    EXPECT_FALSE(Ui().Controller()->IsRunning());
    ExpectIdle();

    // Fixed while the window stays open.
    WriteSiteSettings(QStringLiteral("https://127.0.0.1:9"), QStringLiteral("http://127.0.0.1:9"));
    dialogs_.CancelSave();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[1].kind, Kind::Save);

    // Broken since: named, and nothing starts.
    WriteFile(sites, QStringLiteral("[Pacing]\nListPauseMs=soon\n"));
    dialogs_.AnswerNo();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 3u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[2].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(dialogs_.shown[2].text.contains(sites)) << dialogs_.shown[2].text.toStdString();
    ExpectIdle();
}

// Where the output would go, a folder, or the gap report of another output: refused before
// anything is asked or removed, with the file named.
TEST_F(WindowRunTest, AnOutputThatIsNoOutputStopsTheStartUntouched) {
    ASSERT_TRUE(QDir().mkpath(OutPath(QStringLiteral("busy.csv/inner"))));
    for (const char* name : {"prev.csv", "prev_未取得.csv"}) {
        QFile file(OutPath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    const struct {
        QString path;
        QString title;
        const char* says;
    } cases[] = {
        {OutPath(QStringLiteral("busy.csv")), texts::kTitleError, "フォルダ"},
        {OutPath(QStringLiteral("prev_未取得.csv")), texts::kTitleInputError, "prev.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs_.shown.clear();
        StartSite2(c.path);
        ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(dialogs_.shown[1].title, c.title);
        EXPECT_TRUE(dialogs_.shown[1].text.contains(c.path))
            << dialogs_.shown[1].text.toStdString();
        EXPECT_TRUE(dialogs_.shown[1].text.contains(QString::fromUtf8(c.says)));
        EXPECT_FALSE(Ui().Controller()->IsRunning());
        ExpectIdle();
    }
    EXPECT_TRUE(QFileInfo(OutPath(QStringLiteral("busy.csv/inner"))).isDir());
    QFile kept(OutPath(QStringLiteral("prev_未取得.csv")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept\n");
}

struct ProposalCase {
    const char* name;
    bool site2;
    int areaIndex;
    QString proposal;
};

class FileNameProposalTest : public WindowRunTest,
                             public ::testing::WithParamInterface<ProposalCase> {};

TEST_P(FileNameProposalTest, ProposesAndCancelChangesNothing) {
    const ProposalCase& c = GetParam();
    Ui().ChooseSite(c.site2 ? Site::Two : Site::One);
    if (c.areaIndex > 0) {
        Ui().ChoosePrefecture(c.areaIndex);
    }
    Ui().Tick(0);
    dialogs_.CancelSave();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, Kind::Save);
    EXPECT_EQ(dialogs_.shown[0].text, c.proposal);
    EXPECT_FALSE(Ui().Controller()->IsRunning());
    EXPECT_TRUE(browser_.navigations.size() == 1);  // the start page only
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameProposalTest,
    ::testing::Values(
        ProposalCase{"Site1AllPrefectures", false, 0, QStringLiteral("オルベル事業所一覧.csv")},
        ProposalCase{"Site2AllPrefectures", true, 0, QStringLiteral("ウサギマーク事業所一覧.csv")},
        ProposalCase{"Site1Tokyo", false, 13, QStringLiteral("東京都_オルベル事業所一覧.csv")},
        ProposalCase{"Site2Okinawa", true, 47,
                     QStringLiteral("沖縄県_ウサギマーク事業所一覧.csv")}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExtensionCase {
    const char* name;
    const char* typed;
    const char* written;
};

class CsvExtensionTest : public WindowRunTest,
                         public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(CsvExtensionTest, WritesToTheFinalNameAndDeletesAnOldFile) {
    const ExtensionCase& c = GetParam();
    const QString finalPath = OutPath(QString::fromUtf8(c.written));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(finalPath).path()));
    WriteFile(finalPath, QStringLiteral("old contents\n"));

    StartSite2(OutPath(QString::fromUtf8(c.typed)), /*replace=*/true);
    ASSERT_TRUE(Ui().Controller()->IsRunning()) << dialogs_.Texts().join('\n').toStdString();
    // Asked about the file the run writes, not the name typed.
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].kind, Kind::WarningQuestion);
    EXPECT_TRUE(dialogs_.shown[1].text.startsWith(QFileInfo(finalPath).fileName() + " は既に"));
    EXPECT_EQ(Ui().Controller()->OutputPath(), finalPath);
    EXPECT_EQ(browser_.navigations.size(), 2);  // start page, first target

    CancelSite2();
    const QFileInfo out(finalPath);
    ASSERT_TRUE(out.isFile());
    EXPECT_GT(out.size(), 0);
    EXPECT_FALSE(ReadFile(finalPath).contains(QStringLiteral("old contents")));
}

INSTANTIATE_TEST_SUITE_P(Cases, CsvExtensionTest,
                         ::testing::Values(ExtensionCase{"NoExtension", "a", "a.csv"},
                                           ExtensionCase{"UpperCase", "a.CSV", "a.CSV"},
                                           ExtensionCase{"MixedCase", "a.Csv", "a.Csv"},
                                           ExtensionCase{"OtherExtension", "a.txt", "a.txt.csv"},
                                           ExtensionCase{"DotInFolderOnly", "x.d/b", "x.d/b.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The save dialog's file type decides the run's encoding and is offered again, also after the
// program has been closed and opened.
TEST_F(WindowRunTest, TheFileTypeChosenIsWrittenAndRemembered) {
    StartSite2(OutPath(QStringLiteral("first.csv")));  // code page 932, as offered
    CancelSite2();
    dialogs_.AnswerSave(OutPath(QStringLiteral("second.csv")), OutputEncoding::Utf8);
    Ui().Start();
    CancelSite2();
    dialogs_.AnswerSave(OutPath(QStringLiteral("third.csv")), OutputEncoding::Utf8);
    Ui().Start();
    CancelSite2();
    w_->close();
    w_ = Open();
    Ui().Tick(0);
    dialogs_.CancelSave();
    Ui().Start();

    std::vector<OutputEncoding> offered;
    for (const auto& shown : dialogs_.shown)
        if (shown.kind == Kind::Save) offered.push_back(shown.encoding);
    EXPECT_EQ(offered, (std::vector<OutputEncoding>{OutputEncoding::Cp932, OutputEncoding::Cp932,
                                                    OutputEncoding::Utf8, OutputEncoding::Utf8}));
    const auto bytes = [this](const char* name) {
        QFile file(OutPath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(bytes("first.csv").startsWith(ToCp932(kSite2Header)));
    EXPECT_TRUE(bytes("second.csv").startsWith("\xEF\xBB\xBF" + kSite2Header.toUtf8()));
}

// The Excel file type: the CSV <name>.csv (UTF-8) beside <name>.xlsx; even a cancelled run,
// which wrote its header, leaves its workbook; the type is offered again after a restart.
TEST_F(WindowRunTest, TheWorkbookTypeMakesTheWorkbookAndIsRemembered) {
    Ui().ChooseSite(Site::Two);
    Ui().Tick(0);
    dialogs_.AnswerSaveWorkbook(OutPath(QStringLiteral("list.xlsx")));
    Ui().Start();
    ASSERT_TRUE(Ui().Controller()->IsRunning()) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(Ui().Controller()->OutputPath(), OutPath(QStringLiteral("list.csv")));
    CancelSite2();
    ExpectIdle();
    QFile csv(OutPath(QStringLiteral("list.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_TRUE(csv.readAll().startsWith("\xEF\xBB\xBF" + kSite2Header.toUtf8()));
    QFile book(OutPath(QStringLiteral("list.xlsx")));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.read(2) == "PK");  // a zip, as every workbook is

    w_->close();
    w_ = Open();
    Ui().Tick(0);
    dialogs_.CancelSave();
    Ui().Start();
    ASSERT_EQ(dialogs_.shown.back().kind, Kind::Save);
    EXPECT_TRUE(dialogs_.shown.back().workbook);
    EXPECT_TRUE(dialogs_.shown.back().text.endsWith(QStringLiteral("事業所一覧.xlsx")));
}

// The end clears the status line before its box (the workbook's line included); a file the
// desktop has no program for is said in a box naming it, never passed over in silence.
TEST_F(WindowRunTest, TheEndClearsTheStatusAndSaysWhenTheFileCannotBeOpened) {
    const QString path = OutPath(QStringLiteral("out.csv"));
    WriteFile(path, QStringLiteral("x"));
    openSucceeds_ = false;
    Ui().Presenter().RunStarted();
    Ui().Presenter().WorkbookStarted();
    QString statusAtTheBox = QStringLiteral("unset");
    dialogs_.OnNextShown([&] { statusAtTheBox = Ui().Status(); });
    dialogs_.AnswerYes();
    RunSummary summary;
    summary.site = Site::One;
    summary.outputPath = path;
    summary.recordsWritten = 1;
    Ui().Presenter().RunFinished(Done, summary);
    EXPECT_TRUE(statusAtTheBox.trimmed().isEmpty()) << statusAtTheBox.toStdString();
    EXPECT_EQ(opened_, QStringList{path});
    ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs_.shown[1].text.contains(path));
    EXPECT_TRUE(dialogs_.shown[1].text.contains(QStringLiteral("開けませんでした")));
}

TEST_F(WindowRunTest, RunningLocksTheWindowAndTheEndUnlocksIt) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    ASSERT_TRUE(Ui().Controller()->IsRunning());
    EXPECT_FALSE(Ui().CanStart());
    EXPECT_FALSE(Ui().CanClear());
    EXPECT_TRUE(Ui().CanCancel());
    for (QWidget* c : Ui().SelectionControls())
        EXPECT_FALSE(c->isEnabled()) << c->metaObject()->className();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_EQ(w_->focusWidget(), w_->btnCancel);
    EXPECT_EQ(Ui().Status(), QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
    EXPECT_EQ(w_->lblStatus->geometry().right() + 1, 382);

    CancelSite2();
    ExpectIdle();
    EXPECT_TRUE(Ui().Status().isEmpty());
    EXPECT_EQ(w_->LastOutcome(), Cancelled);
}

TEST_F(WindowRunTest, CloseDuringRunAnsweredNoLeavesTheRunAlone) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    ASSERT_TRUE(QFile::remove(DbPath(QStringLiteral("orv.ini"))));  // written as the run began
    dialogs_.AnswerNo();
    EXPECT_FALSE(w_->close());
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].kind, Kind::Question);
    EXPECT_EQ(dialogs_.shown[1].text, kCloseQuestion);
    EXPECT_EQ(dialogs_.shown[1].title, QStringLiteral("終了確認"));
    EXPECT_TRUE(w_->isVisible());
    EXPECT_TRUE(Ui().Controller()->IsRunning());
    EXPECT_TRUE(Ui().Controller()->StopWouldAct());  // nothing was asked of the run
    EXPECT_FALSE(QFile::exists(DbPath(QStringLiteral("orv.ini"))));
}

TEST_F(WindowRunTest, Site2CloseThenCancelYesEndsTheRunButNotTheProgram) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    ASSERT_TRUE(QFile::remove(DbPath(QStringLiteral("orv.ini"))));  // written as the run began
    dialogs_.AnswerYes();                                           // close
    dialogs_.AnswerYes();                                           // cancel
    EXPECT_FALSE(w_->close());
    ASSERT_EQ(dialogs_.shown.size(), 3u);
    EXPECT_EQ(dialogs_.shown[2].text, kCancelQuestion);
    EXPECT_TRUE(Ui().Controller()->IsRunning());

    browser_.CompleteNavigation();
    EXPECT_FALSE(Ui().Controller()->IsRunning());
    EXPECT_EQ(quitCalls_, 0);
    EXPECT_TRUE(w_->isVisible());
    ExpectIdle();
    EXPECT_FALSE(QFile::exists(DbPath(QStringLiteral("orv.ini"))));
}

TEST_F(WindowRunTest, Site2CloseThenCancelNoEndsTheProgramAtTheNextEvent) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    dialogs_.AnswerYes();  // close
    dialogs_.AnswerNo();   // cancel
    EXPECT_FALSE(w_->close());
    EXPECT_TRUE(Ui().Controller()->IsRunning());
    EXPECT_EQ(quitCalls_, 0);

    browser_.CompleteNavigation();
    EXPECT_EQ(quitCalls_, 1);
    EXPECT_FALSE(Ui().CanCancel());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QSettings saved(DbPath(QStringLiteral("orv.ini")), QSettings::IniFormat);
    EXPECT_EQ(saved.value(QStringLiteral("Config/SelMode")).toInt(), 1);
    EXPECT_TRUE(saved.value(QStringLiteral("Config/SelArea")).toString().startsWith('1'));
    // The program is ending: the window's own close goes through without a question.
    EXPECT_TRUE(w_->close());
    EXPECT_EQ(dialogs_.shown.size(), 3u);
}

// The run ends while the close question is open; Yes then closes the program, once.
TEST_F(WindowRunTest, CloseAnsweredYesAfterTheRunEndedClosesAndSaves) {
    const struct {
        const char* name;
        bool earlierClose;  // the run ends for an earlier close (and ends the program itself)
    } cases[] = {{"after a cancel", false}, {"after an earlier close", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReopenWindow();
        // A file of its own: the cancelled run of the case before leaves a journal to resume.
        StartSite2(OutPath(QStringLiteral("out-%1.csv").arg(int(c.earlierClose))));
        if (c.earlierClose) {
            dialogs_.AnswerYes();  // close
            dialogs_.AnswerNo();   // cancel: the run ends at the browser's next event
            ASSERT_FALSE(w_->close());
        } else {
            dialogs_.AnswerYes();  // cancel: the run ends at the browser's next event
            Ui().Cancel();
        }
        ASSERT_TRUE(Ui().Controller()->IsRunning());
        // ... which comes while the close question is open.
        dialogs_.OnNextShown([this] { browser_.CompleteNavigation(); });
        dialogs_.AnswerYes();  // close
        EXPECT_TRUE(w_->close());
        EXPECT_FALSE(Ui().Controller()->IsRunning());
        EXPECT_FALSE(w_->isVisible());
        EXPECT_EQ(quitCalls_, 1);
        EXPECT_EQ(dialogs_.shown.size(), 3u + (c.earlierClose ? 1 : 0))
            << dialogs_.Texts().join('\n').toStdString();
        QSettings saved(DbPath(QStringLiteral("orv.ini")), QSettings::IniFormat);
        EXPECT_EQ(saved.value(QStringLiteral("Config/SelMode")).toInt(), 1);
        EXPECT_TRUE(saved.value(QStringLiteral("Config/SelArea")).toString().startsWith('1'));
    }
}

TEST_F(WindowRunTest, Site2RepeatedClosesEachOfferTheCancelAndEndTheProgramOnce) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    for (int i = 0; i < 3; ++i) {
        dialogs_.AnswerYes();  // close
        dialogs_.AnswerNo();   // cancel
        EXPECT_FALSE(w_->close());
        EXPECT_TRUE(Ui().Controller()->IsRunning());
        EXPECT_EQ(dialogs_.shown.back().text, kCancelQuestion);
    }
    browser_.CompleteNavigation();
    EXPECT_EQ(quitCalls_, 1);
}

struct FinishCase {
    const char* name;
    RunOutcome outcome;
    int records;
    bool fileThere;
    std::vector<bool> answers;  // to the questions asked
    int sounds;
    int flashes;
    std::vector<QString> boxTexts;  // every box and question, in order
    bool opened;
    int gaps = 0;
    Kind firstKind = Kind::Info;  // of the first box, when it matters
    Site site = Site::One;
};

// What the window makes of each way a run can end.
TEST_F(WindowRunTest, EachResultIsReportedAsTheUserExpects) {
    const QString reason = QStringLiteral("/x/out.csv: Permission denied");
    const QString kReport = QStringLiteral("/x/out_未取得.csv");
    const FinishCase cases[] = {
        {"records, open them", Done, 2, true, {true}, 1, 1, {texts::kDoneOpenFile}, true},
        {"records, keep closed", Done, 2, true, {false}, 1, 1, {texts::kDoneOpenFile}, false},
        {"records, file gone",
         Done,
         2,
         false,
         {true},
         1,
         1,
         {texts::kDoneOpenFile, texts::kFileNotFound},
         false},
        {"site 2 found nothing",
         NothingFound,
         0,
         true,
         {},
         1,
         0,
         {texts::kNothingFound},
         false,
         0,
         Kind::Info,
         Site::Two},
        {"site 1 found nothing", NothingFound, 0, true, {}, 0, 0, {texts::kNothingFound}, false},
        {"unreachable", SiteUnreachable, 0, true, {}, 0, 0, {texts::kSiteUnreachable}, false},
        {"output failed", OutputFailed, 0, false, {}, 0, 0, {texts::OutputFailed(reason)}, false},
        {"run failed", Failed, 1, true, {}, 0, 0, {texts::RunFailed(reason)}, false},
        {"cancelled", Cancelled, 1, true, {}, 0, 0, {}, false},
        {"records, some pages missing",
         Done,
         2,
         true,
         {true},
         1,
         1,
         {texts::DoneWithGaps(4, kReport)},
         true,
         4,
         Kind::WarningQuestion},
        {"nothing found, some pages missing",
         NothingFound,
         0,
         true,
         {},
         0,
         0,
         {texts::kNothingFound + "\n" + texts::GapsNote(2, kReport)},
         false,
         2,
         Kind::Warning},
        {"site stopped answering",
         SiteStoppedAnswering,
         1,
         true,
         {},
         0,
         0,
         {texts::SiteStoppedAnswering(10, 10, kReport)},
         false,
         10},
        {"write failed", WriteFailed, 1, true, {}, 0, 0, {texts::WriteFailed(reason)}, false},
    };
    for (const FinishCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        opened_.clear();
        sounds_ = flashes_ = 0;
        const QString path = OutPath(QStringLiteral("out.csv"));
        QFile::remove(path);
        if (c.fileThere) WriteFile(path, QStringLiteral("x"));
        for (bool answer : c.answers) answer ? dialogs_.AnswerYes() : dialogs_.AnswerNo();

        Ui().Presenter().RunStarted();
        RunSummary summary;
        summary.site = c.site;
        summary.outputPath = path;
        summary.recordsWritten = c.records;
        summary.reason = reason;
        summary.gaps = c.gaps;
        summary.failuresInARow = c.gaps;
        if (c.gaps > 0) summary.reportPath = kReport;
        Ui().Presenter().RunFinished(c.outcome, summary);

        EXPECT_EQ(sounds_, c.sounds);
        EXPECT_EQ(flashes_, c.flashes);
        ASSERT_EQ(dialogs_.shown.size(), c.boxTexts.size());
        for (size_t i = 0; i < c.boxTexts.size(); ++i)
            EXPECT_EQ(dialogs_.shown[i].text, c.boxTexts[i]) << i;
        if (c.firstKind != Kind::Info) {
            EXPECT_EQ(dialogs_.shown[0].kind, c.firstKind);
        }
        if (!c.boxTexts.empty() &&
            c.boxTexts[0].startsWith(QStringLiteral("情報の取得処理が完了しました。"))) {
            EXPECT_TRUE(dialogs_.shown[0].defaultNo);
        }
        EXPECT_EQ(opened_, c.opened ? QStringList{path} : QStringList());
        EXPECT_EQ(quitCalls_, 0);
        ExpectIdle();
    }
}

// However the run ends after a close was asked, the program saves its settings and ends,
// showing nothing more.
TEST_F(WindowRunTest, ACloseAskedDuringTheRunSavesTheSettingsAndEnds) {
    StartSite2(OutPath(QStringLiteral("out.csv")));
    dialogs_.AnswerYes();  // close
    dialogs_.AnswerNo();   // cancel
    ASSERT_FALSE(w_->close());
    const size_t asked = dialogs_.shown.size();
    browser_.CompleteNavigation(true);  // the site refused: the run ends, as cancelled
    EXPECT_EQ(w_->LastOutcome(), Cancelled);
    EXPECT_EQ(quitCalls_, 1);
    EXPECT_TRUE(QFile::exists(DbPath(QStringLiteral("orv.ini"))));
    EXPECT_FALSE(Ui().CanCancel());
    EXPECT_EQ(dialogs_.shown.size(), asked);
}

// The run ends (site 2, at the browser's next event) while the cancel question that follows a
// close is open: the question stays until answered, and the answer decides whether the program
// ends.
TEST_F(WindowRunTest, Site2RunEndingUnderTheCancelQuestionWaitsForItsAnswer) {
    const struct {
        const char* name;
        bool cancel;  // the answer to the cancel question
    } cases[] = {{"cancel: the program stays", true}, {"no cancel: the program ends", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReopenWindow();
        StartSite2(OutPath(QStringLiteral("out-%1.csv").arg(int(c.cancel))));
        // Written as the run began; the close writes it again.
        ASSERT_TRUE(QFile::remove(DbPath(QStringLiteral("orv.ini"))));
        int quitsUnderTheQuestion = -1;
        bool runningUnderTheQuestion = true;
        dialogs_.OnNextShown([] {});  // the close question
        dialogs_.OnNextShown([&] {
            browser_.CompleteNavigation();
            quitsUnderTheQuestion = quitCalls_;
            runningUnderTheQuestion = Ui().Controller()->IsRunning();
        });
        dialogs_.AnswerYes();  // close
        c.cancel ? dialogs_.AnswerYes() : dialogs_.AnswerNo();
        EXPECT_FALSE(w_->close());
        ASSERT_EQ(dialogs_.shown.size(), 3u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(dialogs_.shown[2].text, kCancelQuestion);
        EXPECT_FALSE(runningUnderTheQuestion);
        EXPECT_EQ(quitsUnderTheQuestion, 0);
        EXPECT_EQ(quitCalls_, c.cancel ? 0 : 1);
        EXPECT_EQ(QFile::exists(DbPath(QStringLiteral("orv.ini"))), !c.cancel);
        if (c.cancel) {
            ExpectIdle();
            EXPECT_TRUE(w_->isVisible());
        }
    }
}

// After the box for an error no handler dealt with, the window is usable again: a run still
// going ends as failed, and controls left locked come back.
TEST_F(WindowRunTest, AfterAnUnhandledErrorTheRunEndsAsFailedAndTheControlsComeBack) {
    const QString why = QStringLiteral("予期しないエラーが発生しました。");
    StartSite2(OutPath(QStringLiteral("out.csv")));
    ASSERT_TRUE(Ui().Controller()->IsRunning());
    w_->RecoverAfterError(why);
    EXPECT_FALSE(Ui().Controller()->IsRunning());
    EXPECT_EQ(w_->LastOutcome(), Failed);
    ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(dialogs_.shown[1].text, texts::RunFailed(why));
    ExpectIdle();
    // The browser's late event changes nothing.
    browser_.CompleteNavigation();
    EXPECT_EQ(dialogs_.shown.size(), 2u);

    // No run, but the error came while the window was locked (in the end's own handling).
    Ui().Presenter().RunStarted();
    w_->RecoverAfterError(why);
    ExpectIdle();
    EXPECT_EQ(dialogs_.shown.size(), 2u);
}

struct SummaryCase {
    const char* name;
    RunOutcome outcome;
    int gaps;
    bool compared;
    QString comparisonFailure;
    bool refresh;
    QString box;        // the final box, exactly
    QStringList lines;  // in the summary
    QStringList files;  // the kinds linked, in order
};

// The final box keeps its fixed text (and, besides it, only the pages not had); what the run
// did besides stays below the form after the box, with its files as links, until the next
// run starts.
TEST_F(WindowRunTest, TheBoxKeepsItsTextAndTheSummaryTellsTheRest) {
    const QString out = OutPath(QStringLiteral("out.csv"));
    const QString report = OutPath(QStringLiteral("out_未取得.csv"));
    const QString changes = OutPath(QStringLiteral("out_変更.csv"));
    const QString reason = QStringLiteral("/x/out.csv: Permission denied");
    const QString comparison = QStringLiteral("前回との比較: 新規 1件・変更 2件・掲載終了 3件");
    const SummaryCase cases[] = {
        {"done, compared and refreshed",
         Done,
         0,
         true,
         {},
         true,
         texts::kDoneOpenFile,
         {QStringLiteral("取得結果: 完了"), QStringLiteral("書き込んだ事業所: 7件"),
          QStringLiteral("取得できなかったページ: 0件"), comparison,
          QStringLiteral("登録簿から使用した詳細ページ: 5件")},
         {QStringLiteral("CSV"), QStringLiteral("変更一覧")}},
        {"done with gaps",
         Done,
         4,
         true,
         {},
         false,
         texts::DoneWithGaps(4, report),
         {QStringLiteral("取得できなかったページ: 4件"), comparison},
         {QStringLiteral("CSV"), QStringLiteral("未取得一覧"), QStringLiteral("変更一覧")}},
        {"failed, register unusable",
         Failed,
         0,
         false,
         QStringLiteral("使用中です"),
         false,
         texts::RunFailed(reason),
         {QStringLiteral("取得結果: 失敗"),
          QStringLiteral("前回との比較はできませんでした: 使用中です")},
         {QStringLiteral("CSV")}},
    };
    for (const SummaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.shown.clear();
        opened_.clear();
        for (const QString& path : {out, report, changes}) QFile::remove(path);
        WriteFile(out, QStringLiteral("x"));
        if (c.gaps > 0) WriteFile(report, QStringLiteral("x"));
        if (c.compared) WriteFile(changes, QStringLiteral("x"));
        if (c.outcome == Done) dialogs_.AnswerNo();

        Ui().Presenter().RunStarted();
        EXPECT_TRUE(w_->pnlResult->isHidden());
        const QRect form = w_->btnCancel->geometry();
        RunSummary summary;
        summary.site = Site::One;
        summary.outputPath = out;
        summary.recordsWritten = 7;
        summary.gaps = c.gaps;
        summary.reason = reason;
        if (c.gaps > 0) summary.reportPath = report;
        if (c.compared) {
            summary.targetsCompared = 1;
            summary.added = 1;
            summary.changed = 2;
            summary.removed = 3;
            summary.changeReportPath = changes;
        }
        summary.comparisonFailure = c.comparisonFailure;
        summary.refresh = c.refresh;
        summary.detailsReused = 5;
        bool summaryUnderTheBox = false;
        dialogs_.OnNextShown([&] { summaryUnderTheBox = w_->pnlResult->isVisible(); });
        Ui().Presenter().RunFinished(c.outcome, summary);

        ASSERT_EQ(dialogs_.shown.size(), 1u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(dialogs_.shown[0].text, c.box);
        EXPECT_TRUE(summaryUnderTheBox);
        // Kept after the box, below the form, which keeps its places and sizes.
        ASSERT_TRUE(w_->pnlResult->isVisible());
        EXPECT_EQ(w_->btnCancel->geometry(), form);
        EXPECT_GE(w_->pnlResult->y(), w_->prgBar->geometry().bottom());
        EXPECT_EQ(w_->Form()->height(), w_->pnlResult->geometry().bottom() + 1);
        const QString text = w_->pnlResult->lblResult->text();
        for (const QString& line : c.lines)
            EXPECT_TRUE(text.split('\n').contains(line)) << line.toStdString() << "\n"
                                                         << text.toStdString();
        QStringList kinds;
        for (QLabel* link : w_->pnlResult->fileLinks)
            kinds << link->text().section(QLatin1Char(':'), 0, 0);
        EXPECT_EQ(kinds, c.files);
        EXPECT_TRUE(opened_.isEmpty());
        ExpectIdle();
    }
    // The next run's start takes it away, and the window is as it was.
    Ui().Presenter().RunStarted();
    EXPECT_TRUE(w_->pnlResult->isHidden());
    EXPECT_EQ(w_->Form()->size(), QSize(393, 308));
    Ui().Presenter().RunFinished(Cancelled, RunSummary{});
}

// Each link opens its file, the button the folder; what the desktop cannot open is said.
TEST_F(WindowRunTest, TheSummaryOpensItsFilesAndTheirFolder) {
    const QString out = OutPath(QStringLiteral("out.csv"));
    const QString changes = OutPath(QStringLiteral("out_変更.csv"));
    WriteFile(out, QStringLiteral("x"));
    WriteFile(changes, QStringLiteral("x"));
    RunSummary summary;
    summary.site = Site::One;
    summary.outputPath = out;
    summary.targetsCompared = 1;
    summary.changeReportPath = changes;
    Ui().Presenter().RunStarted();
    Ui().Presenter().RunFinished(Cancelled, summary);
    ASSERT_EQ(w_->pnlResult->fileLinks.size(), 2);
    for (QLabel* link : w_->pnlResult->fileLinks) {
        const QString href = link->text().section(QLatin1Char('"'), 1, 1);
        emit link->linkActivated(href);
    }
    w_->pnlResult->btnFolder->click();
    EXPECT_EQ(opened_, (QStringList{out, changes, QFileInfo(out).absolutePath()}));
    EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();

    openSucceeds_ = false;
    w_->pnlResult->btnFolder->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QFileInfo(out).absolutePath()));
    EXPECT_TRUE(dialogs_.shown[0].text.startsWith(QStringLiteral("フォルダを開けませんでした。")));
}

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ResumeAnswerCase {
    const char* name;
    int answer;  // 1 Yes, 0 No, -1 Cancel
    bool running;
    int firstTarget;  // navigated first, -1: none
    bool journalKept;
};

// A run started on a file whose interrupted run of the same site and areas can go on.
TEST_F(WindowRunTest, AnInterruptedRunOfTheFileIsOfferedToGoOn) {
    const QString out = OutPath(QStringLiteral("out.csv"));
    AreaSelection hokkaido;
    hokkaido.areas = {{QStringLiteral("1"), QStringLiteral("北海道")}};
    const InterruptedRun run =
        InterruptedSite2Run(hokkaido, QStringLiteral("\"line of target 0\""));
    const RunJournal& journal = run.journal;
    const QByteArray header = ToCp932(kSite2Header) + "\r\n";
    const QByteArray& done = run.output;

    const ResumeAnswerCase cases[] = {
        {"cancel: nothing happens", -1, false, -1, true},
        {"yes: goes on", 1, true, 1, true},
        {"no: starts again", 0, true, 0, true},
    };
    for (const ResumeAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(journal.Save(RunJournal::PathFor(out)));
        {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(done);
        }
        dialogs_.shown.clear();
        browser_.navigations.clear();
        Ui().ChooseSite(Site::Two);
        Ui().Tick(0);
        dialogs_.AnswerSave(out);
        if (c.answer > 0)
            dialogs_.AnswerYes();
        else if (c.answer == 0)
            dialogs_.AnswerNo();
        else
            dialogs_.AnswerCancel();
        Ui().Start();
        ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(dialogs_.shown[1].kind, Kind::ThreeWay);
        EXPECT_EQ(dialogs_.shown[1].title, QStringLiteral("再開確認"));
        EXPECT_EQ(Ui().Controller()->IsRunning(), c.running);
        if (c.firstTarget < 0) {
            EXPECT_TRUE(browser_.navigations.isEmpty());
            EXPECT_EQ(ReadBytes(out), done);  // nothing deleted
        } else {
            ASSERT_FALSE(browser_.navigations.isEmpty());
            EXPECT_TRUE(browser_.navigations.first().endsWith(
                journal.plan.targets.at(c.firstTarget).municipalityCode));
            // Going on keeps what the first target gave; starting again begins a new file.
            EXPECT_EQ(ReadBytes(out), c.firstTarget == 1 ? done : header);
        }
        EXPECT_EQ(QFile::exists(RunJournal::PathFor(out)), c.journalKept);
        if (c.running) CancelSite2();
        window_.reset();
        w_ = Open();
    }
}

// Without a journal of the same run, an existing file is asked about once, after the save
// dialog (which asks nothing itself): no keeps it whole, yes starts again.
TEST_F(WindowRunTest, AnExistingFileWithoutItsRunIsReplacedOnlyWhenTheUserSaysSo) {
    const QString out = OutPath(QStringLiteral("out.csv"));
    const QByteArray old = "old contents\r\n";
    // The journal of a site-1 run of this file is not this site-2 run's.
    RunJournal other;
    other.site = Site::One;
    other.selection.areas = {{QStringLiteral("1"), QStringLiteral("北海道")}};
    const struct {
        const char* name;
        bool otherJournal;
        bool yes;
    } cases[] = {
        {"no", false, false}, {"yes", false, true}, {"other run's journal, yes", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(old);
        }
        if (c.otherJournal) {
            ASSERT_TRUE(other.Save(RunJournal::PathFor(out)));
        }
        dialogs_.shown.clear();
        dialogs_.AnswerSave(out);
        if (c.yes)
            dialogs_.AnswerYes();
        else
            dialogs_.AnswerNo();
        Ui().ChooseSite(Site::Two);
        Ui().Tick(0);
        Ui().Start();
        ASSERT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
        EXPECT_EQ(dialogs_.shown[1].kind, Kind::WarningQuestion);
        EXPECT_EQ(dialogs_.shown[1].title, QStringLiteral("取得情報の保存先を指定してください"));
        EXPECT_EQ(dialogs_.shown[1].text,
                  QStringLiteral("out.csv は既に存在します。\n置き換えますか？"));
        EXPECT_TRUE(dialogs_.shown[1].defaultNo);
        EXPECT_EQ(Ui().Controller()->IsRunning(), c.yes);
        if (!c.yes) {
            EXPECT_EQ(ReadBytes(out), old);
            continue;
        }
        EXPECT_FALSE(ReadBytes(out).contains(old));
        CancelSite2();
    }
}

// While a page waits for its next try the status line says so and counts the seconds down;
// the time left grows by the wait; the page's end gives the line back to the count.
TEST_F(WindowRunTest, TheStatusLineTellsWhatTheRunIsWaitingFor) {
    WriteFile(DbPath(QStringLiteral("sites.ini")),
              QStringLiteral("[Sites]\nSite1Origin=https://127.0.0.1:9\n"
                             "Site2Origin=http://127.0.0.1:9\nStartPage=about:blank\n"
                             "[Pacing]\nTargetPauseMs=0\nRetryPauseMs=1500\nRetries=3\n"));
    StartSite2(OutPath(QStringLiteral("out.csv")));
    ASSERT_TRUE(Ui().Controller()->IsRunning());
    browser_.CompleteNavigation(FakeBrowser::Status(503));
    const QString label = Ui().Status().section(QStringLiteral(" : "), 0, 0);
    EXPECT_TRUE(label.startsWith(QStringLiteral("北海道"))) << label.toStdString();
    EXPECT_EQ(Ui().Status(), label + QStringLiteral(" : 応答待ち（再試行 1/3、2 秒後）"));
    // The text fits: the label is sized to it.
    EXPECT_GE(w_->lblStatus->width(),
              w_->lblStatus->fontMetrics().horizontalAdvance(Ui().Status()));
    ASSERT_TRUE(WaitUntil([&] {
        return Ui().Status() == label + QStringLiteral(" : 応答待ち（再試行 1/3、1 秒後）");
    }));
    // The wait is over and the second try under way.
    ASSERT_TRUE(WaitUntil(
        [&] { return Ui().Status() == label + QStringLiteral(" : 応答待ち（再試行 1/3）"); }));
    // What follows a wait is shown by ANewCountEndsTheWaitOnTheStatusLine.
    dialogs_.AnswerYes();
    Ui().Cancel();
    browser_.CompleteNavigation();
    if (Ui().Controller()->IsRunning()) {  // a second confirmed cancel ends it at once
        dialogs_.AnswerYes();
        Ui().Cancel();
    }
    ASSERT_FALSE(Ui().Controller()->IsRunning());
    EXPECT_TRUE(Ui().Status().trimmed().isEmpty());
}

TEST_F(WindowRunTest, ANewCountEndsTheWaitOnTheStatusLine) {
    Ui().Presenter().RunStarted();
    Ui().Presenter().ProgressChanged({3, 10, 20});
    RetryWait wait;
    wait.area = QStringLiteral("鳥取県鳥取市");
    wait.page = {PageKind::List, QStringLiteral("https://s1/list"), 2, 3,
                 4000,           QStringLiteral("HTTP 503")};
    Ui().Presenter().RetryWaiting(wait);
    EXPECT_EQ(Ui().Status(), QStringLiteral("鳥取県鳥取市 : 応答待ち（再試行 2/3、4 秒後）"));
    Ui().Presenter().StatusChanged({QStringLiteral("鳥取県鳥取市"), 1, 1});
    EXPECT_EQ(Ui().Status(), QStringLiteral("鳥取県鳥取市 : 1/1件 取得中..."));
    // The countdown is over with the wait: the line keeps the count.
    QTest::qWait(1100);
    EXPECT_EQ(Ui().Status(), QStringLiteral("鳥取県鳥取市 : 1/1件 取得中..."));
    Ui().Presenter().RunFinished(Cancelled, RunSummary{});
}

TEST_F(WindowRunTest, TheProgressBarCountsTargetsAndTellsTheTimeLeft) {
    Ui().Presenter().RunStarted();
    Ui().Presenter().ProgressChanged({0, 229, -1});
    EXPECT_TRUE(Ui().ProgressText().isEmpty());
    const QString status = Ui().Status();
    Ui().Presenter().ProgressChanged({12, 229, 9000});
    EXPECT_EQ(Ui().Progress(), 12);
    EXPECT_EQ(Ui().ProgressMaximum(), 229);
    EXPECT_FALSE(Ui().ProgressText().isEmpty());
    EXPECT_EQ(Ui().ProgressText(), QStringLiteral("残り約 2 時間 30 分"));
    EXPECT_EQ(Ui().Status(), status);  // the status line keeps its words
    Ui().Presenter().RunFinished(Cancelled, RunSummary{});
    EXPECT_TRUE(Ui().ProgressText().isEmpty());
}

// Opening the written file: xdg-open's exit code tells whether a program took it (3: no method
// available, 4: the program failed). A stand-in first on PATH plays each desktop.
TEST(DesktopOpenerTest, TellsWhenNoProgramOpenedTheFile) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString called = bin.filePath(QStringLiteral("called.txt"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    const QString file = bin.filePath(QStringLiteral("鳥取県 一覧.csv"));
    const struct {
        const char* name;
        int exitCode;
        bool failed;
    } cases[] = {{"a program took it", 0, false},
                 {"no program for the file", 3, true},
                 {"the program failed", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > '") + QFile::encodeName(called) +
                     "'\nexit " + QByteArray::number(c.exitCode) + "\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QFile::remove(called);

        QObject window;
        int failures = 0;
        const QPointer<QProcess> opener =
            OpenWithDesktop(file, &window, [&failures] { ++failures; });
        ASSERT_FALSE(opener.isNull());
        // It ended and went (deleteLater: outside a running loop only sent when asked).
        ASSERT_TRUE(WaitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return opener.isNull();
        }));
        EXPECT_EQ(failures, c.failed ? 1 : 0);
        QFile given(called);
        ASSERT_TRUE(given.open(QIODevice::ReadOnly));
        EXPECT_EQ(QFile::decodeName(given.readAll()), file);
    }
}

}  // namespace
}  // namespace orvel::testing
