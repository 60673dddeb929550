// Whole runs started from the window against the local test sites, ending in the completion
// question; site 2 in the real browser engine.
#include <QFileInfo>
#include <QRegularExpression>

#include "app/window/result_summary.h"
#include "app/window_fixture.h"
#include "run/run_controller.h"
#include "run/run_outcome.h"
#include "site2/two_cities_fixture.h"
#include "support/https_site1_site.h"
#include "support/https_test_server.h"
#include "support/site2_server.h"
#include "workbook/workbook_fixture.h"

namespace orvel::testing {
namespace {

using enum RunOutcome;

using Kind = ScriptedDialogs::Kind;

const QString kDoneQuestion =
    QStringLiteral("情報の取得処理が完了しました。\n保存したファイルを開きますか？");

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class WindowFullRunTest : public WindowFixture {
  protected:
    // Tokyo's first two municipalities (千代田区, 中央区) ticked on the chosen site.
    void ChooseChiyodaAndChuo(bool site2) {
        Ui().ChooseSite(site2 ? Site::Two : Site::One);
        Ui().ChoosePrefecture(13);
        ASSERT_EQ(Ui().RowText(0), QStringLiteral("千代田区"));
        ASSERT_EQ(Ui().RowText(1), QStringLiteral("中央区"));
        Ui().Tick(0);
        Ui().Tick(1);
    }

    // Site 1 of the test folder on the local server, named in sites.ini.
    void ServeSite1() {
        ASSERT_TRUE(site1_.LoadFolder(ORVEL_TEST_DATA_DIR "/site1/site"));
        ASSERT_TRUE(site1Server_.Start());
        WriteSiteSettings(QString::fromStdString(site1Server_.Origin()),
                          QStringLiteral("http://127.0.0.1:9"),
                          QString::fromStdString(TestCertificate("ca.pem")));
    }

    // What site 1 gives for 千代田区 and 中央区.
    QByteArray ExpectedTokyo() const {
        QByteArray expected =
            ReadBytes(QStringLiteral(ORVEL_TEST_DATA_DIR "/site1/expected-tokyo.csv"));
        return expected.replace("{ORIGIN}", site1Server_.Origin().c_str());
    }

    void RunToTheEnd() {
        Ui().Start();
        ASSERT_TRUE(Ui().Controller()->IsRunning()) << dialogs_.Texts().join('\n').toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !Ui().Controller()->IsRunning(); }, 120000));
    }

    void ExpectCompletionQuestionLast() {
        ASSERT_FALSE(dialogs_.shown.empty());
        const auto& last = dialogs_.shown.back();
        EXPECT_EQ(last.kind, Kind::Question);
        EXPECT_EQ(last.text, kDoneQuestion);
        EXPECT_EQ(last.title, QStringLiteral("処理確認"));
        EXPECT_TRUE(last.defaultNo);
        EXPECT_TRUE(Ui().CanStart());
        EXPECT_FALSE(Ui().CanCancel());
        EXPECT_TRUE(window_->clstArea->isEnabled());
    }

    HttpsTestServer site1Server_;
    Site1FakeSite site1_{site1Server_};
};

TEST_F(WindowFullRunTest, Site1RunWritesTheFileAndOpensIt) {
    ServeSite1();
    Open();
    ChooseChiyodaAndChuo(false);
    const QString out = OutPath(QStringLiteral("tokyo"));
    dialogs_.AnswerSave(out);
    dialogs_.AnswerYes();
    RunToTheEnd();

    ExpectCompletionQuestionLast();
    EXPECT_EQ(dialogs_.shown.front().text, QStringLiteral("東京都_オルベル事業所一覧.csv"));
    EXPECT_EQ(opened_, QStringList{out + QStringLiteral(".csv")});
    const QByteArray expected = ExpectedTokyo();
    EXPECT_EQ(ReadBytes(out + QStringLiteral(".csv")), expected);
    EXPECT_EQ(window_->LastOutcome(), Done);
    // Pages are held in memory: no scratch file is left in the work folder.
    EXPECT_EQ(QDir(dbDir_).entryList({QStringLiteral("tmp*")}, QDir::Files), QStringList());
}

// 差分取得: the first run has nothing to go by and says so at the end; the box is remembered,
// and the next run writes the same file without asking for the agencies' pages. The final box
// keeps its fixed text; the result summary below the form says what the run took from the
// register and what the comparison found.
TEST_F(WindowFullRunTest, Site1RefreshIsRememberedAndSaysWhatItTookFromTheRegister) {
    ServeSite1();
    const QByteArray expected = ExpectedTokyo();
    const struct {
        const char* name;
        bool tick;  // else as the last window left it
        QStringList notes;
        int detailPages;
    } runs[] = {
        {"first",
         true,
         {QStringLiteral("書き込んだ事業所: 4件"),
          QStringLiteral("差分取得はできませんでした: 登録簿に前回の詳細ページの記録がありません")},
         3},
        {"refresh",
         false,
         {QStringLiteral("前回との比較: 新規 0件・変更 0件・掲載終了 0件"),
          QStringLiteral("登録簿から使用した詳細ページ: 3件")},
         0},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        Open();
        if (run.tick) Ui().SetRefresh(true);
        EXPECT_TRUE(Ui().Refresh());
        ChooseChiyodaAndChuo(false);
        site1Server_.ClearRequests();
        const QString out = OutPath(QString::fromUtf8(run.name));
        dialogs_.AnswerSave(out);
        dialogs_.AnswerNo();
        RunToTheEnd();
        ExpectCompletionQuestionLast();
        const QStringList summary = window_->pnlResult->lblResult->text().split('\n');
        for (const QString& note : run.notes)
            EXPECT_TRUE(summary.contains(note)) << summary.join('\n').toStdString();
        EXPECT_EQ(ReadBytes(out + QStringLiteral(".csv")), expected);
        int detailPages = 0;
        for (const HttpsRequest& request : site1Server_.Requests())
            if (request.path.find("/area/") == std::string::npos) ++detailPages;
        EXPECT_EQ(detailPages, run.detailPages);
        window_->close();
    }
    EXPECT_TRUE(ReadFile(DbPath(QStringLiteral("orv.ini"))).contains(QStringLiteral("Refresh=1")));
}

// The Excel file type: the run's CSV (UTF-8, every character kept) beside the workbook, which
// the completion question opens.
TEST_F(WindowFullRunTest, Site1RunWithTheWorkbookTypeOpensTheWorkbook) {
    ServeSite1();
    Open();
    ChooseChiyodaAndChuo(false);
    dialogs_.AnswerSaveWorkbook(OutPath(QStringLiteral("tokyo.xlsx")));
    dialogs_.AnswerYes();
    RunToTheEnd();

    ExpectCompletionQuestionLast();
    EXPECT_EQ(dialogs_.shown.size(), 2u) << dialogs_.Texts().join('\n').toStdString();
    EXPECT_EQ(opened_, QStringList{OutPath(QStringLiteral("tokyo.xlsx"))});
    const Result<OutputFile> csv = ReadOutputFile(OutPath(QStringLiteral("tokyo.csv")));
    ASSERT_TRUE(csv) << csv.ErrorText().toStdString();
    EXPECT_EQ(csv->encoding, OutputEncoding::Utf8);
    ASSERT_EQ(csv->records.size(), 4);
    const QJsonObject dump = DumpWorkbook(OutPath(QStringLiteral("tokyo.xlsx")));
    const QJsonObject sheet = SheetOf(dump, QStringLiteral("事業所一覧"));
    ASSERT_EQ(RowCount(sheet), 5);
    EXPECT_EQ(RowOf(sheet, 0), OutputColumns(Site::One));
    for (int r = 0; r < 4; ++r) EXPECT_EQ(RowOf(sheet, r + 1), csv->records.at(r));
    // The run's reference data tells every record's municipality in Tokyo.
    const QJsonObject summary = SheetOf(dump, QStringLiteral("集計"));
    EXPECT_EQ(RowOf(summary, 0).first(), QStringLiteral("市区町村"));
    ASSERT_GE(RowCount(summary), 3);
    EXPECT_EQ(RowOf(summary, RowCount(summary) - 1),
              (QStringList{QStringLiteral("合計"), QStringLiteral("4")}));
    for (int r = 1; r < RowCount(summary) - 1; ++r)
        EXPECT_NE(RowOf(summary, r).first(), QStringLiteral("不明"));
}

TEST_F(WindowFullRunTest, Site2RunWritesTheFileAndLeavesItClosedOnNo) {
    Site2Server server;
    AddTwoCities(server);
    ASSERT_TRUE(server.Start());
    WriteSiteSettings(QStringLiteral("https://127.0.0.1:9"), server.origin());
    Open(/*show=*/true, /*realBrowser=*/true);
    ASSERT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();
    ChooseChiyodaAndChuo(true);
    const QString out = OutPath(QStringLiteral("site2.csv"));
    dialogs_.AnswerSave(out);
    dialogs_.AnswerNo();
    RunToTheEnd();

    ExpectCompletionQuestionLast();
    EXPECT_TRUE(opened_.isEmpty());
    EXPECT_EQ(ReadBytes(out), TwoCitiesCsv(server.origin()));
    EXPECT_EQ(server.RequestedPaths().filter(QRegularExpression(QStringLiteral("^/agency/"))),
              (QStringList{QStringLiteral("/agency/tokyo/area/13101"),
                           QStringLiteral("/agency/tokyo/area/13102")}));
    EXPECT_EQ(Ui().Progress(), 0);
}

}  // namespace
}  // namespace orvel::testing
