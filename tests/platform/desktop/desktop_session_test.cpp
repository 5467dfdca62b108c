// Which sessions count as Wayland's for the places that say what works through X11 only.
#include "platform/desktop/desktop_session.h"

#include <gtest/gtest.h>

using namespace qm::platform;

TEST(DesktopSessionTest, ASessionIsWaylandsByItsTypeItsDisplayOrQtsPlatform) {
    struct Case {
        const char *sessionType;
        const char *waylandDisplay;
        const char *qtPlatform;
        bool wayland;
    };
    const Case cases[] = {
        {"x11", "", "xcb", false},        {"", "", "xcb", false},
        {"", "", "offscreen", false},     {"wayland", "", "xcb", true},   // XWayland under a Wayland session
        {"Wayland", "", "", true},        {"", "wayland-0", "xcb", true}, // the compositor's socket is there
        {"tty", "", "wayland-egl", true},                                 // Qt draws through Wayland
        {"x11", "", "wayland", true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        if (*c.sessionType)
            env.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType));
        if (*c.waylandDisplay)
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.waylandDisplay));
        EXPECT_EQ(isWaylandSession(env, QString::fromLatin1(c.qtPlatform)), c.wayland)
            << c.sessionType << " / " << c.waylandDisplay << " / " << c.qtPlatform;
        EXPECT_EQ(waylandLimitsNotice(c.wayland).isEmpty(), !c.wayland);
    }
}
