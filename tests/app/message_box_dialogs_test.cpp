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

#include "app/window/qt_translations.h"

namespace orvel {
namespace {

// Runs `inspect` on the modal widget as soon as it is shown.
void WhenModalShows(std::function<void(QWidget*)> inspect) {
    // The timer is on the heap because it must outlive this call. The box or dialog opened next
    // blocks its caller in an event loop of its own, and the timer fires inside that loop. Call
    // this before opening the box, since afterwards the test can't run until the box is closed.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        // No modal widget yet, or one not on screen yet: leave the timer running and look again 10
        // ms later.
        if (!modal || !modal->isVisible()) return;
        // Stopped before inspecting, so that an event loop run by the inspection can't trigger it
        // a second time.
        timer->stop();
        // A plain delete would destroy this lambda, and the captured `inspect` with it, while it
        // is still running. deleteLater waits until control is back in the event loop.
        timer->deleteLater();
        inspect(modal);
    });
    timer->start();
}

TEST(MessageBoxDialogsTest, InformationBoxIsTopmostWithOk) {
    QWidget parent;
    MessageBoxDialogs dialogs(&parent);
    // The expectations sit in the callback, so without this flag a ShowInfo that opened no box
    // would pass unnoticed.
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
        // Clicking ends the box's event loop, which lets ShowInfo return to the test.
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.ShowInfo(QStringLiteral("該当する情報は見つかりませんでした。"),
                     QStringLiteral("検索終了"));
    EXPECT_TRUE(seen);
}

// One way of asking and answering: which button is offered as the default, which one is pressed,
// and what AskYesNo has to return for it.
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
        // The default is checked apart from the press, because clicking a button directly bypasses
        // it.
        EXPECT_EQ(box->defaultButton(),
                  box->button(c.defaultNo ? QMessageBox::No : QMessageBox::Yes));
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->button(c.press)->click();
    });
    EXPECT_EQ(dialogs.AskYesNo(QStringLiteral("取得処理を終了します。\nよろしいですか？"),
                               QStringLiteral("終了確認"), c.defaultNo),
              c.answer);
}

// NoIsDefault presses Yes while No is the default, and expects true: the answer follows the button
// pressed, not the default. The last argument turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, QuestionBoxTest,
                         ::testing::Values(QuestionCase{"Yes", false, QMessageBox::Yes, true},
                                           QuestionCase{"No", false, QMessageBox::No, false},
                                           QuestionCase{"NoIsDefault", true, QMessageBox::Yes,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code page 932 stays the first file type; the one offered is chosen, and the one the user ends
// on is the answer.
TEST(MessageBoxDialogsTest, SaveDialogProposesTheNameAndTellsTheFileType) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString proposed = dir.filePath(QStringLiteral("東京都_オルベル事業所一覧.csv"));
    // offered and offeredWorkbook go into AskSaveFile, picked is what the user changes in the
    // dialog, and answer and workbook are what has to come back. The two flags have defaults, so
    // plain CSV cases can leave them out.
    const struct {
        const char* name;
        OutputEncoding offered;
        const QString* picked;  // nullptr: left as offered
        OutputEncoding answer;
        bool offeredWorkbook = false;
        bool workbook = false;  // the answer's
    } cases[] = {
        {"code page 932 kept", OutputEncoding::Cp932, nullptr, OutputEncoding::Cp932},
        {"UTF-8 picked", OutputEncoding::Cp932, &MessageBoxDialogs::kUtf8Filter,
         OutputEncoding::Utf8},
        {"UTF-8 kept", OutputEncoding::Utf8, nullptr, OutputEncoding::Utf8},
        {"code page 932 picked", OutputEncoding::Utf8, &MessageBoxDialogs::kCp932Filter,
         OutputEncoding::Cp932},
        // The workbook's CSV is UTF-8, whatever was offered; the dialog puts the type's suffix
        // on the name.
        {"workbook picked", OutputEncoding::Cp932, &MessageBoxDialogs::kWorkbookFilter,
         OutputEncoding::Utf8, false, true},
        {"workbook kept", OutputEncoding::Utf8, nullptr, OutputEncoding::Utf8, true, true},
        {"CSV picked after the workbook", OutputEncoding::Utf8, &MessageBoxDialogs::kCp932Filter,
         OutputEncoding::Cp932, true, false},
    };
    MessageBoxDialogs dialogs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing the loop's `c` by reference is sound because AskSaveFile returns only after
        // the dialog is closed, within the same iteration.
        WhenModalShows([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("取得情報の保存先を指定してください"));
            EXPECT_EQ(dialog->nameFilters(),
                      (QStringList{QStringLiteral("CSVファイル (*.csv)"),
                                   QStringLiteral("CSVファイル UTF-8 (*.csv)"),
                                   QStringLiteral("Excelブック (*.xlsx)")}));
            // An offered workbook outranks the encoding: "workbook kept" offers UTF-8 as well, yet
            // the workbook type has to be the selected one.
            EXPECT_EQ(dialog->selectedNameFilter(),
                      c.offeredWorkbook                   ? MessageBoxDialogs::kWorkbookFilter
                      : c.offered == OutputEncoding::Utf8 ? MessageBoxDialogs::kUtf8Filter
                                                          : MessageBoxDialogs::kCp932Filter);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            // The window asks about an existing file itself, once.
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_TRUE(dialog->isSizeGripEnabled());
            if (c.picked) dialog->selectNameFilter(*c.picked);
            // QFileDialog makes accept() protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();  // as the save button does
        });
        const std::optional<SaveChoice> chosen =
            dialogs.AskSaveFile(proposed, c.offered, c.offeredWorkbook);
        ASSERT_TRUE(chosen.has_value());
        // The name changes only when the user moves from CSV to the workbook: chopped(4) drops
        // ".csv" and ".xlsx" takes its place. A workbook that was already offered and is kept
        // returns the proposed path untouched, even though it ends in .csv here.
        const bool renamed = c.workbook && !c.offeredWorkbook;
        EXPECT_EQ(chosen->path, renamed ? proposed.chopped(4) + QStringLiteral(".xlsx") : proposed);
        EXPECT_EQ(chosen->encoding, c.answer);
        EXPECT_EQ(chosen->workbook, c.workbook);
    }

    // Cancelling has to give no choice at all, not one with an empty path.
    WhenModalShows([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_FALSE(
        dialogs.AskSaveFile(QStringLiteral("a.csv"), OutputEncoding::Cp932, false).has_value());
}

// Qt's own texts of a real box and the save dialog, in Japanese like the rest of the window.
TEST(QtTranslationsTest, BoxAndDialogButtonsAreJapanese) {
    // Installed before a box is built, and held to the end of the test, because destroying a
    // QTranslator removes it from the application.
    const std::unique_ptr<QTranslator> translator = InstallQtTranslations();
    ASSERT_NE(translator, nullptr) << "Qt's translations (qt6-translations-l10n) are missing";
    MessageBoxDialogs dialogs;
    QStringList texts;
    WhenModalShows([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        // The texts are copied while the box is up; the test has no access to it once AskYesNo has
        // returned.
        texts << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
        box->button(QMessageBox::No)->click();
    });
    dialogs.AskYesNo(QStringLiteral("よろしいですか？"), QStringLiteral("終了確認"), false);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));

    WhenModalShows([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        QStringList buttons;
        // The dialog's buttons are searched by text, and only the two expected ones have to be
        // among them, so further buttons do no harm.
        for (const QPushButton* button : dialog->findChildren<QPushButton*>())
            buttons << button->text();
        EXPECT_TRUE(buttons.contains(QStringLiteral("保存(&S)")))
            << buttons.join(' ').toStdString();
        EXPECT_TRUE(buttons.contains(QStringLiteral("キャンセル")))
            << buttons.join(' ').toStdString();
        dialog->reject();
    });
    dialogs.AskSaveFile(QStringLiteral("a.csv"), OutputEncoding::Cp932, false);
}

}  // namespace
}  // namespace orvel
