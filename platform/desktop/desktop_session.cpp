#include "platform/desktop/desktop_session.h"

#include <QGuiApplication>

namespace qm::platform {

bool isWaylandSession(const QProcessEnvironment &environment, const QString &qtPlatform) {
    if (environment.value(QStringLiteral("XDG_SESSION_TYPE")).compare(QLatin1String("wayland"), Qt::CaseInsensitive) ==
        0)
        return true;
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    return qtPlatform.startsWith(QLatin1String("wayland"));
}

bool isWaylandSession() {
    const QString platform =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::platformName() : QString();
    return isWaylandSession(QProcessEnvironment::systemEnvironment(), platform);
}

QString waylandLimitsNotice(bool wayland) {
    if (!wayland)
        return {};
    return QStringLiteral(
        "This desktop runs Wayland. Sharing this screen, input from your other devices and the shortcuts "
        "Ctrl+Shift+M and Ctrl+Shift+A work through X11 only, so here they reach only apps that run under "
        "XWayland. Sign in to an X11 session (for example \u201cGNOME on Xorg\u201d) to use them fully.");
}

} // namespace qm::platform
