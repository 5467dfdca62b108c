#include "features/main/view/Journal/feed/feed_video_thumbnail.h"

#include "features/main/view/Journal/feed/feed_player_handover.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "repositories/reels_repository.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

#include <optional>
#include <utility>

namespace qm {

namespace {
// When a list of cards last moved, on the process clock (none yet: long ago).
std::optional<qint64> g_listMovedAt;
} // namespace

void FeedVideoThumbnail::noteListMoved() { g_listMovedAt = Clock::instance().elapsedMs(); }

FeedVideoThumbnail::FeedVideoThumbnail(QObject *parent) : QObject(parent), m_settle(new Timer(this)) {
    connect(m_settle, &Timer::timeout, this, [this] {
        // A card that stays fully in view while the list goes on moving has no new
        // share to report: the list's own movement says it has not settled.
        const qint64 quiet = g_listMovedAt ? Clock::instance().elapsedMs() - *g_listMovedAt : kSettleMs;
        if (quiet >= 0 && quiet < kSettleMs) {
            m_settle->start(kSettleMs - quiet);
            return;
        }
        if (m_fraction >= kCreateAt && !m_player && !m_handedOff)
            ensureVideo();
        Q_EMIT changed();
    });
}

bool FeedVideoThumbnail::settling() const { return m_settle->isActive(); }

FeedVideoThumbnail::~FeedVideoThumbnail() {
    *m_alive = false;
    if (!m_handedOff)
        releaseFeedPlayer(m_player);
}

bool FeedVideoThumbnail::playing() const { return m_player && m_player->playbackState() == QMediaPlayer::PlayingState; }

void FeedVideoThumbnail::setVideoUrl(const QString &url) {
    if (url == m_videoUrl)
        return;
    disposeVideo();
    m_videoUrl = url;
    Q_EMIT changed();
}

void FeedVideoThumbnail::setVideoOutput(QObject *output) {
    if (output == m_output)
        return;
    m_output = output;
    if (m_player)
        m_player->setVideoOutput(output);
    Q_EMIT changed();
}

void FeedVideoThumbnail::applyVolume() {
    if (m_player && m_player->audioOutput())
        m_player->audioOutput()->setVolume(m_muted ? 0.0f : 1.0f);
}

void FeedVideoThumbnail::adopt(QMediaPlayer *player, bool muted) {
    m_player = player;
    player->setParent(this);
    if (!player->audioOutput())
        player->setAudioOutput(new QAudioOutput(player));
    player->setLoops(QMediaPlayer::Infinite);
    player->setVideoOutput(m_output);
    m_muted = muted;
    applyVolume();
    connect(player, &QMediaPlayer::playbackStateChanged, this, &FeedVideoThumbnail::changed);
}

void FeedVideoThumbnail::onVisibilityChanged(double fraction) {
    m_fraction = fraction;
    if (m_handedOff) {
        if (fraction < kPlayAt)
            return;
        m_handedOff = false;
        m_shouldPlay = true;
        bool givenBack = false;
        if (auto reels = Services::instance().tryFind<ReelsRepository>();
            reels && m_player && reels->returnedPlayer() == m_player) {
            reels->clearReturned();
            givenBack = true;
        }
        if (m_player && feedPlayerUsable(m_player)) {
            // Back from the full-screen video, which drew it on its own picture.
            m_player->setParent(this);
            m_player->setVideoOutput(m_output);
            m_player->setLoops(QMediaPlayer::Infinite);
            applyVolume();
            m_player->play();
            m_initialized = true;
            m_takenBack = true;
            Q_EMIT changed();
            return;
        }
        if (m_player) {
            // Given back unusable (its pipeline failed while lent): let it go.
            QMediaPlayer *failed = std::exchange(m_player, nullptr);
            if (givenBack) {
                disconnect(failed, nullptr, this, nullptr);
                releaseFeedPlayer(failed);
            }
            m_initialized = false;
            Q_EMIT changed();
        }
    }
    if (fraction >= kCreateAt && !m_player)
        settleThenEnsure();
    else if (fraction < kCreateAt)
        m_settle->stop();
    if (fraction >= kPlayAt) {
        m_shouldPlay = true;
        if (m_initialized && m_player)
            m_player->play();
    } else {
        if (m_initialized && m_player)
            m_player->pause();
        m_shouldPlay = false;
        if (fraction <= 0)
            disposeVideo();
    }
    Q_EMIT changed();
}

void FeedVideoThumbnail::settleThenEnsure() {
    // Coming back from the full-screen video costs nothing: no wait for that.
    if (reclaimParked())
        return;
    // The wait ends once the list has stood still for kSettleMs, so only a card the
    // reader stopped on builds its player.
    if (!m_videoUrl.isEmpty() && !m_handedOff && !m_settle->isActive())
        m_settle->start(kSettleMs);
}

bool FeedVideoThumbnail::reclaimParked() {
    if (m_videoUrl.isEmpty() || m_player || m_handedOff)
        return false;
    auto reels = Services::instance().tryFind<ReelsRepository>();
    if (!reels)
        return false;
    qint64 position = 0;
    QObject *parked = reels->takeReturned(m_videoUrl, &position);
    if (!parked)
        return false;
    auto *player = qobject_cast<QMediaPlayer *>(parked);
    if (!feedPlayerUsable(player)) {
        releaseFeedPlayer(player);
        if (!player)
            parked->deleteLater();
        return false;
    }
    m_settle->stop();
    adopt(player, false);
    player->setPosition(position);
    m_initialized = true;
    if (m_shouldPlay)
        player->play();
    log::print(QStringLiteral("♻️ [_VideoThumbnail] Reclaimed fullscreen controller at %1 ms").arg(position));
    Q_EMIT changed();
    return true;
}

void FeedVideoThumbnail::ensureVideo() {
    if (m_videoUrl.isEmpty() || m_player || m_handedOff)
        return;
    if (reclaimParked())
        return;
    const QUrl url(m_videoUrl);
    if (!url.isValid()) {
        log::debug(QStringLiteral("[_VideoThumbnail] init error: not an address: ") + m_videoUrl);
        return;
    }
    auto *player = new QMediaPlayer(this);
    adopt(player, m_muted);
    // A new player starts silent; the chip follows it.
    m_muted = true;
    applyVolume();
    const QPointer<QMediaPlayer> made = player;
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, made](QMediaPlayer::MediaStatus status) {
        if (!made || made != m_player || m_initialized)
            return;
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
            m_initialized = true;
            if (m_shouldPlay)
                made->play();
            Q_EMIT changed();
        } else if (status == QMediaPlayer::InvalidMedia) {
            log::debug(QStringLiteral("[_VideoThumbnail] init error: ") + made->errorString());
            disposeVideo();
        }
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, made](QMediaPlayer::Error, const QString &message) {
        // A player lent to the full-screen video is that page's to report on: taking it
        // down here would pull the picture from under it. Back on the card, a player
        // that failed meanwhile is not taken back.
        if (!made || made != m_player || m_handedOff)
            return;
        log::debug(QStringLiteral("[_VideoThumbnail] init error: ") + message);
        // A player taken back from the full-screen video had played: its pipeline ending
        // (the media engine does that under load) leaves the card to build its own again
        // once the list stands still, as for one given back unusable. A new player that
        // fails is not tried again.
        const bool takenBack = m_takenBack;
        disposeVideo();
        if (takenBack && m_fraction >= kCreateAt)
            settleThenEnsure();
    });
    player->setSource(url);
    Q_EMIT changed();
}

void FeedVideoThumbnail::disposeVideo() {
    m_settle->stop();
    QMediaPlayer *old = m_player;
    m_player = nullptr;
    m_initialized = false;
    m_takenBack = false;
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        releaseFeedPlayer(old);
        Q_EMIT changed();
    }
}

void FeedVideoThumbnail::toggleMute() {
    if (!m_player || !m_initialized)
        return;
    m_muted = !m_muted;
    applyVolume();
    Q_EMIT changed();
}

qint64 FeedVideoThumbnail::handOff() {
    m_handedOff = true;
    Q_EMIT changed();
    return m_player ? m_player->position() : -1;
}

} // namespace qm
