#pragma once
// The desktop frame's start-up side.
//
// - initializeBeforeRunApp: the main window's size limits (at least 960 x 660,
//   resizable). Saved bounds, work-area clamping, the account approval mode and the
//   server intent check arrive with the desktop shell and the approval settings.
// - wrapApp: on first use registers the update service for the whole process and
//   binds the window frame's dark mode to the theme's effective brightness through
//   "quillmere/window_chrome" ("setDarkMode": true unless light; sent at once and on
//   every change of the brightness).
// - homeScreenOrNull: the name of the desktop workspace screen.

#include <QPointer>
#include <QString>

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

    static bool isWrapped();
    static void resetForTests();
};

} // namespace qm
