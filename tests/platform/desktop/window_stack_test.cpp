// Sinking a helper program's out-of-sight windows on an X server of the test's own: only
// the mapped top-level windows of that process whose left edge is far off the screen
// go to the bottom of the stack, nothing moves and the focus stays where it was; a
// program that does not draw on X11 sinks nothing.
#include "platform/desktop/window_stack.h"

#include "support/private_x_server.h"

#include <QGuiApplication>
#include <QList>

#include <cstdlib>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

class XWindows {
public:
    explicit XWindows(const QString &display) {
        const QByteArray name = display.toLocal8Bit();
        m_connection = xcb_connect(name.constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~XWindows() { xcb_disconnect(m_connection); }

    bool ok() const { return m_connection && !xcb_connection_has_error(m_connection); }

    // A top-level window of process pid at (x, 10), mapped or not.
    xcb_window_t window(uint32_t pid, int x, bool mapped = true) {
        const xcb_window_t id = xcb_generate_id(m_connection);
        const uint32_t override = 1; // no window manager here: keep it where it is put
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, id, m_root, static_cast<int16_t>(x), 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, id, m_pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        if (mapped)
            xcb_map_window(m_connection, id);
        xcb_aux_sync();
        return id;
    }

    // The root's children, bottom first.
    QList<xcb_window_t> stack() {
        QList<xcb_window_t> out;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return out;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            out.append(children[i]);
        std::free(tree);
        return out;
    }

    int leftOf(xcb_window_t window) {
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const int x = geometry ? geometry->x : 0;
        std::free(geometry);
        return x;
    }

    xcb_window_t focus() {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : 0;
        std::free(reply);
        return window;
    }

    void setFocus(xcb_window_t window) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_aux_sync();
    }

private:
    void xcb_aux_sync() {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t value = XCB_ATOM_NONE;
        if (reply)
            value = reply->atom;
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

TEST(WindowStackTest, OnlyTheProgramsOutOfSightWindowsSinkWithoutMovingOrFocus) {
    qm::test::PrivateXServer server(800, 600);
    if (!server.ok())
        GTEST_SKIP() << "Xvfb is not available";
    XWindows x(server.display());
    ASSERT_TRUE(x.ok());
    constexpr uint32_t browser = 4242;
    const xcb_window_t person = x.window(777, 20);
    const xcb_window_t onScreen = x.window(browser, 30);
    const xcb_window_t hidden = x.window(browser, -30000, false);
    const xcb_window_t otherProgram = x.window(778, -30000);
    const xcb_window_t sinking = x.window(browser, -30000);
    x.setFocus(person);
    ASSERT_EQ(x.stack().last(), sinking);

    EXPECT_EQ(qm::platform::lowerOffscreenWindowsOn(server.display(), browser), 1);
    const QList<xcb_window_t> stack = x.stack();
    EXPECT_EQ(stack.first(), sinking) << "at the bottom of every window";
    EXPECT_EQ(stack.mid(1), (QList<xcb_window_t>{person, onScreen, hidden, otherProgram}));
    EXPECT_EQ(x.leftOf(sinking), -30000) << "not moved";
    EXPECT_EQ(x.focus(), person) << "the focus stays with the person's window";

    // Nothing of another process, none for a process without windows or a bad display.
    EXPECT_EQ(qm::platform::lowerOffscreenWindowsOn(server.display(), 999), 0);
    EXPECT_EQ(qm::platform::lowerOffscreenWindowsOn(server.display(), 0), 0);
    EXPECT_EQ(qm::platform::lowerOffscreenWindowsOn(":9999", browser), 0);
}

TEST(WindowStackTest, AProgramThatDoesNotDrawOnX11SinksNothing) {
    // The tests run on the offscreen platform (or without a GUI application at all).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        GTEST_SKIP() << "this run draws on X11";
    EXPECT_FALSE(qm::platform::windowStackAvailable());
    EXPECT_EQ(qm::platform::lowerOffscreenWindowsOf(4242), 0);
}

} // namespace
