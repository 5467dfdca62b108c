// The window system chosen at start: the person's choice kept, Wayland where the
// compositor has a seat, X11 through XWayland where it has none; and the seat asked of
// a real compositor (weston's headless backend, which offers none).
#include "platform/desktop/window_system.h"

#include "support/await.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm::platform;

TEST(WindowSystemTest, TheWindowGoesToWaylandOnlyWhereTheCompositorHasASeat) {
    struct Case {
        const char *qtPlatform;
        const char *wayland;
        const char *x11;
        std::optional<bool> seat;
        const char *platform; // what QT_QPA_PLATFORM is set to ("" none)
        const char *inputMode;
        const char *noteHolds; // "" no note
    };
    const Case cases[] = {
        {"xcb", "wayland-0", ":0", true, "", "", ""}, // the person's choice
        {"", "", ":0", std::nullopt, "", "", ""},     // X11 alone: Qt's own choice
        {"", "wayland-0", ":0", true, "wayland", "", "runs on Wayland (wayland-0)"},
        {"", "wayland-0", "", true, "wayland", "", "runs on Wayland"},
        {"", "wayland-1", ":1", false, "xcb", "",
         "wayland-1 offers no seat, so the window runs on X11 through "
         "XWayland (:1)"},
        {"", "wayland-1", ":1", std::nullopt, "xcb", "", "did not answer, so the window runs on X11"},
        {"", "wayland-1", "", false, "wayland", "compose", "without the compositor's text input"},
        {"", "wayland-1", "", std::nullopt, "", "", "the window system is left to Qt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.qtPlatform << " | " << c.wayland << " | " << c.x11 << " | "
                                        << (c.seat ? (*c.seat ? "seat" : "no seat") : "no answer"));
        QProcessEnvironment env;
        if (*c.qtPlatform)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.qtPlatform));
        if (*c.wayland)
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.wayland));
        if (*c.x11)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.x11));
        const WindowSystemChoice choice = chooseWindowSystem(env, c.seat);
        EXPECT_EQ(choice.platform, QString::fromLatin1(c.platform));
        EXPECT_EQ(choice.inputMode, QString::fromLatin1(c.inputMode));
        if (*c.noteHolds)
            EXPECT_TRUE(choice.note.contains(QString::fromLatin1(c.noteHolds))) << choice.note.toStdString();
        else
            EXPECT_TRUE(choice.note.isEmpty()) << choice.note.toStdString();
    }
    // An input method the person chose stays theirs.
    QProcessEnvironment own;
    own.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-1"));
    own.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus"));
    EXPECT_EQ(chooseWindowSystem(own, false).inputMode, QString());
}

TEST(WindowSystemTest, TheSeatIsAskedOfARealCompositor) {
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty())
        GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Nobody listens: no answer, and at once.
    const QString absent = runtime.filePath(QStringLiteral("nobody-here"));
    EXPECT_EQ(probeWaylandSeat(absent, 500), std::nullopt);
    EXPECT_EQ(probeWaylandSeat(QString(), 500), std::nullopt);

    QProcess compositor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=qm-probe"),
                              QStringLiteral("--idle-time=0"), QStringLiteral("--shell=desktop-shell.so")});
    ASSERT_TRUE(compositor.waitForStarted(10000));
    const QString socket = runtime.filePath(QStringLiteral("qm-probe"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return QFileInfo::exists(socket); }, 20000))
        << compositor.readAll().toStdString();
    // The display by its full path: libwayland takes an absolute WAYLAND_DISPLAY as it is.
    EXPECT_EQ(probeWaylandSeat(socket, 5000), std::optional<bool>(false)) << "weston's headless backend has no seat";
    compositor.terminate();
    if (!compositor.waitForFinished(5000))
        compositor.kill();
}
