#pragma once
// Which window system the program's window uses, chosen before the QGuiApplication
// exists. A choice the person made (QT_QPA_PLATFORM) is kept. On a Wayland compositor
// (WAYLAND_DISPLAY) that offers a seat the window is Wayland's own. A compositor with
// no seat (a headless one) is one Qt 6.4's Wayland platform cannot run on: its text
// input asks the seat that is not there and the program crashes. There the window goes
// to X11 (XWayland, or the X server DISPLAY names) when there is one, and otherwise
// stays on Wayland without the compositor's text input (Qt's compose input context
// instead). What was chosen and why is written to the log. The variables set for the
// choice are taken out again once the application exists, so children choose for
// themselves.

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace qm::platform {

struct WindowSystemChoice {
    QString platform;  // for QT_QPA_PLATFORM; empty: left to Qt
    QString inputMode; // for QT_IM_MODULE; empty: left as it is
    QString note;      // the log's line; empty when there is nothing to say
};

// The choice for environment, given what the compositor answered: whether it offers a
// seat, or nullopt when none answered (or WAYLAND_DISPLAY is not set).
WindowSystemChoice chooseWindowSystem(const QProcessEnvironment &environment, std::optional<bool> waylandSeat);

// Asks the Wayland compositor display (a WAYLAND_DISPLAY value) for its globals: true
// when it offers a wl_seat, false when it answered without one, nullopt when it could
// not be reached or did not answer within timeoutMs.
std::optional<bool> probeWaylandSeat(const QString &display, int timeoutMs = 1000);

// Chooses for this process and sets the variables; call before the QGuiApplication.
void chooseWindowSystemBeforeStart();
// Puts the variables back as they were; call once the QGuiApplication exists.
void forgetChosenWindowSystem();

} // namespace qm::platform
