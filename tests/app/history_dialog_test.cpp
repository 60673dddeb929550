/*
 * Checks the run history dialog against a register that the fixture fills in a temporary folder.
 * Record writes a list of RunSpec into agencies.db, and Open then builds the dialog on that same
 * path, so Record has to come first in a test that expects rows. Opening a file goes through a
 * stub that notes the path in opened_ and keeps the failure callback in failed_, while message
 * boxes land in dialogs_. The tests read the table, the buttons and the chart back through the
 * dialog's accessors.
 */
#include "app/window/history_dialog.h"

#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QChart>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>

#include "app/scripted_dialogs.h"
#include "common/qstring_printer.h"
#include "register/agency_register.h"
#include "register/change_report.h"
#include "register/register_fixture.h"
#include "run/gap_report.h"
#include "workbook/workbook.h"

namespace orvel::testing {
namespace {

// One run as the register keeps it: its municipality crawls (records, gaps) and its ending.
struct RunSpec {
    Site site;
    QString areas;
    // A bare file name; Record turns it into a full path inside the temporary folder, where Touch
    // can later create the file.
    QString output;
    QList<QList<AgencyRecord>> crawls;  // one a municipality, 13101, 13102, …
    int gaps = 0;                       // in the last crawl
    QString outcome;                    // empty: never finished
    int firstCode = 13101;              // of the first municipality; the next ones follow
};

class HistoryDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // Plays the runs into the register in list order, so the last RunSpec becomes the newest run.
    // The register is a local and is closed before a test opens the dialog on the same file.
    void Record(const QList<RunSpec>& runs) {
        AgencyRegister reg;
        ASSERT_TRUE(reg.Open(Path(QStringLiteral("agencies.db"))));
        for (const RunSpec& run : runs) {
            ASSERT_TRUE(
                reg.BeginRun({run.site, run.areas, int(run.crawls.size()), Path(run.output)}));
            for (int i = 0; i < run.crawls.size(); ++i) {
                TargetCrawl crawl;
                crawl.index = i;
                // Codes count up from firstCode: with the default, two crawls become 13101 and
                // 13102. Runs that share a code are compared with each other, and runs with
                // different codes are not.
                crawl.municipality = QString::number(run.firstCode + i);
                crawl.area = QStringLiteral("東京都 - 区%1").arg(i);
                // Only the last crawl carries the gaps. With two crawls and gaps = 1, the first
                // gets 0 and is complete, the second gets 1 and is incomplete.
                crawl.gaps = i + 1 == run.crawls.size() ? run.gaps : 0;
                crawl.complete = crawl.gaps == 0;
                crawl.records = run.crawls.at(i);
                const Result<CrawlComparison> recorded = reg.RecordTarget(crawl);
                ASSERT_TRUE(recorded) << recorded.ErrorText().toStdString();
            }
            // Skipping FinishRun leaves the run open in the register, the state of a run that was
            // cut off.
            if (!run.outcome.isEmpty()) {
                ASSERT_TRUE(reg.FinishRun(run.outcome));
            }
        }
    }

    std::unique_ptr<HistoryDialog> Open() {
        HistoryDialog::Options options;
        options.registerPath = Path(QStringLiteral("agencies.db"));
        options.referenceDb = QStringLiteral(ORVEL_BIN_DIR "/db/orv_data.db");
        options.dialogs = &dialogs_;
        // Nothing is launched: the path is noted and the callback is kept, so a test can call it
        // later to act out a failed opening. Each call replaces the callback of the one before.
        options.openFile = [this](const QString& path, std::function<void()> failed) {
            opened_ << path;
            failed_ = std::move(failed);
        };
        return std::make_unique<HistoryDialog>(options);
    }

    static void Touch(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x\n");
    }

    // Finds a series by its legend name. A name that isn't there gives an empty list, which
    // differs from the expected points and so fails the comparison. The cast is unchecked and
    // relies on the named series being a line series.
    static QList<QPointF> Points(QChart* chart, const QString& name) {
        for (QAbstractSeries* series : chart->series())
            if (series->name() == name) return static_cast<QLineSeries*>(series)->points();
        return {};
    }

    // Declared first and so destroyed last, after the members that may still refer to paths in it.
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;
    QStringList opened_;
    std::function<void()> failed_;
};

TEST_F(HistoryDialogTest, ListsTheRunsNewestFirstInTheUsersWords) {
    const AgencyRecord a = Agency(QStringLiteral("1"), QStringLiteral("甲不動産"));
    const AgencyRecord b = Agency(QStringLiteral("2"), QStringLiteral("乙不動産"));
    const AgencyRecord c = Agency(QStringLiteral("3"), QStringLiteral("丙不動産"));
    const AgencyRecord d = Agency(QStringLiteral("4"), QStringLiteral("丁不動産"));
    // The Site::One runs share 13101 and so have something to compare with. The Site::Two runs
    // start at 1101, 1202 and 1303, so none of them repeats a municipality and their change
    // columns stay at "-".
    Record({
        {Site::One,
         QStringLiteral("東京都: 千代田区"),
         QStringLiteral("1.csv"),
         {{a, b}},
         0,
         QStringLiteral("完了")},
        {Site::One,
         QStringLiteral("東京都: 千代田区"),
         QStringLiteral("2.csv"),
         {{a, c, d}},
         0,
         QStringLiteral("完了")},
        {Site::One,
         QStringLiteral("東京都: 千代田区、中央区、港区、新宿区"),
         QStringLiteral("3.csv"),
         {{a}, {b}},
         1,
         QStringLiteral("完了")},
        {Site::Two,
         QStringLiteral("北海道、青森県、岩手県、宮城県、秋田県"),
         QStringLiteral("4.csv"),
         {{a}},
         0,
         QStringLiteral("接続できず"),
         1101},
        {Site::Two,
         QStringLiteral("北海道、青森県"),
         QStringLiteral("5.csv"),
         {{a, b}},
         0,
         QStringLiteral("キャンセル"),
         1202},
        {Site::Two, QStringLiteral("北海道"), QStringLiteral("6.csv"), {{c}}, 0, {}, 1303},
    });
    const std::unique_ptr<HistoryDialog> dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("取得履歴"));
    // The dialog is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the label would appear if the dialog did.
    EXPECT_FALSE(dialog->Message()->isVisibleTo(dialog.get()));
    QTableWidget* table = dialog->Table();
    // The reverse of the recording order. Run 2 turns {a, b} into {a, c, d}: 2 new, 1 ended. Run 3
    // finds only a in 13101, so c and d count as 2 ended, while 13102 has no earlier crawl to
    // compare with. Long area lists shrink to a count, and a finished run with a gap reads 一部未取得
    // instead of 完了.
    const QStringList want[] = {
        // site, areas, records, gaps, 新規, 変更, 掲載終了, outcome
        {"ウサギマーク", "北海道", "1", "0", "-", "-", "-", "中断"},
        {"ウサギマーク", "北海道、青森県", "2", "0", "-", "-", "-", "中断"},
        {"ウサギマーク", "5都道府県", "1", "0", "-", "-", "-", "失敗"},
        {"オルベル", "東京都 (4市区町村)", "2", "1", "0", "0", "2", "一部未取得"},
        {"オルベル", "東京都: 千代田区", "3", "0", "2", "0", "1", "完了"},
        {"オルベル", "東京都: 千代田区", "2", "0", "-", "-", "-", "完了"},
    };
    ASSERT_EQ(table->rowCount(), int(std::size(want)));
    for (int row = 0; row < table->rowCount(); ++row) {
        SCOPED_TRACE(row);
        QStringList got;
        // The loop needs the columns from kSite to kOutcome to be consecutive and in the order of
        // the eight expected texts. The start time comes from the clock, so only its shape is
        // checked below.
        for (int column = HistoryDialog::kSite; column <= HistoryDialog::kOutcome; ++column)
            got << table->item(row, column)->text();
        EXPECT_EQ(got, want[row]);
        EXPECT_TRUE(
            table->item(row, HistoryDialog::kStarted)
                ->text()
                .contains(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d$)"))));
    }
    // The whole list and the register's own word, on hovering.
    EXPECT_EQ(table->item(3, HistoryDialog::kAreas)->toolTip(),
              QStringLiteral("東京都: 千代田区、中央区、港区、新宿区"));
    EXPECT_EQ(table->item(1, HistoryDialog::kOutcome)->toolTip(), QStringLiteral("キャンセル"));
}

// The files of the selected run: a button for each that exists, the path to the opener, and a
// box when nothing opened it. The chart follows the selected run's site, oldest first.
TEST_F(HistoryDialogTest, OpensTheSelectedRunsFilesAndChartsItsSite) {
    const AgencyRecord a = Agency(QStringLiteral("1"), QStringLiteral("甲不動産"));
    const AgencyRecord b = Agency(QStringLiteral("2"), QStringLiteral("乙不動産"));
    const AgencyRecord c = Agency(QStringLiteral("3"), QStringLiteral("丙不動産"));
    // The Site::Two run sits between the two others, so a chart that mixed the sites would show
    // three points instead of two.
    Record({
        {Site::One,
         QStringLiteral("東京都: 千代田区"),
         QStringLiteral("a.csv"),
         {{a, b}},
         0,
         QStringLiteral("完了")},
        {Site::Two,
         QStringLiteral("北海道"),
         QStringLiteral("b.csv"),
         {{a}},
         0,
         QStringLiteral("完了")},
        {Site::One,
         QStringLiteral("東京都: 千代田区"),
         QStringLiteral("c.csv"),
         {{a, c}},
         0,
         QStringLiteral("完了")},
    });
    const QString csv = Path(QStringLiteral("c.csv"));
    // Only the newest run gets files, and no gap report among them, so exactly that button has to
    // stay disabled.
    Touch(csv);
    Touch(WorkbookPathFor(csv));
    Touch(ChangeReport::PathFor(csv));
    const std::unique_ptr<HistoryDialog> dialog = Open();
    dialog->show();
    ASSERT_EQ(dialog->Table()->rowCount(), 3);
    // The newest is selected at first.
    EXPECT_TRUE(dialog->OpenCsv()->isEnabled());
    EXPECT_TRUE(dialog->OpenWorkbook()->isEnabled());
    EXPECT_FALSE(dialog->OpenGapReport()->isEnabled());
    EXPECT_TRUE(dialog->OpenChangeReport()->isEnabled());
    EXPECT_TRUE(dialog->ShowFolder()->isEnabled());
    dialog->OpenCsv()->click();
    dialog->OpenWorkbook()->click();
    dialog->OpenChangeReport()->click();
    dialog->ShowFolder()->click();
    EXPECT_EQ(opened_,
              (QStringList{csv, WorkbookPathFor(csv), ChangeReport::PathFor(csv), dir_.path()}));
    // The callback kept is the one from the last click, ShowFolder, which is why the box has to
    // name the folder. The three earlier callbacks were replaced without being called, so a single
    // box is expected.
    ASSERT_TRUE(failed_);
    failed_();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_TRUE(dialogs_.shown[0].text.contains(dir_.path()));

    QChart* chart = dialog->Chart();
    EXPECT_TRUE(chart->title().contains(QStringLiteral("オルベル")));
    // The x values number the runs of this site alone: a.csv is 0 and c.csv is 1. The first run
    // has nothing to compare with and is drawn as 0 new and 0 ended; the second swaps b for c,
    // giving 1 and 1.
    EXPECT_EQ(Points(chart, QStringLiteral("件数")), (QList<QPointF>{{0, 2}, {1, 2}}));
    EXPECT_EQ(Points(chart, QStringLiteral("新規")), (QList<QPointF>{{0, 0}, {1, 1}}));
    EXPECT_EQ(Points(chart, QStringLiteral("掲載終了")), (QList<QPointF>{{0, 0}, {1, 1}}));

    // A run whose files are gone: nothing to open.
    dialog->Table()->selectRow(1);
    // Row 1 is b.csv, for which no file was ever created.
    for (QPushButton* button : {dialog->OpenCsv(), dialog->OpenWorkbook(), dialog->OpenGapReport(),
                                dialog->OpenChangeReport()})
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    // Read through the pointer taken before the selection changed, so the dialog has to update its
    // chart in place and not replace it.
    EXPECT_TRUE(chart->title().contains(QStringLiteral("ウサギマーク")));
    EXPECT_EQ(Points(chart, QStringLiteral("件数")), (QList<QPointF>{{0, 1}}));
}

// No register yet: it says so, and looking makes none.
TEST_F(HistoryDialogTest, WithoutARegisterSaysSoAndMakesNone) {
    const std::unique_ptr<HistoryDialog> dialog = Open();
    EXPECT_TRUE(dialog->Message()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->Message()->text().contains(QStringLiteral("まだありません")));
    EXPECT_EQ(dialog->Table()->rowCount(), 0);
    EXPECT_FALSE(dialog->OpenCsv()->isEnabled());
    EXPECT_FALSE(dialog->ShowFolder()->isEnabled());
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("agencies.db"))));

    // The file now exists but holds only the two bytes that Touch writes, so the dialog has to
    // tell an unreadable register from an absent one.
    Touch(Path(QStringLiteral("agencies.db")));
    const std::unique_ptr<HistoryDialog> notOne = Open();
    EXPECT_TRUE(notOne->Message()->text().contains(QStringLiteral("読めません")))
        << notOne->Message()->text().toStdString();
}

}  // namespace
}  // namespace orvel::testing
