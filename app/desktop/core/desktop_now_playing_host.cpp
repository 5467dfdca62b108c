#include "desktop/core/desktop_now_playing_host.h"

#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/window/desktop_window_service.h"

#include <QRegularExpression>

namespace qm {

DesktopNowPlayingHost::DesktopNowPlayingHost(DesktopWindowService *window, DesktopShellController *shell,
                                             QObject *parent)
    : NowPlayingHost(parent), m_window(window), m_shell(shell) {
    DesktopWindowService &service = this->window();
    connect(&service, &DesktopWindowService::modeChanged, this, &NowPlayingHost::windowModeChanged);
    connect(&service, &DesktopWindowService::fullScreenChanged, this, &NowPlayingHost::fullScreenChanged);
}

DesktopWindowService &DesktopNowPlayingHost::window() const {
    return m_window ? *m_window : DesktopWindowService::instance();
}

DesktopShellController &DesktopNowPlayingHost::shell() const {
    return m_shell ? *m_shell : DesktopShellController::ensureRegistered();
}

// The two mode lists are in the same order.
NowPlayingHost::Mode DesktopNowPlayingHost::windowMode() const { return Mode(int(window().mode())); }

QCoro::Task<void> DesktopNowPlayingHost::morphTo(Mode mode) {
    auto morphing = window().morphTo(QmWindowMode(int(mode)));
    co_await std::move(morphing);
}

bool DesktopNowPlayingHost::isFullScreen() const { return window().isFullScreen(); }

void DesktopNowPlayingHost::setFullScreenFlag(bool on) { window().setFullScreenFlag(on); }

QCoro::Task<void> DesktopNowPlayingHost::setWindowFullScreen(bool on) {
    auto switching = window().setWindowFullScreen(on);
    co_await std::move(switching);
}

void DesktopNowPlayingHost::showContextRail(const QString &title, const QString &panel) {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    if (!plainName.match(panel).hasMatch())
        return;
    shell().showContextRailView(title, qmlFileUrl(QStringLiteral("desktop/player/") + panel + QStringLiteral(".qml")));
}

void DesktopNowPlayingHost::hideContextRail() { shell().hideContextRail(); }

} // namespace qm
