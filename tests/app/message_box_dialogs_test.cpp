// The real boxes and save dialog: a timer inspects the modal one that is up and answers it.
#include "app/window/message_box_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace orvel {
namespace {

// Runs `inspect` on the modal widget as soon as it is shown.
void WhenModalShows(std::function<void(QWidget*)> inspect) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        inspect(modal);
    });
    timer->start();
}

TEST(MessageBoxDialogsTest, InformationBoxIsTopmostWithOk) {
    QWidget parent;
    MessageBoxDialogs dialogs(&parent);
    bool seen = false;
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("検索終了"));
        EXPECT_EQ(box->text(), QStringLiteral("該当する情報は見つかりませんでした。"));
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.ShowInfo(QStringLiteral("該当する情報は見つかりませんでした。"),
                     QStringLiteral("検索終了"));
    EXPECT_TRUE(seen);
}

struct QuestionCase {
    const char* name;
    bool defaultNo;
    QMessageBox::StandardButton press;
    bool answer;
};

class QuestionBoxTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionBoxTest, AsksYesOrNo) {
    const QuestionCase& c = GetParam();
    MessageBoxDialogs dialogs;
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box->defaultButton(),
                  box->button(c.defaultNo ? QMessageBox::No : QMessageBox::Yes));
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->button(c.press)->click();
    });
    EXPECT_EQ(dialogs.AskYesNo(QStringLiteral("取得処理を終了します。\nよろしいですか？"),
                               QStringLiteral("終了確認"), c.defaultNo),
              c.answer);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuestionBoxTest,
                         ::testing::Values(QuestionCase{"Yes", false, QMessageBox::Yes, true},
                                           QuestionCase{"No", false, QMessageBox::No, false},
                                           QuestionCase{"NoIsDefault", true, QMessageBox::Yes,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxDialogsTest, SaveDialogProposesTheNameWithTheCsvFilter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MessageBoxDialogs dialogs;
    WhenModalShows([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("取得情報の保存先を指定してください"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("CSVファイル (*.csv)")});
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        static_cast<QDialog*>(dialog)->accept();  // as the save button does
    });
    const std::optional<QString> chosen =
        dialogs.AskSaveFile(dir.filePath(QStringLiteral("東京都_オルベル事業所一覧.csv")));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir.filePath(QStringLiteral("東京都_オルベル事業所一覧.csv")));

    WhenModalShows([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(dialogs.AskSaveFile(QStringLiteral("a.csv")).has_value());
}

}  // namespace
}  // namespace orvel
