#include "platform/desktop/window_system.h"

#include "foundation/diagnostics.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <wayland-client.h>

namespace qm::platform {

namespace {

struct Probe {
    bool seat = false;
    bool done = false;
};

void onGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0)
        static_cast<Probe *>(data)->seat = true;
}

void onGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

void onSyncDone(void *data, wl_callback *, uint32_t) { static_cast<Probe *>(data)->done = true; }

const wl_callback_listener kSyncListener = {onSyncDone};

// The variables as they were before the choice (nullopt: not set).
struct Saved {
    bool held = false;
    std::optional<QByteArray> platform;
    std::optional<QByteArray> inputMode;
};
Saved g_saved;

std::optional<QByteArray> current(const char *name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restore(const char *name, const std::optional<QByteArray> &value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

WindowSystemChoice chooseWindowSystem(const QProcessEnvironment &environment, std::optional<bool> waylandSeat) {
    WindowSystemChoice choice;
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return choice; // the person's own choice
    const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (wayland.isEmpty())
        return choice; // no compositor: X11, as Qt chooses
    const QString x11 = environment.value(QStringLiteral("DISPLAY"));
    if (waylandSeat.value_or(false)) {
        choice.platform = QStringLiteral("wayland");
        choice.note = QStringLiteral("the window runs on Wayland (%1)").arg(wayland);
        return choice;
    }
    const QString why = waylandSeat ? QStringLiteral("the Wayland compositor %1 offers no seat").arg(wayland)
                                    : QStringLiteral("the Wayland compositor %1 did not answer").arg(wayland);
    if (!x11.isEmpty()) {
        choice.platform = QStringLiteral("xcb");
        choice.note = why + QStringLiteral(", so the window runs on X11 through XWayland (%1)").arg(x11);
        return choice;
    }
    if (!waylandSeat) {
        choice.note = why + QStringLiteral(" and there is no X display: the window system is left to Qt");
        return choice;
    }
    choice.platform = QStringLiteral("wayland");
    if (environment.value(QStringLiteral("QT_IM_MODULE")).isEmpty())
        choice.inputMode = QStringLiteral("compose");
    choice.note = why + QStringLiteral(" and there is no X display: the window runs on Wayland without the "
                                       "compositor's text input");
    return choice;
}

std::optional<bool> probeWaylandSeat(const QString &display, int timeoutMs) {
    if (display.isEmpty())
        return std::nullopt;
    wl_display *connection = wl_display_connect(display.toLocal8Bit().constData());
    if (!connection)
        return std::nullopt;
    Probe probe;
    wl_registry *registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &kRegistryListener, &probe);
    wl_callback *sync = wl_display_sync(connection);
    wl_callback_add_listener(sync, &kSyncListener, &probe);
    // A roundtrip with a time limit: a compositor that hangs never holds the start.
    int left = timeoutMs;
    bool failed = false;
    while (!probe.done && !failed && left > 0) {
        while (wl_display_prepare_read(connection) != 0)
            wl_display_dispatch_pending(connection);
        wl_display_flush(connection);
        pollfd ready = {wl_display_get_fd(connection), POLLIN, 0};
        const int step = std::min(left, 100);
        const int polled = ::poll(&ready, 1, step);
        left -= step;
        if (polled <= 0) {
            wl_display_cancel_read(connection);
            failed = polled < 0;
            continue;
        }
        if (wl_display_read_events(connection) < 0 || wl_display_dispatch_pending(connection) < 0)
            failed = true;
    }
    const bool answered = probe.done;
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    if (!answered)
        return std::nullopt;
    return probe.seat;
}

void chooseWindowSystemBeforeStart() {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::optional<bool> seat;
    if (environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        seat = probeWaylandSeat(environment.value(QStringLiteral("WAYLAND_DISPLAY")));
    const WindowSystemChoice choice = chooseWindowSystem(environment, seat);
    if (!choice.note.isEmpty())
        log::print(log::tagged(QStringLiteral("window"), choice.note));
    if (choice.platform.isEmpty() && choice.inputMode.isEmpty())
        return;
    g_saved = {true, current("QT_QPA_PLATFORM"), current("QT_IM_MODULE")};
    if (!choice.platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", choice.platform.toLatin1());
    if (!choice.inputMode.isEmpty())
        qputenv("QT_IM_MODULE", choice.inputMode.toLatin1());
}

void forgetChosenWindowSystem() {
    if (!g_saved.held)
        return;
    restore("QT_QPA_PLATFORM", g_saved.platform);
    restore("QT_IM_MODULE", g_saved.inputMode);
    g_saved = {};
}

} // namespace qm::platform
