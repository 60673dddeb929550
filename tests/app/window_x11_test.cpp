// The real window on a real X display (CTest runs this under Xvfb): what offscreen Qt cannot
// show, read from the X server's own events by a client of its own.
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/window_fixture.h"
#include "common/app_paths.h"
#include "run/run_controller.h"

namespace orvel::testing {
namespace {

// Every top-level window the X server maps, unmaps or destroys from its making on.
class TopLevelWatch {
  public:
    struct Event {
        uint8_t type;  // XCB_MAP_NOTIFY, XCB_UNMAP_NOTIFY, XCB_DESTROY_NOTIFY
        xcb_window_t window;
    };

    TopLevelWatch() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_change_window_attributes_checked(connection_, screen->root,
                                                              XCB_CW_EVENT_MASK, &mask));
        connected_ = error == nullptr;
        free(error);
    }
    ~TopLevelWatch() { xcb_disconnect(connection_); }

    bool Connected() const { return connected_; }

    // Takes what the server has sent so far: a round trip first, so that everything the
    // window's requests caused before it is in.
    void Read() {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
            switch (e->response_type & 0x7f) {
                case XCB_MAP_NOTIFY: {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    // Menus and tooltips map themselves past the window manager; not windows.
                    if (!map->override_redirect) events.push_back({XCB_MAP_NOTIFY, map->window});
                    break;
                }
                case XCB_UNMAP_NOTIFY:
                    events.push_back(
                        {XCB_UNMAP_NOTIFY, reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window});
                    break;
                case XCB_DESTROY_NOTIFY:
                    events.push_back({XCB_DESTROY_NOTIFY,
                                      reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window});
                    break;
                default:
                    break;
            }
            free(e);
        }
    }

    std::vector<xcb_window_t> Mapped() const { return Of(XCB_MAP_NOTIFY); }
    // Unmapped or destroyed, of those that were mapped.
    std::vector<xcb_window_t> Gone() const {
        std::vector<xcb_window_t> gone;
        const std::vector<xcb_window_t> mapped = Mapped();
        for (const Event& e : events)
            if (e.type != XCB_MAP_NOTIFY &&
                std::find(mapped.begin(), mapped.end(), e.window) != mapped.end())
                gone.push_back(e.window);
        return gone;
    }

    std::vector<Event> events;

  private:
    std::vector<xcb_window_t> Of(uint8_t type) const {
        std::vector<xcb_window_t> windows;
        for (const Event& e : events)
            if (e.type == type) windows.push_back(e.window);
        return windows;
    }

    xcb_connection_t* connection_ = nullptr;
    bool connected_ = false;
};

class WindowOnX11Test : public WindowFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "runs on an X display (Xvfb)";
        WindowFixture::SetUp();
    }

    // The window with its real boxes and save dialog (answered by the test as they show) and
    // the program's own way to end: leaving the event loop, every loop open included.
    TFrmMain* OpenWithRealBoxes() {
        WindowOptions o;
        o.paths = AppPaths::Portable(dbDir_);
        o.browser = &browser_;
        o.browserHelperFound = [](QString* path) {
            *path = QStringLiteral("/usr/lib/QtWebEngineProcess");
            return true;
        };
        o.cp932ConverterOpens = [] { return true; };
        o.quit = [this] {
            ++quitCalls_;
            QCoreApplication::exit(0);
        };
        o.openFile = [](const QString&, std::function<void()>) {};
        o.questionSound = [] {};
        o.flash = [] {};
        window_ = std::make_unique<TFrmMain>(std::move(o));
        window_->show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return window_.get();
    }
};

// From its start with the real browser view until its close, the window is one X window, mapped
// once: never made again (a flicker, and a window manager may move it), whatever the start page
// and the browser view do meanwhile.
TEST_F(WindowOnX11Test, OneTopLevelWindowIsMappedOnceFromStartToClose) {
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Connected());
    TFrmMain* w = Open(/*show=*/false, /*realBrowser=*/true);
    w->show();
    ASSERT_TRUE(WaitUntil([&] { return Ui().Controller() != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The start page loads into the browser view meanwhile.
    QTest::qWait(2000);
    EXPECT_TRUE(dialogs_.shown.empty()) << dialogs_.Texts().join('\n').toStdString();
    const xcb_window_t window = xcb_window_t(w->winId());
    watch.Read();
    EXPECT_EQ(watch.Mapped(), std::vector<xcb_window_t>{window});
    EXPECT_TRUE(watch.Gone().empty());

    ASSERT_TRUE(w->close());
    QTest::qWait(200);
    watch.Read();
    EXPECT_EQ(watch.Mapped(), std::vector<xcb_window_t>{window});
    ASSERT_FALSE(watch.Gone().empty());
    EXPECT_EQ(watch.Gone().front(), window);
}

// Site 2, closing during a run: after はい to the close question the cancel question follows, and
// the run ends under it (at the browser's next event). The question stays until answered (it
// used to vanish unanswered and the program end), and its answer decides.
TEST_F(WindowOnX11Test, TheCancelQuestionAfterACloseStaysUntilAnswered) {
    const QString closeQuestion = QStringLiteral("取得処理の実行中ですが終了しますか？");
    const QString cancelQuestion = QStringLiteral("取得処理を終了します。\nよろしいですか？");
    const struct {
        const char* name;
        bool cancel;
    } cases[] = {{"cancel: the program stays", true}, {"no cancel: the program ends", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quitCalls_ = 0;
        TFrmMain* w = OpenWithRealBoxes();
        ASSERT_NE(Ui().Controller(), nullptr);
        Ui().ChooseSite(Site::Two);
        Ui().Tick(0);
        const QString out = OutPath(QStringLiteral("out-%1.csv").arg(int(c.cancel)));

        QStringList asked;
        bool runEndedUnderTheQuestion = false;
        int quitsUnderTheQuestion = -1;
        QElapsedTimer sinceTheRunEnded;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->selectFile(out);
                static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides its own
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || !box->isVisible()) return;
            if (asked.isEmpty() || asked.back() != box->text()) asked << box->text();
            if (box->text() == closeQuestion) {
                box->button(QMessageBox::Yes)->click();
            } else if (box->text() == cancelQuestion) {
                if (!sinceTheRunEnded.isValid()) {
                    browser_.CompleteNavigation();
                    runEndedUnderTheQuestion = !Ui().Controller()->IsRunning();
                    sinceTheRunEnded.start();
                    return;
                }
                // Still there a while after the run's end.
                if (sinceTheRunEnded.elapsed() < 500) return;
                quitsUnderTheQuestion = quitCalls_;
                box->button(c.cancel ? QMessageBox::Yes : QMessageBox::No)->click();
            }
        });
        answer.start(20);
        Ui().Start();
        ASSERT_TRUE(Ui().Controller()->IsRunning());
        w->close();
        answer.stop();

        EXPECT_EQ(asked, (QStringList{closeQuestion, cancelQuestion}));
        EXPECT_TRUE(runEndedUnderTheQuestion);
        EXPECT_EQ(quitsUnderTheQuestion, 0);
        EXPECT_EQ(quitCalls_, c.cancel ? 0 : 1);
        if (c.cancel) {
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(Ui().CanStart());
        } else {
            EXPECT_TRUE(w->close());  // the program is ending: no question any more
        }
        window_.reset();
    }
}

// The end clears the status line before its box, on the screen and not only in the label's
// text: the last status used to stay drawn under the final box and after it.
TEST_F(WindowOnX11Test, TheStatusLineIsBlankOnTheScreenUnderTheFinalBoxAndAfterIt) {
    // A test before may have ended the program's loop (its quit), which leaves every later loop,
    // the box's included, at once; a loop of the program's own clears that.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    TFrmMain* w = OpenWithRealBoxes();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // On the window, under the menu bar.
    const QRect area = w->lblStatus->geometry().translated(w->Form()->pos());
    // Whether the status line's place on the screen shows anything but its background.
    const auto drawn = [w, area] {
        const QImage shot =
            w->screen()
                ->grabWindow(w->winId(), area.x(), area.y(), area.width(), area.height())
                .toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != shot.pixel(0, 0)) return true;
        return false;
    };
    const QString out = OutPath(QStringLiteral("out.csv"));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Ui().Presenter().RunStarted();
    Ui().Presenter().StatusChanged({QStringLiteral("鳥取県 - 江府町"), 0, 0});
    Ui().Presenter().WorkbookStarted();
    ASSERT_TRUE(WaitUntil(drawn));  // what a run shows is there to be seen

    bool sawTheBox = false;
    bool drawnUnderTheBox = true;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        answer.stop();
        sawTheBox = true;
        // Blank once the window behind the box has had its paint events.
        drawnUnderTheBox = !WaitUntil([&] { return !drawn(); }, 3000);
        box->button(QMessageBox::No)->click();
    });
    answer.start(20);
    RunSummary summary;
    summary.site = Site::Two;
    summary.outputPath = out;
    summary.recordsWritten = 1;
    Ui().Presenter().RunFinished(RunOutcome::Done, summary);
    answer.stop();
    EXPECT_TRUE(sawTheBox);
    EXPECT_FALSE(drawnUnderTheBox);
    EXPECT_TRUE(WaitUntil([&] { return !drawn(); }, 3000));
}

}  // namespace
}  // namespace orvel::testing
