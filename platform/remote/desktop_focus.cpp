#include "platform/remote/desktop_focus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <atspi/atspi.h>

#include <mutex>

namespace qm {

bool DesktopFocus::screenLocked() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive"));
    const QDBusReply<bool> reply = bus.call(call, QDBus::Block, 500);
    return reply.isValid() && reply.value();
}

namespace {

struct Unref {
    void operator()(gpointer p) const {
        if (p)
            g_object_unref(p);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

bool hasState(AtspiAccessible *a, AtspiStateType state) {
    AtspiStateSet *set = atspi_accessible_get_state_set(a);
    if (!set)
        return false;
    const bool has = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return has;
}

// Depth-first search for the focused element below a, visiting at most budget nodes.
Accessible findFocused(AtspiAccessible *a, int &budget) {
    if (--budget < 0)
        return {};
    if (hasState(a, ATSPI_STATE_FOCUSED))
        return Accessible(static_cast<AtspiAccessible *>(g_object_ref(a)));
    GError *error = nullptr;
    const int count = atspi_accessible_get_child_count(a, &error);
    if (error) {
        g_error_free(error);
        return {};
    }
    for (int i = 0; i < count && budget >= 0; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(a, i, nullptr));
        if (!child)
            continue;
        if (Accessible found = findFocused(child.get(), budget))
            return found;
    }
    return {};
}

} // namespace

std::optional<bool> DesktopFocus::focusTakesText() {
    static std::mutex busy;
    std::unique_lock lock(busy, std::try_to_lock);
    if (!lock.owns_lock())
        return std::nullopt;
    static const bool ready = [] {
        const int result = atspi_init();
        atspi_set_timeout(500, 1500);
        return result >= 0;
    }();
    if (!ready)
        return std::nullopt;
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    const int apps = atspi_accessible_get_child_count(desktop.get(), nullptr);
    Accessible focused;
    for (int i = 0; i < apps && !focused; ++i) {
        Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app)
            continue;
        const int windows = atspi_accessible_get_child_count(app.get(), nullptr);
        for (int w = 0; w < windows && !focused; ++w) {
            Accessible window(atspi_accessible_get_child_at_index(app.get(), w, nullptr));
            if (!window || !hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            int budget = 5000;
            focused = findFocused(window.get(), budget);
        }
    }
    if (!focused)
        return std::nullopt;
    const AtspiRole role = atspi_accessible_get_role(focused.get(), nullptr);
    const bool editable = hasState(focused.get(), ATSPI_STATE_EDITABLE);
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_COMBO_BOX:
        return editable || role == ATSPI_ROLE_TERMINAL;
    default:
        return false;
    }
}

} // namespace qm
