#include "features/main/view/Journal/feed/feed_lent_reel_player.h"

#include "features/main/view/Journal/feed/feed_player_handover.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <stdexcept>

namespace qm {

FeedLentReelPlayer::FeedLentReelPlayer(QMediaPlayer *player, QObject *parent) : ReelPlayer(parent), m_player(player) {
    if (!player) {
        m_ready.completeError(std::runtime_error("No video player was lent."));
        return;
    }
    player->setParent(this);
    if (!player->audioOutput())
        player->setAudioOutput(new QAudioOutput(player));
    connect(player, &QMediaPlayer::positionChanged, this, &ReelPlayer::changed);
    connect(player, &QMediaPlayer::durationChanged, this, &ReelPlayer::changed);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &ReelPlayer::changed);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (feedPlayerUsable(m_player))
            m_ready.complete();
        else if (status == QMediaPlayer::InvalidMedia)
            m_ready.completeError(std::runtime_error("The video cannot be played."));
        if (status == QMediaPlayer::EndOfMedia)
            Q_EMIT finished();
        Q_EMIT changed();
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        m_ready.completeError(std::runtime_error(message.toStdString()));
        Q_EMIT changed();
    });
    if (feedPlayerUsable(player))
        m_ready.complete();
}

FeedLentReelPlayer::~FeedLentReelPlayer() {
    m_ready.completeError(std::runtime_error("The video player was released"));
    if (m_player)
        m_player->stop();
}

QCoro::Task<void> FeedLentReelPlayer::initialize() {
    const Completer<void> ready = m_ready;
    co_await ready;
}

bool FeedLentReelPlayer::isInitialized() const { return feedPlayerUsable(m_player); }
bool FeedLentReelPlayer::isPlaying() const {
    return m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
}
qint64 FeedLentReelPlayer::positionMs() const { return m_player ? m_player->position() : 0; }
qint64 FeedLentReelPlayer::durationMs() const { return m_player ? m_player->duration() : 0; }

void FeedLentReelPlayer::play() {
    if (m_player)
        m_player->play();
}

void FeedLentReelPlayer::pause() {
    if (m_player)
        m_player->pause();
}

void FeedLentReelPlayer::seek(qint64 positionMs) {
    if (m_player)
        m_player->setPosition(positionMs);
}

void FeedLentReelPlayer::setVolume(double volume) {
    if (m_player && m_player->audioOutput())
        m_player->audioOutput()->setVolume(static_cast<float>(volume));
}

void FeedLentReelPlayer::setLooping(bool looping) {
    if (m_player)
        m_player->setLoops(looping ? QMediaPlayer::Infinite : 1);
}

QUrl FeedLentReelPlayer::source() const { return m_player ? m_player->source() : QUrl(); }

void FeedLentReelPlayer::setVideoOutput(QObject *output) {
    if (m_player)
        m_player->setVideoOutput(output);
}

QMediaPlayer *FeedLentReelPlayer::takePlayer() {
    QMediaPlayer *player = m_player;
    m_player = nullptr;
    if (player) {
        disconnect(player, nullptr, this, nullptr);
        player->setParent(nullptr);
    }
    return player;
}

} // namespace qm
