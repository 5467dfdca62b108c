#include "features/main/view/Journal/feed/feed_music_player.h"

#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/music/player/background_music_service.h"
#include "services/publishing/music/music_engagement_service.h"

#include <algorithm>

namespace qm {

namespace {

FeedMusicLibrary defaultLibrary() {
    FeedMusicLibrary library;
    library.play = [](MusicTrack track) -> QCoro::Task<void> {
        auto controller = MusicLibraryController::getOrCreate();
        auto playing = controller->play(std::move(track), false);
        co_await std::move(playing);
    };
    library.expandPlayer = [] {
        auto controller = MusicLibraryController::getOrCreate();
        controller->showPlayer();
        controller->expandPlayer();
    };
    library.trackView = [](QString id) { return MusicEngagementService::trackView(std::move(id)); };
    return library;
}

FeedMusicLibrary &library() {
    static FeedMusicLibrary current = defaultLibrary();
    return current;
}

} // namespace

void FeedMusicPlayerState::setLibrary(FeedMusicLibrary replacement) { library() = std::move(replacement); }
void FeedMusicPlayerState::resetLibrary() { library() = defaultLibrary(); }

FeedMusicPlayerState::FeedMusicPlayerState(QObject *parent) : QObject(parent) {
    BackgroundMusicService &player = BackgroundMusicService::instance();
    connect(&player, &BackgroundMusicService::changed, this, [this] {
        if (m_audioUrl.isEmpty() && m_sourceId.isEmpty() && !m_isCurrent)
            return; // not a music post: nothing to follow
        const BackgroundMusicService &service = BackgroundMusicService::instance();
        const auto current = service.currentTrack();
        const bool nowCurrent = current && matchesTrack(*current, m_audioUrl, m_sourceId);
        if (nowCurrent != m_isCurrent || (nowCurrent && service.isPlaying() != m_isPlaying)) {
            syncFromService();
            return;
        }
        if (!m_isCurrent)
            return;
        const qint64 position = service.positionMs();
        const auto length = service.durationMs();
        if (position == m_positionMs && !(length && *length > 0 && *length != m_durationMs))
            return;
        m_positionMs = position;
        if (length && *length > 0)
            m_durationMs = *length;
        Q_EMIT stateChanged();
    });
}

FeedMusicPlayerState::~FeedMusicPlayerState() {
    *m_alive = false;
    if (m_viewTimer)
        Clock::instance().cancel(m_viewTimer);
}

#define QM_FEED_MUSIC_SETTER(name, member)                                                                             \
    void FeedMusicPlayerState::name(const QString &v) {                                                                \
        if (v == member)                                                                                               \
            return;                                                                                                    \
        member = v;                                                                                                    \
        Q_EMIT inputsChanged();                                                                                        \
        syncFromService();                                                                                             \
    }
QM_FEED_MUSIC_SETTER(setAudioUrl, m_audioUrl)
QM_FEED_MUSIC_SETTER(setCoverUrl, m_coverUrl)
QM_FEED_MUSIC_SETTER(setTitle, m_title)
QM_FEED_MUSIC_SETTER(setArtist, m_artist)
QM_FEED_MUSIC_SETTER(setPostId, m_postId)
QM_FEED_MUSIC_SETTER(setSourceId, m_sourceId)
QM_FEED_MUSIC_SETTER(setAvatarId, m_avatarId)
#undef QM_FEED_MUSIC_SETTER

QVariant FeedMusicPlayerState::durationMsInput() const {
    return m_durationInput ? QVariant(*m_durationInput) : QVariant();
}

void FeedMusicPlayerState::setDurationMsInput(const QVariant &v) {
    const std::optional<qint64> given = music::toInt(v);
    if (given == m_durationInput)
        return;
    m_durationInput = given;
    Q_EMIT inputsChanged();
}

void FeedMusicPlayerState::setPauseWhenHidden(bool v) {
    if (v == m_pauseWhenHidden)
        return;
    m_pauseWhenHidden = v;
    Q_EMIT inputsChanged();
}

void FeedMusicPlayerState::setCovered(bool v) {
    if (v == m_covered)
        return;
    m_covered = v;
    Q_EMIT inputsChanged();
}

double FeedMusicPlayerState::progress() const {
    if (m_durationMs < 1)
        return 0.0;
    return std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0);
}

QString FeedMusicPlayerState::formatDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool FeedMusicPlayerState::matchesTrack(const MusicTrack &track, const QString &audioUrl, const QString &sourceId) {
    if (!audioUrl.isEmpty() && track.url == audioUrl)
        return true;
    if (sourceId.isEmpty())
        return false;
    return track.musicId == sourceId || track.globalMusicId == sourceId;
}

MusicTrack FeedMusicPlayerState::track() const {
    MusicTrack t;
    t.name = m_title.isEmpty() ? QStringLiteral("Untitled") : m_title;
    t.url = m_audioUrl;
    t.path = m_audioUrl;
    if (!m_coverUrl.isEmpty())
        t.artworkUrl = m_coverUrl;
    if (!m_title.isEmpty())
        t.title = m_title;
    t.storedArtist = m_artist;
    t.storedAvatarName = m_artist;
    if (!m_avatarId.isEmpty())
        t.avatarId = m_avatarId;
    t.durationMs = m_durationInput;
    if (!m_sourceId.isEmpty()) {
        t.musicId = m_sourceId;
        t.globalMusicId = m_sourceId;
    }
    t.hasLyrics = false;
    t.hasWordLyrics = false;
    t.isPublished = false;
    return t;
}

void FeedMusicPlayerState::syncFromService() {
    const BackgroundMusicService &service = BackgroundMusicService::instance();
    const auto current = service.currentTrack();
    m_isCurrent = current && matchesTrack(*current, m_audioUrl, m_sourceId);
    if (m_isCurrent) {
        m_isPlaying = service.isPlaying();
        m_positionMs = service.positionMs();
        if (const auto length = service.durationMs(); length && *length > 0)
            m_durationMs = *length;
    } else {
        m_isPlaying = false;
        m_positionMs = 0;
    }
    Q_EMIT stateChanged();
}

void FeedMusicPlayerState::togglePlayPause() {
    const qint64 now = Clock::instance().elapsedMs();
    if (m_lastToggleAt && now - *m_lastToggleAt < kTapGuardMs)
        return;
    m_lastToggleAt = now;
    BackgroundMusicService &service = BackgroundMusicService::instance();
    if (m_isCurrent) {
        const bool wasPlaying = m_isPlaying;
        m_isPlaying = !wasPlaying;
        Q_EMIT stateChanged();
        if (wasPlaying)
            service.pause();
        else
            service.play();
        return;
    }
    m_isPlaying = true;
    m_isCurrent = true;
    Q_EMIT stateChanged();
    spawn(playThenTrack());
}

QCoro::Task<void> FeedMusicPlayerState::playThenTrack() {
    const std::shared_ptr<bool> alive = m_alive;
    co_await playTrack();
    if (*alive)
        startViewTracking();
}

QCoro::Task<void> FeedMusicPlayerState::playTrack() {
    if (m_audioUrl.isEmpty())
        co_return;
    const MusicTrack chosen = track();
    if (m_durationInput && *m_durationInput > 0) {
        m_durationMs = *m_durationInput;
        Q_EMIT stateChanged();
    }
    try {
        auto playing = library().play(chosen);
        co_await std::move(playing);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[FeedMusicPlayer] play failed: ") + QString::fromUtf8(e.what()));
    }
}

void FeedMusicPlayerState::seek(double fraction) {
    if (!canSeek())
        return;
    BackgroundMusicService::instance().seek(qint64(std::llround(std::clamp(fraction, 0.0, 1.0) * m_durationMs)));
}

void FeedMusicPlayerState::openInFullPlayer() {
    if (!m_isCurrent)
        spawn(playTrack());
    if (library().expandPlayer)
        library().expandPlayer();
}

void FeedMusicPlayerState::startViewTracking() {
    if (m_viewTimer) {
        Clock::instance().cancel(m_viewTimer);
        m_viewTimer = 0;
    }
    if (m_viewCounted || m_sourceId.isEmpty())
        return;
    const std::shared_ptr<bool> alive = m_alive;
    m_viewTimer = Clock::instance().schedule(kListenAfterMs, [this, alive] {
        if (!*alive)
            return;
        m_viewTimer = 0;
        const BackgroundMusicService &service = BackgroundMusicService::instance();
        const auto current = service.currentTrack();
        if (m_viewCounted || !current || !matchesTrack(*current, m_audioUrl, m_sourceId) || !service.isPlaying())
            return;
        m_viewCounted = true;
        spawn([](QString id) -> QCoro::Task<void> {
            try {
                auto counting = library().trackView(std::move(id));
                co_await std::move(counting);
            } catch (...) {
            }
        }(m_sourceId));
    });
}

void FeedMusicPlayerState::onVisibilityChanged(double fraction) {
    if (!m_pauseWhenHidden || m_covered)
        return;
    if (fraction >= kVisibleAt) {
        m_isVisible = true;
        return;
    }
    if (!m_isVisible)
        return;
    m_isVisible = false;
    const BackgroundMusicService &service = BackgroundMusicService::instance();
    const auto current = service.currentTrack();
    if (current && matchesTrack(*current, m_audioUrl, m_sourceId) && service.isPlaying())
        BackgroundMusicService::instance().pause();
}

} // namespace qm
