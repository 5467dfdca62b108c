#include "platform/desktop/window_stack.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace qm::platform {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> owned(T *reply) {
    return Reply<T>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(qstrlen(name)), name);
    const auto reply = owned(xcb_intern_atom_reply(connection, cookie, nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    return reply->atom;
}

// The top-level windows: the window manager's client list, else the root's children.
QList<xcb_window_t> topLevelWindows(xcb_connection_t *connection, xcb_window_t root) {
    QList<xcb_window_t> windows;
    const xcb_atom_t clientList = atom(connection, "_NET_CLIENT_LIST");
    if (clientList != XCB_ATOM_NONE) {
        const auto reply = owned(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW) {
            const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
            const int count = xcb_get_property_value_length(reply.get()) / 4;
            for (int i = 0; i < count; ++i)
                windows.append(ids[i]);
        }
    }
    if (!windows.isEmpty())
        return windows;
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        windows.append(children[i]);
    return windows;
}

qint64 windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom) {
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
}

int lowerOn(xcb_connection_t *connection, qint64 pid) {
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return 0;
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    if (pidAtom == XCB_ATOM_NONE)
        return 0;
    int lowered = 0;
    for (const xcb_window_t window : topLevelWindows(connection, root)) {
        if (windowPid(connection, window, pidAtom) != pid)
            continue;
        const auto attributes =
            owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto where = owned(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr));
        if (!where || where->dst_x > kOffscreenLeftEdge)
            continue;
        // Restacking alone: no move, no resize, no focus.
        const uint32_t below = XCB_STACK_MODE_BELOW;
        const xcb_void_cookie_t cookie =
            xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            std::free(error);
            continue;
        }
        ++lowered;
    }
    xcb_flush(connection);
    return lowered;
}

int lowerWith(const char *display, qint64 pid) {
    if (pid < 1)
        return 0;
    xcb_connection_t *connection = xcb_connect(display, nullptr);
    if (!connection)
        return 0;
    int lowered = 0;
    if (!xcb_connection_has_error(connection))
        lowered = lowerOn(connection, pid);
    xcb_disconnect(connection);
    return lowered;
}

} // namespace

bool windowStackAvailable() { return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb"); }

int lowerOffscreenWindowsOf(qint64 pid) {
    // Only a program on X11 has windows of its own there to sink others below.
    if (!windowStackAvailable())
        return 0;
    return lowerWith(nullptr, pid);
}

int lowerOffscreenWindowsOn(const QString &display, qint64 pid) {
    const QByteArray name = display.toLocal8Bit();
    return lowerWith(name.constData(), pid);
}

} // namespace qm::platform
