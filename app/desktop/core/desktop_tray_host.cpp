#include "desktop/core/desktop_tray_host.h"

#include "desktop/dock/agent_dock_controller.h"
#include "desktop/player/now_playing_controller.h"
#include "desktop/window/desktop_window_service.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/avatar/live_avatar_names.h"
#include "services/loops/run_protocol_client.h"
#include "services/music/player/background_music_service.h"

#include <exception>

namespace qm {

namespace {

void note(const QString &message) { log::print(log::tagged(QStringLiteral("tray"), message)); }

} // namespace

DesktopFrameTrayHost::DesktopFrameTrayHost(DesktopWindowService *service, QWindow *window, QObject *parent)
    : WindowTrayHost(window, parent), m_service(service) {
    connect(&this->service(), &DesktopWindowService::modeChanged, this, &DesktopTrayHost::windowModeChanged);
    connect(&this->service(), &DesktopWindowService::floatingOnTopChanged, this, &DesktopTrayHost::windowModeChanged);
    auto &player = BackgroundMusicService::instance();
    connect(&player, &BackgroundMusicService::changed, this, &DesktopFrameTrayHost::onPlayerChanged);
    const auto track = player.currentTrack();
    m_lastTrackPath = track ? std::optional<QString>(track->path) : std::nullopt;
    m_lastPlaying = player.isPlaying();
}

DesktopWindowService &DesktopFrameTrayHost::service() const {
    return m_service ? *m_service : DesktopWindowService::instance();
}

// The player reports every change at once; the tray hears only of a new track or a
// new playing flag.
void DesktopFrameTrayHost::onPlayerChanged() {
    auto &player = BackgroundMusicService::instance();
    const auto track = player.currentTrack();
    const std::optional<QString> path = track ? std::optional<QString>(track->path) : std::nullopt;
    if (path != m_lastTrackPath) {
        m_lastTrackPath = path;
        Q_EMIT trackChanged();
    }
    if (player.isPlaying() != m_lastPlaying) {
        m_lastPlaying = player.isPlaying();
        Q_EMIT playingChanged();
    }
}

std::optional<TrayTrack> DesktopFrameTrayHost::currentTrack() const {
    const auto track = BackgroundMusicService::instance().currentTrack();
    if (!track)
        return std::nullopt;
    TrayTrack shown;
    shown.title = track->title.value_or(QString());
    shown.fileName = track->name;
    shown.artist = track->storedArtist.value_or(QString());
    if (track->avatarId)
        shown.avatarLiveName = LiveAvatarNames::name(*track->avatarId).value_or(QString());
    shown.avatarStoredName = track->storedAvatarName.value_or(QString());
    return shown;
}

bool DesktopFrameTrayHost::isPlaying() const { return BackgroundMusicService::instance().isPlaying(); }

bool DesktopFrameTrayHost::isWindowHidden() const {
    if (!service().hasWindow())
        return WindowTrayHost::isWindowHidden();
    return service().isHidden();
}

QCoro::Task<void> DesktopFrameTrayHost::settleOutbox() { return RunProtocolClient::settleOutbox(); }

bool DesktopFrameTrayHost::keepOnTop() const { return service().floatingOnTop(); }

void DesktopFrameTrayHost::showWindow() { service().showFromAnywhere(); }

void DesktopFrameTrayHost::openAgentDock() {
    AgentDockController::ensureRegistered();
    AgentDockController::to().run(QStringLiteral("open"));
}

void DesktopFrameTrayHost::togglePlayPause() { spawn(BackgroundMusicService::instance().togglePlayPause()); }

void DesktopFrameTrayHost::nextTrack() { spawn(BackgroundMusicService::instance().playNext()); }

void DesktopFrameTrayHost::previousTrack() { spawn(BackgroundMusicService::instance().playPrevious()); }

void DesktopFrameTrayHost::showFloatingPlayer() { service().enterStripMode(); }

void DesktopFrameTrayHost::showCompanion() { spawn(service().morphTo(AgentDockController::restingMode())); }

void DesktopFrameTrayHost::hideToTray() { service().hideToTray(); }

void DesktopFrameTrayHost::setFloatingOnTop(bool on) { service().setFloatingOnTop(on); }

void DesktopFrameTrayHost::closeToRestingMode() { spawn(goToRestingMode()); }

QCoro::Task<void> DesktopFrameTrayHost::goToRestingMode() {
    std::exception_ptr failure;
    try {
        if (NowPlayingController::isRegistered()) {
            auto closing = NowPlayingController::to().handleWindowCloseRequest();
            co_await std::move(closing);
        } else {
            auto morphing = service().morphTo(QmWindowMode::bubble);
            co_await std::move(morphing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    note(QStringLiteral("close handling failed, hiding: ") + log::describe(failure));
    try {
        hideWindow();
    } catch (...) {
    }
}

} // namespace qm
