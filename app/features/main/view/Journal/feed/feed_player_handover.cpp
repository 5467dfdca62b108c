#include "features/main/view/Journal/feed/feed_player_handover.h"

#include <QMediaPlayer>
#include <QUrl>

namespace qm {

bool feedPlayerUsable(const QMediaPlayer *player) {
    if (!player)
        return false;
    const auto status = player->mediaStatus();
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
}

void releaseFeedPlayer(QMediaPlayer *player) {
    if (!player)
        return;
    player->stop();
    player->setVideoOutput(nullptr);
    // Whoever still holds it until the deferred delete sees no media: not usable.
    player->setSource(QUrl());
    player->deleteLater();
}

} // namespace qm
