// The real window on a real X display (CTest runs this under Xvfb): what offscreen Qt cannot
// show, read from the X server's own events by a client of its own.
#include <xcb/xcb.h>

#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/window_fixture.h"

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
};

// From its start with the real browser view until its close, the window is one X window, mapped
// once: never made again (a flicker, and a window manager may move it), whatever the start page
// and the browser view do meanwhile.
TEST_F(WindowOnX11Test, OneTopLevelWindowIsMappedOnceFromStartToClose) {
    TopLevelWatch watch;
    ASSERT_TRUE(watch.Connected());
    TFrmMain* w = Open(/*show=*/false, /*realBrowser=*/true);
    w->show();
    ASSERT_TRUE(WaitUntil([&] { return w->Controller() != nullptr; }));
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

}  // namespace
}  // namespace orvel::testing
