#pragma once
// The desktop frame's start-up side.
//
// - initializeBeforeRunApp: the window service takes the main window (limits,
//   saved or centred bounds, maximised again when it was, shown and focused), the
//   tray drives the window through its modes (DesktopFrameTrayHost) and a toast brings
//   the full window forward through it; then the approval gate asks the account's
//   approval mode first and the server whether the person's words cover an action.
// - wrapApp: once per process, registers the shell controller (with its beforeGo
//   hook, which collapses the full player, the pop of pushed pages and the page
//   depth from the root navigator), the now-playing controller over the frame
//   (DesktopNowPlayingHost) and the update service, and binds the window frame's dark mode to the theme's
//   effective brightness through "quillmere/window_chrome" ("setDarkMode": true
//   unless light; sent at once and on every change of the brightness). Without a
//   handler for the channel nothing more is sent for the process.
// - homeScreenOrNull: the name of the desktop workspace screen, after making sure
//   the shell controller exists.

#include <QPointer>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

class QQuickWindow;

namespace qm {

class Messenger;

class DesktopEntry {
public:
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 660;
    static constexpr const char *kWorkspaceScreen = "DesktopWorkspace";

    static QCoro::Task<void> initializeBeforeRunApp(QQuickWindow *window);
    // Idempotent: the registrations and the binding happen once per process.
    static void wrapApp(Messenger *messenger);
    static QString homeScreenOrNull();

    // What runs first on every change of destination (the now-playing side installs
    // the collapse of the full player); kept until replaced.
    static void setBeforeGo(std::function<void()> hook);

    static bool isWrapped();
    static void resetForTests();

    // The remote screen's places in the frame: the banner under the title bar while
    // another device operates this computer, the opener of "Watch live", and the remote
    // screen page's window full screen (the frame's chrome hidden meanwhile).
    static void placeRemoteScreen();

private:
    static void ensureShellController();
    static void placeNowPlaying();
    static void holdActivityLight();
};

} // namespace qm
