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
        ASSERT_EQ(w_->cmbArea->currentIndex(), index);
    }
    TFrmMain* w_ = nullptr;
};

TEST_F(SelectionPanelTest, StartsWithThePrefectures) {
    EXPECT_EQ(w_->cmbArea->count(), 48);
    EXPECT_EQ(w_->cmbArea->itemText(0), QStringLiteral("（全都道府県）"));
    EXPECT_EQ(w_->cmbArea->itemText(13), QStringLiteral("東京都"));
    EXPECT_EQ(w_->cmbArea->itemText(47), QStringLiteral("沖縄県"));
    ASSERT_EQ(w_->clstArea->count(), 47);
    EXPECT_EQ(w_->clstArea->item(46)->text(), QStringLiteral("沖縄県"));
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('0')));
    EXPECT_TRUE(w_->rdSel1->isChecked());
    EXPECT_FALSE(w_->chkArea->isChecked());
    EXPECT_FALSE(w_->btnCancel->isEnabled());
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
    w_->chkArea->click();
    ASSERT_EQ(CheckString(), QString(47, QLatin1Char('1')));

    PickArea(13);
    ASSERT_EQ(w_->clstArea->count(), 62);
    EXPECT_EQ(w_->clstArea->item(0)->text(), QStringLiteral("千代田区"));
    EXPECT_EQ(CheckString(), QString(62, QLatin1Char('0')));
    EXPECT_FALSE(w_->chkArea->isChecked());
    EXPECT_EQ(w_->clstArea->currentRow(), 0);
    EXPECT_EQ(w_->focusWidget(), w_->clstArea);
}

TEST_F(SelectionPanelTest, PickingAllPrefecturesAgainListsThemFromTheDatabase) {
    PickArea(13);
    w_->clstArea->item(3)->setCheckState(Qt::Checked);
    w_->cmbArea->setCurrentIndex(1);
    QTest::keyClick(w_->cmbArea, Qt::Key_Up);
    ASSERT_EQ(w_->cmbArea->currentIndex(), 0);
    QStringList rows;
    for (int i = 0; i < w_->clstArea->count(); ++i) rows.append(w_->clstArea->item(i)->text());
    EXPECT_EQ(rows, PrefectureList());
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('0')));
}

TEST_F(SelectionPanelTest, ChoosingAnEntryFromCodeDoesNotRefill) {
    w_->clstArea->item(0)->setCheckState(Qt::Checked);
    w_->cmbArea->setCurrentIndex(13);
    EXPECT_EQ(w_->clstArea->count(), 47);
    EXPECT_EQ(CheckedRows(), QStringList{QStringLiteral("北海道")});
}

TEST_F(SelectionPanelTest, SelectAllFollowsTheRows) {
    w_->chkArea->click();
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('1')));
    EXPECT_EQ(w_->focusWidget(), w_->clstArea);

    // Unticking one row clears "全指定" and leaves the other rows ticked.
    w_->clstArea->item(5)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w_->chkArea->isChecked());
    EXPECT_EQ(CheckString().count(QLatin1Char('1')), 46);
    EXPECT_EQ(w_->clstArea->item(5)->checkState(), Qt::Unchecked);

    // Ticking the last unticked row ticks "全指定" without touching any row.
    w_->clstArea->item(5)->setCheckState(Qt::Checked);
    EXPECT_TRUE(w_->chkArea->isChecked());
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('1')));

    w_->chkArea->click();
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('0')));
}

TEST_F(SelectionPanelTest, SelectAllStaysWhileSomeRowIsUnticked) {
    for (int i = 0; i < 46; ++i) w_->clstArea->item(i)->setCheckState(Qt::Checked);
    EXPECT_FALSE(w_->chkArea->isChecked());
    w_->clstArea->item(46)->setCheckState(Qt::Checked);
    EXPECT_TRUE(w_->chkArea->isChecked());
}

TEST_F(SelectionPanelTest, ClearAnsweredNoChangesNothing) {
    w_->rdSel2->setChecked(true);
    PickArea(13);
    w_->clstArea->item(2)->setCheckState(Qt::Checked);
    w_->SetStatus(QStringLiteral("途中"));
    dialogs_.AnswerNo();
    w_->btnClear->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].text,
              QStringLiteral("設定した条件を初期化します。\nよろしいですか？"));
    EXPECT_EQ(dialogs_.shown[0].title, QStringLiteral("変更確認"));
    EXPECT_TRUE(w_->rdSel2->isChecked());
    EXPECT_EQ(w_->cmbArea->currentIndex(), 13);
    EXPECT_EQ(CheckedRows().size(), 1);
    EXPECT_EQ(w_->lblStatus->text(), QStringLiteral("途中"));
}

TEST_F(SelectionPanelTest, ClearAnsweredYesResetsEverything) {
    w_->rdSel2->setChecked(true);
    PickArea(13);
    w_->chkArea->click();
    w_->SetStatus(QStringLiteral("途中"));
    dialogs_.AnswerYes();
    w_->btnClear->click();
    EXPECT_TRUE(w_->rdSel1->isChecked());
    EXPECT_EQ(w_->cmbArea->currentIndex(), 0);
    ASSERT_EQ(w_->clstArea->count(), 47);
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('0')));
    EXPECT_FALSE(w_->chkArea->isChecked());
    EXPECT_EQ(w_->clstArea->currentRow(), 0);
    EXPECT_TRUE(w_->lblStatus->text().isEmpty());
}

TEST_F(SelectionPanelTest, ClearInPrefectureModeUnticksTheRows) {
    w_->clstArea->item(7)->setCheckState(Qt::Checked);
    w_->clstArea->setCurrentRow(7);
    dialogs_.AnswerYes();
    w_->btnClear->click();
    EXPECT_EQ(CheckString(), QString(47, QLatin1Char('0')));
    EXPECT_EQ(w_->clstArea->currentRow(), 0);
}

TEST_F(SelectionPanelTest, SelectionHoldsTheCodesOfTheTickedRows) {
    PickArea(13);
    w_->clstArea->item(1)->setCheckState(Qt::Checked);
    w_->clstArea->item(22)->setCheckState(Qt::Checked);
    AreaSelection s = w_->TakeSelection();
    EXPECT_EQ(s.prefecture, 13);
    EXPECT_EQ(s.prefectureName, QStringLiteral("東京都"));
    EXPECT_EQ(s.areas, (QList<AreaSelection::Area>{
                           {QStringLiteral("13102"), w_->clstArea->item(1)->text()},
                           {QStringLiteral("13123"), w_->clstArea->item(22)->text()}}));

    PickArea(0);
    w_->clstArea->item(46)->setCheckState(Qt::Checked);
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
