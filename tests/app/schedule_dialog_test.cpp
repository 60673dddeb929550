// The schedule dialog on the offscreen platform: adding one of the window's selection, the
// list with its next and last runs, removing. Real files in folders of the test's own; no user
// manager is reachable.
#include "app/window/schedule_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

#include "app/scripted_dialogs.h"
#include "support/scoped_env.h"

namespace orvel {
namespace {

// Each test gets its own schedule store and unit folder below one temporary directory. Dialogs are
// built from Options(), and the tests then read store_ and units_ directly to see what a dialog
// wrote.
class ScheduleDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // XDG_RUNTIME_DIR points to this folder, so it is made before a test body runs. It stays
        // empty, which is how a user manager is kept out of reach.
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("run")));
    }

    ScheduleDialogOptions Options(AreaSelection selection) {
        ScheduleDialogOptions o;
        // Site, encoding and workbook are given distinct values so that the test can find them
        // again in the saved schedule.
        o.site = Site::Two;
        o.selection = std::move(selection);
        o.encoding = OutputEncoding::Utf8;
        o.workbook = true;
        o.program = QStringLiteral("/opt/orvel/bin/orvel");
        o.book = ScheduleBook(store_, units_);
        o.dialogs = &dialogs_;
        // Stands in for the folder chooser and returns the same folder whatever the current one
        // is.
        o.chooseFolder = [this](const QString&) { return dir_.filePath("out"); };
        return o;
    }

    // Municipalities within one prefecture: prefecture and its name are set, and the areas are its
    // cities. A selection of whole prefectures leaves both unset and lists the prefectures as
    // areas.
    static AreaSelection Cities() {
        AreaSelection s;
        s.prefecture = 13;
        s.prefectureName = QStringLiteral("東京都");
        s.areas = {{QStringLiteral("13101"), QStringLiteral("千代田区")},
                   {QStringLiteral("13102"), QStringLiteral("中央区")}};
        return s;
    }

    QStringList Row(const QTableWidget* list, int row) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c) cells << list->item(row, c)->text();
        return cells;
    }

    // Must stay the first member: the initialisers below build their paths from it, and members
    // are initialised in the order of declaration.
    QTemporaryDir dir_;
    // No user manager and no bus: the files alone.
    testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.filePath("run").toUtf8()};
    // Names a socket that nobody creates, so a connection to the bus finds nothing there.
    testing::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS",
                            "unix:path=" + dir_.filePath("run/none").toUtf8()};
    ScheduleStore store_{dir_.filePath("schedules")};
    UserUnits units_{dir_.filePath("units")};
    testing::ScriptedDialogs dialogs_;
};

TEST_F(ScheduleDialogTest, AddsTheWindowsSelectionListsItAndRemovesIt) {
    // One there already, with a run behind it.
    Schedule earlier;
    // Added through the book, as the dialog's own schedules are, and then given a saved state, so
    // that the last run and its result have something to show.
    earlier.name = QStringLiteral("osaka");
    earlier.prefectures = {QStringLiteral("大阪府")};
    earlier.outDir = QStringLiteral("/srv/leads");
    ASSERT_TRUE(ScheduleBook(store_, units_).Add(earlier, QStringLiteral("/usr/bin/orvel")));
    ASSERT_TRUE(store_.SaveState(earlier.name, {QDateTime(QDate(2026, 12, 14), QTime(7, 2)),
                                                QStringLiteral("新規 2件・変更 0件・掲載終了 1件"),
                                                {}}));

    ScheduleDialog dialog(Options(Cities()));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("定期取得"));
    EXPECT_EQ(dialog.SelectionLabel()->text(),
              QStringLiteral("サイト 2・東京都: 千代田区・中央区"));
    ASSERT_EQ(dialog.List()->rowCount(), 1);
    const QStringList first = Row(dialog.List(), 0);
    EXPECT_EQ(first[ScheduleDialog::kName], QStringLiteral("osaka"));
    // Computed and not written out, because the next run depends on the day the test is run.
    EXPECT_EQ(first[ScheduleDialog::kNext], earlier.NextRunAfter(QDateTime::currentDateTime())
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_EQ(first[ScheduleDialog::kLast], QStringLiteral("2026-12-14 07:02"));
    EXPECT_EQ(first[ScheduleDialog::kResult], QStringLiteral("新規 2件・変更 0件・掲載終了 1件"));
    EXPECT_FALSE(dialog.RemoveButton()->isEnabled());  // nothing chosen

    // A name the units cannot take: refused, nothing written.
    dialog.NameEdit()->setText(QStringLiteral("東京"));
    dialog.AddButton()->click();
    // The record of boxes only grows over the test: the refusal is entry 0, and the confirmation
    // further down is entry 1.
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, testing::ScriptedDialogs::Kind::Warning);
    EXPECT_TRUE(dialogs_.shown[0].text.contains(QStringLiteral("英字・数字・-・_")));
    EXPECT_EQ(dialog.List()->rowCount(), 1);

    dialog.NameEdit()->setText(QStringLiteral("tokyo"));
    // Entry 1 is the monthly schedule, as the 毎月15日 in the confirmation shows. The day stops at
    // 28, the last day that every month has.
    dialog.EveryBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog.DayBox()->maximum(), 28);
    dialog.DayBox()->setValue(15);
    dialog.TimeEdit()->setTime(QTime(6, 30));
    // The chooser's folder.
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("参照"))) b->click();
    EXPECT_EQ(dialog.FolderEdit()->text(), dir_.filePath("out"));
    dialog.AddButton()->click();
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].kind, testing::ScriptedDialogs::Kind::Info);
    EXPECT_TRUE(dialogs_.shown[1].text.startsWith(
        QStringLiteral("定期取得「tokyo」を追加しました: 毎月15日 06:30\n")))
        << dialogs_.shown[1].text.toStdString();
    // The missing user manager does not stop the adding: the schedule is kept and the confirmation
    // carries the notice.
    EXPECT_TRUE(dialogs_.shown[1].text.contains(NoUserManagerText()));
    EXPECT_TRUE(dialog.NameEdit()->text().isEmpty());

    // Written as the command line writes it, with the window's options.
    const Result<Schedule> kept = store_.Load(QStringLiteral("tokyo"));
    ASSERT_TRUE(kept) << kept.ErrorText().toStdString();
    EXPECT_EQ(kept->site, Site::Two);
    EXPECT_EQ(kept->prefecture, QStringLiteral("東京都"));
    EXPECT_EQ(kept->cities, (QStringList{"千代田区", "中央区"}));
    EXPECT_EQ(kept->encoding, OutputEncoding::Utf8);
    EXPECT_TRUE(kept->xlsx);
    EXPECT_EQ(kept->outDir, dir_.filePath("out"));
    // The link itself is checked, since with no manager to ask, the files are the only sign that
    // the timer was enabled.
    EXPECT_TRUE(QFileInfo(units_.WantsLinkPath(QStringLiteral("tokyo"))).isSymLink());

    ASSERT_EQ(dialog.List()->rowCount(), 2);
    const QStringList added = Row(dialog.List(), 1);
    // The first four cells are name, site, areas and time. The next run is matched by its ending
    // alone, as its year and month depend on today; the last run is a dash because there has been
    // none.
    EXPECT_EQ(added.mid(0, 4),
              (QStringList{"tokyo", "2", "東京都: 千代田区・中央区", "毎月15日 06:30"}));
    EXPECT_TRUE(added[ScheduleDialog::kNext].endsWith(QStringLiteral("-15 06:30")));
    EXPECT_EQ(added[ScheduleDialog::kLast], QStringLiteral("—"));

    // Removing asks first; No keeps it.
    dialog.List()->selectRow(0);
    EXPECT_TRUE(dialog.RemoveButton()->isEnabled());
    // Answers have to be queued before the click, because the question is asked and answered while
    // click() is still running.
    dialogs_.AnswerNo();
    dialog.RemoveButton()->click();
    EXPECT_EQ(dialog.List()->rowCount(), 2);
    // Selected afresh, so the second attempt doesn't depend on the selection outlasting the first.
    dialog.List()->selectRow(0);
    dialogs_.AnswerYes();
    dialog.RemoveButton()->click();
    ASSERT_EQ(dialog.List()->rowCount(), 1);
    EXPECT_EQ(dialog.List()->item(0, ScheduleDialog::kName)->text(), QStringLiteral("tokyo"));
    // Both halves have to go, the stored schedule and its timer unit.
    EXPECT_FALSE(store_.Exists(QStringLiteral("osaka")));
    EXPECT_FALSE(QFileInfo::exists(units_.TimerPath(QStringLiteral("osaka"))));
    // Two answers were queued, so an empty queue shows that the question was asked both times.
    EXPECT_FALSE(dialogs_.Unanswered());
}

TEST_F(ScheduleDialogTest, WithoutASelectionNothingCanBeAdded) {
    AreaSelection prefectures;
    ScheduleDialog none(Options(prefectures));
    EXPECT_FALSE(none.AddButton()->isEnabled());
    EXPECT_EQ(none.SelectionLabel()->text(), QStringLiteral("（地域が選ばれていません）"));

    // With no prefecture set, the areas are themselves prefectures: they go into the schedule's
    // prefectures list, and its single prefecture stays empty.
    prefectures.areas = {{QStringLiteral("13"), QStringLiteral("東京都")},
                         {QStringLiteral("14"), QStringLiteral("神奈川県")}};
    ScheduleDialog two(Options(prefectures));
    EXPECT_TRUE(two.AddButton()->isEnabled());
    EXPECT_EQ(two.FormSchedule().prefectures, (QStringList{"東京都", "神奈川県"}));
    EXPECT_TRUE(two.FormSchedule().prefecture.isEmpty());
    EXPECT_EQ(two.SelectionLabel()->text(), QStringLiteral("サイト 2・東京都・神奈川県"));
}

}  // namespace
}  // namespace orvel
