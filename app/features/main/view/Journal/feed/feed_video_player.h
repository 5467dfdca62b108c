#pragma once
// The full-screen video of a feed post. It takes over the player the card's thumbnail
// was running (or makes its own from the post's address) and goes on from the card's
// position. The post becomes the first and only video of a playlist of its own in the
// short-video repository (made and registered when there is none yet), the player
// lent to it, and related videos are fetched behind it: the screen shows the
// short-video feed on it, so the person swipes on into them. On closing the first video's player is taken back and
// parked in the repository's return slot, so the thumbnail of the same video takes it
// back and plays on from where the full-screen video stopped; every other player of
// the short-video feed is released. A player that is not ready when the screen closes
// is released then: nothing would ever take it back.
//
// The short-video record a post makes (mapSingleToReelsVideo) is the one the
// short-video feed reads.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration>

class QMediaPlayer;

namespace qm {

class FeedVideoPlayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool hasPlayer READ hasPlayer NOTIFY changed)
    Q_PROPERTY(bool initialized READ initialized NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(QVariantMap video READ video NOTIFY changed)
    // The post went into the short-video feed: the screen shows that feed on it.
    Q_PROPERTY(bool continuesInReels READ continuesInReels NOTIFY changed)
public:
    explicit FeedVideoPlayer(QObject *parent = nullptr);
    ~FeedVideoPlayer() override;

    // The short-video record of a feed post; empty for a post without a video address
    // or an id.
    Q_INVOKABLE static QVariantMap mapSingleToReelsVideo(const QVariantMap &item);

    QObject *videoOutput() const { return m_output; }
    void setVideoOutput(QObject *output);
    bool ready() const { return m_ready; }
    bool hasPlayer() const { return m_player != nullptr; }
    bool initialized() const;
    bool playing() const;
    QVariantMap video() const { return m_video; }
    QMediaPlayer *player() const { return m_player; }
    bool continuesInReels() const { return m_inReels; }

    // Opens the post (a map or the feed's shared entry): existingPlayer is the thumbnail's player (or none), seekMs
    // where it was (below 0: from the start). Runs once.
    Q_INVOKABLE void open(const QVariant &item, QObject *existingPlayer = nullptr, qint64 seekMs = -1);
    // Parks the player for the thumbnail, or releases it when it is not ready. Runs
    // once; going away closes too.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    void adopt(QMediaPlayer *player);
    QMediaPlayer *makePlayer();
    void seedReels();
    void release(bool notify);

    QVariantMap m_item;
    QVariantMap m_video;
    QPointer<QObject> m_output;
    QPointer<QMediaPlayer> m_player;
    bool m_ready = false;
    bool m_inReels = false;
    bool m_opened = false;
    bool m_closed = false;
};

} // namespace qm
