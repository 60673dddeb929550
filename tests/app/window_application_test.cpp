// The window program's application object, made by this program's own main as the program makes
// it: exceptions out of event handlers are shown and survived; box titles are the boxes' own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "app/window/window_program.h"

namespace orvel {
namespace {

// Runs `handler` in its event handler for every user event it gets.
class Receiver : public QObject {
  public:
    std::function<void()> handler;
    int received = 0;

  protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        ++received;
        if (handler) handler();
        return true;
    }
};

struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Delivers one user event to `receiver` and answers every box that shows meanwhile.
QList<Box> DeliverAndAnswerBoxes(Receiver& receiver) {
    QList<Box> boxes;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.append({box->windowTitle(), box->text(), box->icon()});
            box->accept();
        }
    });
    answer.start(10);
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&receiver);
    return boxes;
}

TEST(WindowApplication, AnExceptionInAnEventHandlerIsShownAndTheProgramGoesOn) {
    const struct {
        const char* name;
        std::function<void()> thrower;
        QString shown;
    } cases[] = {
        {"standard exception", [] { throw std::runtime_error("設定ファイルを読めません"); },
         QStringLiteral("設定ファイルを読めません")},
        {"anything else", [] { throw 42; }, WindowApplication::kUnknownException},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        receiver.handler = c.thrower;
        const QList<Box> boxes = DeliverAndAnswerBoxes(receiver);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0].text, c.shown);
        EXPECT_EQ(boxes[0].title, QStringLiteral("オルベル事業所取得ソフト"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);

        // The next event is handled as usual, without a box.
        receiver.handler = nullptr;
        EXPECT_TRUE(DeliverAndAnswerBoxes(receiver).isEmpty());
        EXPECT_EQ(receiver.received, 2);
    }
}

// Once its box is closed, the window is told, so that it does not stay locked in what the
// handler left half done; an exception out of that is shown too and the program goes on.
TEST(WindowApplication, TheWindowIsToldAfterTheBox) {
    auto* app = static_cast<WindowApplication*>(QCoreApplication::instance());
    QStringList told;
    bool boxGone = false;
    app->SetAfterException([&](const QString& text) {
        told << text;
        boxGone = QApplication::activeModalWidget() == nullptr;
        throw std::runtime_error("二度目");
    });
    Receiver receiver;
    receiver.handler = [] { throw std::runtime_error("一度目"); };
    const QList<Box> boxes = DeliverAndAnswerBoxes(receiver);
    app->SetAfterException({});
    EXPECT_EQ(told, QStringList{QStringLiteral("一度目")});
    EXPECT_TRUE(boxGone);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1].text, QStringLiteral("二度目"));
}

// Desktops append an application display name, once set, to every window's title ("入力エラー
// — オルベル…"); none is set, so a box is titled as it says.
TEST(WindowApplication, SetsNoDisplayNameForDesktopsToAppend) {
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("orvel"));
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    orvel::WindowApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
