#include "desktop/player/now_playing_controller.h"

#include "desktop/player/qm_media.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/music/player/background_music_service.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QWindow>

#include <cmath>
#include <exception>

namespace qm {

namespace {

std::shared_ptr<NowPlayingHost> &installedHost() {
    static std::shared_ptr<NowPlayingHost> host;
    return host;
}

std::shared_ptr<NowPlayingHost> &defaultHost() {
    static std::shared_ptr<NowPlayingHost> host;
    return host;
}

QString trimmed(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

QString artworkOf(const MusicTrack &track) {
    const QString url = trimmed(track.artworkUrl);
    if (!url.isEmpty())
        return url;
    if (track.embeddedArt && !track.embeddedArt->isEmpty())
        return QStringLiteral("data:image;base64,") + QString::fromLatin1(track.embeddedArt->toBase64());
    return {};
}

QVariantMap rowOf(const MusicTrack &track, int index) {
    QVariantMap row;
    row.insert(QStringLiteral("index"), index);
    row.insert(QStringLiteral("title"), NowPlayingController::displayTitle(track));
    row.insert(QStringLiteral("artist"), NowPlayingController::displayArtist(track));
    row.insert(QStringLiteral("artworkSource"), artworkOf(track));
    row.insert(QStringLiteral("length"),
               track.durationMs && *track.durationMs > 0 ? qmFormatDuration(*track.durationMs) : QString());
    return row;
}

} // namespace

// ---- registration ----

NowPlayingController::NowPlayingController() = default;

NowPlayingController::~NowPlayingController() {
    disconnect(m_playerWatch);
    disconnect(m_modeWatch);
    disconnect(m_fullScreenWatch);
    m_restingTimer.stop();
}

void NowPlayingController::ensureRegistered() {
    if (isRegistered())
        return;
    auto controller = deletedLater(new NowPlayingController());
    Services::instance().put<NowPlayingController>(controller);
    controller->onInit();
}

NowPlayingController &NowPlayingController::to() { return *Services::instance().get<NowPlayingController>(); }

bool NowPlayingController::isRegistered() { return Services::instance().isRegistered<NowPlayingController>(); }

NowPlayingController *NowPlayingController::create(QQmlEngine *, QJSEngine *) {
    ensureRegistered();
    NowPlayingController *controller = &to();
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

void NowPlayingController::setHost(std::shared_ptr<NowPlayingHost> host) {
    installedHost() = std::move(host);
    if (isRegistered())
        to().onFullScreenChanged();
}

NowPlayingHost &NowPlayingController::host() {
    NowPlayingHost *chosen = installedHost().get();
    if (!chosen) {
        if (!defaultHost())
            defaultHost() = std::make_shared<WindowNowPlayingHost>();
        chosen = defaultHost().get();
    }
    if (m_watchedHost != chosen) {
        disconnect(m_modeWatch);
        disconnect(m_fullScreenWatch);
        m_watchedHost = chosen;
        m_modeWatch = connect(chosen, &NowPlayingHost::windowModeChanged, this, [this] { Q_EMIT stateChanged(); });
        m_fullScreenWatch =
            connect(chosen, &NowPlayingHost::fullScreenChanged, this, [this] { onFullScreenChanged(); });
    }
    return *chosen;
}

BackgroundMusicService &NowPlayingController::player() const { return BackgroundMusicService::instance(); }

void NowPlayingController::onInit() {
    m_restingTimer.setParent(this);
    connect(&m_restingTimer, &Timer::timeout, this, [this] { applyRestingSurface(); });
    m_track = player().currentTrack();
    m_playing = player().isPlaying();
    m_queue = player().playlist();
    for (int i = 0; i < m_queue.size(); ++i)
        m_queueRows << rowOf(m_queue.at(i), i);
    m_playerWatch = connect(&player(), &BackgroundMusicService::changed, this, [this] { onPlayerChanged(); });
    host(); // watches the window's full-screen flag from now on
    if (m_playing)
        m_hasPlayed = true;
}

// ---- watchers ----

void NowPlayingController::onPlayerChanged() {
    const std::optional<MusicTrack> track = player().currentTrack();
    const bool playing = player().isPlaying();
    const bool trackChangedNow = track != m_track;
    const bool playingChanged = playing != m_playing;
    m_track = track;
    m_playing = playing;
    if (playingChanged) {
        if (playing)
            m_hasPlayed = true;
        syncRestingSurface();
    }
    if (trackChangedNow) {
        syncRestingSurface();
        Q_EMIT trackChanged();
    }
    const QList<MusicTrack> queue = player().playlist();
    if (queue != m_queue) {
        m_queue = queue;
        m_queueRows.clear();
        for (int i = 0; i < m_queue.size(); ++i)
            m_queueRows << rowOf(m_queue.at(i), i);
        Q_EMIT queueChanged();
    }
    if (playingChanged || trackChangedNow)
        Q_EMIT stateChanged();
    Q_EMIT playbackChanged();
    Q_EMIT positionChanged();
}

void NowPlayingController::onFullScreenChanged() {
    if (host().isFullScreen())
        return;
    m_windowWasFullScreen = false;
    if (m_playerFullScreen) {
        m_playerFullScreen = false;
        Q_EMIT stateChanged();
    }
}

void NowPlayingController::syncRestingSurface() { m_restingTimer.start(kRestingDelayMs); }

void NowPlayingController::applyRestingSurface() {
    const NowPlayingHost::Mode mode = host().windowMode();
    if (mode == NowPlayingHost::Mode::strip && !hasActiveAudio())
        spawn(host().morphTo(NowPlayingHost::Mode::bubble));
    else if (mode == NowPlayingHost::Mode::bubble && hasActiveAudio())
        spawn(host().morphTo(NowPlayingHost::Mode::strip));
}

void NowPlayingController::setFlag(bool &flag, bool value) {
    if (flag == value)
        return;
    flag = value;
    Q_EMIT stateChanged();
}

// ---- state ----

bool NowPlayingController::hasActiveAudio() const { return m_hasPlayed && player().currentTrack().has_value(); }

int NowPlayingController::windowModeIndex() const {
    return int(const_cast<NowPlayingController *>(this)->host().windowMode());
}

// ---- operations ----

void NowPlayingController::openNowPlaying() {
    if (!player().currentTrack())
        return;
    setFlag(m_fullPlayerOpen, true);
    if (host().windowMode() == NowPlayingHost::Mode::hidden)
        spawn(host().morphTo(NowPlayingHost::Mode::strip));
}

void NowPlayingController::toggleFullPlayer() {
    if (!player().currentTrack())
        return;
    setFlag(m_fullPlayerOpen, !m_fullPlayerOpen);
    if (!m_fullPlayerOpen)
        spawn(exitFullScreen());
}

void NowPlayingController::collapseFullPlayer() {
    spawn(exitFullScreen());
    setFlag(m_fullPlayerOpen, false);
}

QCoro::Task<void> NowPlayingController::toggleFullScreen() {
    if (m_playerFullScreen)
        co_await exitFullScreen();
    else
        co_await enterFullScreen();
}

QCoro::Task<void> NowPlayingController::enterFullScreen() {
    if (m_playerFullScreen)
        co_return;
    m_fullPlayerOpen = true;
    m_playerFullScreen = true;
    Q_EMIT stateChanged();
    std::exception_ptr error;
    try {
        m_windowWasFullScreen = host().isFullScreen();
        if (!m_windowWasFullScreen) {
            co_await host().setWindowFullScreen(true);
            host().setFullScreenFlag(true);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        log::debug(QStringLiteral("[player] setFullScreen failed: ") + log::describe(error));
}

QCoro::Task<void> NowPlayingController::exitFullScreen() {
    if (!m_playerFullScreen)
        co_return;
    m_playerFullScreen = false;
    Q_EMIT stateChanged();
    if (m_windowWasFullScreen) {
        m_windowWasFullScreen = false;
        co_return;
    }
    std::exception_ptr error;
    try {
        co_await host().setWindowFullScreen(false);
        host().setFullScreenFlag(false);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        log::debug(QStringLiteral("[player] exit full screen failed: ") + log::describe(error));
}

QCoro::Task<void> NowPlayingController::closeDockedPlayer() {
    m_fullPlayerOpen = false;
    m_queueOpen = false;
    m_lyricsOpen = false;
    Q_EMIT stateChanged();
    if (m_playerFullScreen)
        co_await exitFullScreen();
    co_await player().stopAndClear();
}

QCoro::Task<void> NowPlayingController::collapseToPill() { co_await host().morphTo(NowPlayingHost::Mode::strip); }

QCoro::Task<void> NowPlayingController::expandFromPill() { co_await host().morphTo(NowPlayingHost::Mode::normal); }

QCoro::Task<void> NowPlayingController::closePillAndStop() {
    co_await player().stopAndClear();
    m_queueOpen = false;
    m_lyricsOpen = false;
    Q_EMIT stateChanged();
    co_await host().morphTo(NowPlayingHost::Mode::bubble);
}

void NowPlayingController::toggleQueuePanel() {
    if (m_queueOpen) {
        setFlag(m_queueOpen, false);
        host().hideContextRail();
        return;
    }
    m_lyricsOpen = false;
    m_queueOpen = true;
    Q_EMIT stateChanged();
    host().showContextRail(QStringLiteral("Queue"), QStringLiteral("DesktopQueuePanel"));
}

void NowPlayingController::toggleLyricsPanel() {
    if (m_lyricsOpen) {
        setFlag(m_lyricsOpen, false);
        host().hideContextRail();
        return;
    }
    m_queueOpen = false;
    m_lyricsOpen = true;
    Q_EMIT stateChanged();
    host().showContextRail(QStringLiteral("Lyrics"), QStringLiteral("DesktopLyricsPanel"));
}

void NowPlayingController::closePanels() {
    m_queueOpen = false;
    m_lyricsOpen = false;
    Q_EMIT stateChanged();
    host().hideContextRail();
}

void NowPlayingController::setPlayerTab(PlayerTab tab) {
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT stateChanged();
}

void NowPlayingController::setPlayerTab(int tab) {
    if (tab >= int(PlayerTab::cover) && tab <= int(PlayerTab::video))
        setPlayerTab(PlayerTab(tab));
}

QCoro::Task<void> NowPlayingController::setVolume(double volume) {
    if (m_muted && volume > 0)
        setFlag(m_muted, false);
    player().setVolume(volume);
    co_return;
}

QCoro::Task<void> NowPlayingController::toggleMute() {
    if (m_muted) {
        m_muted = false;
        Q_EMIT stateChanged();
        player().setVolume(m_volumeBeforeMute <= kSilentVolume ? kRestoredVolume : m_volumeBeforeMute);
        co_return;
    }
    m_volumeBeforeMute = player().volume();
    m_muted = true;
    Q_EMIT stateChanged();
    player().setVolume(0);
}

QCoro::Task<void> NowPlayingController::handleWindowCloseRequest() {
    const NowPlayingHost::Mode target = hasActiveAudio() ? NowPlayingHost::Mode::strip : NowPlayingHost::Mode::bubble;
    co_await host().morphTo(target);
}

// ---- what the views call ----

void NowPlayingController::run(const QString &operation) {
    if (operation == QLatin1String("toggleFullScreen"))
        spawn(toggleFullScreen());
    else if (operation == QLatin1String("enterFullScreen"))
        spawn(enterFullScreen());
    else if (operation == QLatin1String("exitFullScreen"))
        spawn(exitFullScreen());
    else if (operation == QLatin1String("closeDockedPlayer"))
        spawn(closeDockedPlayer());
    else if (operation == QLatin1String("collapseToPill"))
        spawn(collapseToPill());
    else if (operation == QLatin1String("expandFromPill"))
        spawn(expandFromPill());
    else if (operation == QLatin1String("closePillAndStop"))
        spawn(closePillAndStop());
    else if (operation == QLatin1String("toggleMute"))
        spawn(toggleMute());
    else if (operation == QLatin1String("handleWindowCloseRequest"))
        spawn(handleWindowCloseRequest());
    else if (operation == QLatin1String("togglePlayPause"))
        spawn(player().togglePlayPause());
    else if (operation == QLatin1String("playNext"))
        spawn(player().playNext());
    else if (operation == QLatin1String("playPrevious"))
        spawn(player().playPrevious());
    else if (operation == QLatin1String("toggleShuffle"))
        player().toggleShuffle();
    else if (operation == QLatin1String("toggleRepeatMode"))
        player().toggleRepeatMode();
    else
        log::debug(QStringLiteral("[player] unknown operation ") + operation);
}

void NowPlayingController::changeVolume(double volume) { spawn(setVolume(volume)); }

void NowPlayingController::seekToFraction(double fraction) {
    const double duration = durationMs();
    if (duration <= 0)
        return;
    player().seek(qint64(std::llround(duration * qBound(0.0, fraction, 1.0))));
}

void NowPlayingController::playQueueRow(int row) {
    if (row < 0 || row >= m_queue.size())
        return;
    spawn(player().playTrack(m_queue.at(row)));
}

// ---- the player as shown ----

QString NowPlayingController::displayTitle(const MusicTrack &track) {
    const QString t = track.title.value_or(QString());
    return t.isEmpty() ? track.name : t;
}

QString NowPlayingController::displayArtist(const MusicTrack &track) {
    const QString artist = track.artist().value_or(QString());
    return artist.isEmpty() ? QStringLiteral("Quillmere") : artist;
}

QStringList NowPlayingController::chipsFor(const MusicTrack &track) {
    QStringList chips;
    for (const QString &chip : {trimmed(track.mood), trimmed(track.genre)})
        if (!chip.isEmpty() && !chips.contains(chip))
            chips << chip;
    if (chips.isEmpty()) {
        const QString style = trimmed(track.style);
        if (!style.isEmpty()) {
            const QString first = style.section(QLatin1Char(','), 0, 0).trimmed();
            if (!first.isEmpty())
                chips << first;
        }
    }
    return chips;
}

QString NowPlayingController::title() const { return m_track ? displayTitle(*m_track) : QString(); }
QString NowPlayingController::artistLine() const { return m_track ? displayArtist(*m_track) : QString(); }
QString NowPlayingController::artworkSource() const { return m_track ? artworkOf(*m_track) : QString(); }
QString NowPlayingController::videoUrl() const { return m_track ? trimmed(m_track->videoUrl) : QString(); }
QStringList NowPlayingController::chips() const { return m_track ? chipsFor(*m_track) : QStringList(); }
bool NowPlayingController::isPlaying() const { return player().isPlaying(); }
bool NowPlayingController::isLoading() const { return player().isLoading(); }
double NowPlayingController::durationMs() const { return double(player().durationMs().value_or(0)); }
double NowPlayingController::positionMs() const { return double(player().positionMs()); }
double NowPlayingController::volume() const { return player().volume(); }
int NowPlayingController::repeatModeIndex() const { return int(player().repeatMode()); }
bool NowPlayingController::shuffle() const { return player().shuffleEnabled(); }
int NowPlayingController::currentIndex() const { return player().currentIndex(); }

double NowPlayingController::progress() const {
    const double duration = durationMs();
    if (duration <= 0)
        return 0;
    return qBound(0.0, positionMs() / duration, 1.0);
}

// ---- the plain window host ----

QString nowPlayingModeName(NowPlayingHost::Mode mode) {
    static const char *names[] = {"normal", "dock", "strip", "bubble", "hidden"};
    return QStringLiteral("QmWindowMode.") + QLatin1String(names[int(mode)]);
}

WindowNowPlayingHost::WindowNowPlayingHost(QWindow *window, QObject *parent)
    : NowPlayingHost(parent), m_window(window) {}

QWindow *WindowNowPlayingHost::window() const {
    if (!m_window) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty())
            m_window = windows.first();
    }
    if (m_window && !m_watching)
        watch(m_window);
    return m_window;
}

void WindowNowPlayingHost::watch(QWindow *w) const {
    m_watching = true;
    auto *self = const_cast<WindowNowPlayingHost *>(this);
    connect(w, &QWindow::visibleChanged, self, &NowPlayingHost::windowModeChanged);
    connect(w, &QWindow::windowStateChanged, self,
            [self](Qt::WindowState state) { self->setFullScreenFlag(state == Qt::WindowFullScreen); });
}

NowPlayingHost::Mode WindowNowPlayingHost::windowMode() const {
    QWindow *w = window();
    return w && !w->isVisible() ? Mode::hidden : Mode::normal;
}

QCoro::Task<void> WindowNowPlayingHost::morphTo(Mode mode) {
    QWindow *w = window();
    if (!w)
        co_return;
    switch (mode) {
    case Mode::normal:
        w->show();
        w->raise();
        w->requestActivate();
        break;
    case Mode::hidden:
        w->hide();
        break;
    default:
        // The plain window has no dock, strip or bubble form; it stays as it is.
        log::debug(QStringLiteral("[player] the plain window cannot become ") + nowPlayingModeName(mode));
        break;
    }
    co_return;
}

void WindowNowPlayingHost::setFullScreenFlag(bool on) {
    if (m_fullScreen == on)
        return;
    m_fullScreen = on;
    Q_EMIT fullScreenChanged();
}

QCoro::Task<void> WindowNowPlayingHost::setWindowFullScreen(bool on) {
    QWindow *w = window();
    if (!w)
        throw std::runtime_error("no window");
    if (on)
        w->showFullScreen();
    else
        w->showNormal();
    co_return;
}

void WindowNowPlayingHost::showContextRail(const QString &, const QString &) {}
void WindowNowPlayingHost::hideContextRail() {}

} // namespace qm
