#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "app/window/prefecture_list.h"
#include "app/window_fixture.h"

namespace orvel::testing {
namespace {

class SelectionPanelTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        w_ = Open();
        ASSERT_TRUE(dialogs_.shown.empty());
    }
    // What a user does: pick an entry of the combo box with the keyboard.
    void PickArea(int index) {
        w_->cmbArea->setCurrentIndex(index - 1);
        QTest::keyClick(w_->cmbArea, Qt::Key_Down);
        ASSERT_EQ(Ui().Prefecture(), index);
    }
    TFrmMain* w_ = nullptr;
};

TEST_F(SelectionPanelTest, StartsWithThePrefectures) {
    EXPECT_EQ(w_->cmbArea->count(), 48);
    EXPECT_EQ(w_->cmbArea->itemText(0), QStringLiteral("（全都道府県）"));
    EXPECT_EQ(w_->cmbArea->itemText(13), QStringLiteral("東京都"));
    EXPECT_EQ(w_->cmbArea->itemText(47), QStringLiteral("沖縄県"));
    ASSERT_EQ(Ui().RowCount(), 47);
    EXPECT_EQ(Ui().RowText(46), QStringLiteral("沖縄県"));
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('0')));
    EXPECT_EQ(Ui().ChosenSite(), Site::One);
    EXPECT_FALSE(Ui().AllTicked());
    EXPECT_FALSE(Ui().CanCancel());
}

// The drop-down opens as a list of 30 entries, not as a menu of as many as the screen holds.
TEST_F(SelectionPanelTest, DropDownShowsThirtyEntries) {
    w_->cmbArea->showPopup();
    const QAbstractItemView* view = w_->cmbArea->view();
    ASSERT_TRUE(view->isVisible());
    const QRect shown = view->viewport()->rect();
    int visible = 0;
    for (int row = 0; row < w_->cmbArea->count(); ++row)
        if (shown.contains(view->visualRect(view->model()->index(row, 0)))) ++visible;
    w_->cmbArea->hidePopup();
    EXPECT_EQ(visible, 30);
}

TEST_F(SelectionPanelTest, PickingAPrefectureListsItsMunicipalitiesUnchecked) {
    Ui().ClickAll();
    ASSERT_EQ(Ui().TickString(), QString(47, QLatin1Char('1')));

    PickArea(13);
    ASSERT_EQ(Ui().RowCount(), 62);
    EXPECT_EQ(Ui().RowText(0), QStringLiteral("千代田区"));
    EXPECT_EQ(Ui().TickString(), QString(62, QLatin1Char('0')));
    EXPECT_FALSE(Ui().AllTicked());
    EXPECT_EQ(Ui().CurrentRow(), 0);
    EXPECT_EQ(w_->focusWidget(), w_->clstArea);
}

TEST_F(SelectionPanelTest, PickingAllPrefecturesAgainListsThemFromTheDatabase) {
    PickArea(13);
    Ui().Tick(3);
    w_->cmbArea->setCurrentIndex(1);
    QTest::keyClick(w_->cmbArea, Qt::Key_Up);
    ASSERT_EQ(Ui().Prefecture(), 0);
    QStringList rows;
    for (int i = 0; i < Ui().RowCount(); ++i) rows.append(Ui().RowText(i));
    EXPECT_EQ(rows, PrefectureList());
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('0')));
}

TEST_F(SelectionPanelTest, ChoosingAnEntryFromCodeDoesNotRefill) {
    Ui().Tick(0);
    w_->cmbArea->setCurrentIndex(13);
    EXPECT_EQ(Ui().RowCount(), 47);
    EXPECT_EQ(Ui().TickedRows(), QStringList{QStringLiteral("北海道")});
}

TEST_F(SelectionPanelTest, SelectAllFollowsTheRows) {
    Ui().ClickAll();
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('1')));
    EXPECT_EQ(w_->focusWidget(), w_->clstArea);

    // Unticking one row clears "全指定" and leaves the other rows ticked.
    Ui().Tick(5, false);
    EXPECT_FALSE(Ui().AllTicked());
    EXPECT_EQ(Ui().TickString().count(QLatin1Char('1')), 46);
    EXPECT_EQ(w_->clstArea->item(5)->checkState(), Qt::Unchecked);

    // Ticking the last unticked row ticks "全指定" without touching any row.
    Ui().Tick(5);
    EXPECT_TRUE(Ui().AllTicked());
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('1')));

    Ui().ClickAll();
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('0')));
}

TEST_F(SelectionPanelTest, SelectAllStaysWhileSomeRowIsUnticked) {
    for (int i = 0; i < 46; ++i) Ui().Tick(i);
    EXPECT_FALSE(Ui().AllTicked());
    Ui().Tick(46);
    EXPECT_TRUE(Ui().AllTicked());
}

TEST_F(SelectionPanelTest, ClearAnsweredNoChangesNothing) {
    Ui().ChooseSite(Site::Two);
    PickArea(13);
    Ui().Tick(2);
    w_->SetStatus(QStringLiteral("途中"));
    dialogs_.AnswerNo();
    Ui().Clear();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text,
              QStringLiteral("設定した条件を初期化します。\nよろしいですか？"));
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("変更確認"));
    EXPECT_EQ(Ui().ChosenSite(), Site::Two);
    EXPECT_EQ(Ui().Prefecture(), 13);
    EXPECT_EQ(Ui().TickedRows().size(), 1);
    EXPECT_EQ(Ui().Status(), QStringLiteral("途中"));
}

TEST_F(SelectionPanelTest, ClearAnsweredYesResetsEverything) {
    Ui().ChooseSite(Site::Two);
    PickArea(13);
    Ui().ClickAll();
    w_->SetStatus(QStringLiteral("途中"));
    dialogs_.AnswerYes();
    Ui().Clear();
    EXPECT_EQ(Ui().ChosenSite(), Site::One);
    EXPECT_EQ(Ui().Prefecture(), 0);
    ASSERT_EQ(Ui().RowCount(), 47);
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('0')));
    EXPECT_FALSE(Ui().AllTicked());
    EXPECT_EQ(Ui().CurrentRow(), 0);
    EXPECT_TRUE(Ui().Status().isEmpty());
}

TEST_F(SelectionPanelTest, ClearInPrefectureModeUnticksTheRows) {
    Ui().Tick(7);
    w_->clstArea->setCurrentRow(7);
    dialogs_.AnswerYes();
    Ui().Clear();
    EXPECT_EQ(Ui().TickString(), QString(47, QLatin1Char('0')));
    EXPECT_EQ(Ui().CurrentRow(), 0);
}

TEST_F(SelectionPanelTest, SelectionHoldsTheCodesOfTheTickedRows) {
    PickArea(13);
    Ui().Tick(1);
    Ui().Tick(22);
    AreaSelection s = w_->TakeSelection();
    EXPECT_EQ(s.prefecture, 13);
    EXPECT_EQ(s.prefectureName, QStringLiteral("東京都"));
    EXPECT_EQ(s.areas, (QList<AreaSelection::Area>{{QStringLiteral("13102"), Ui().RowText(1)},
                                                   {QStringLiteral("13123"), Ui().RowText(22)}}));

    PickArea(0);
    Ui().Tick(46);
    s = w_->TakeSelection();
    EXPECT_TRUE(s.PrefectureMode());
    EXPECT_EQ(s.areas,
              (QList<AreaSelection::Area>{{QStringLiteral("47"), QStringLiteral("沖縄県")}}));
}

TEST_F(SelectionPanelTest, StatusKeepsItsRightEdge) {
    for (const QString& text : {QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"),
                                QStringLiteral("1/3"), QString()}) {
        w_->SetStatus(text);
        EXPECT_EQ(w_->lblStatus->geometry().right() + 1, 382) << text.toStdString();
        EXPECT_EQ(w_->lblStatus->y(), 278);
    }
}

}  // namespace
}  // namespace orvel::testing
