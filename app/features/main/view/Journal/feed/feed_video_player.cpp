#include "features/main/view/Journal/feed/feed_video_player.h"

#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/Journal/feed/feed_lent_reel_player.h"
#include "features/main/view/Journal/feed/feed_player_handover.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "repositories/reels_repository.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace qm {

namespace {

QString textOf(const QVariantMap &item, const char *key) {
    const QVariant value = item.value(QLatin1String(key));
    return value.isValid() && !isNull(value) ? scalarText(value) : QString();
}

// The first of keys whose text is not empty, else fallback.
QString firstText(const QVariantMap &item, std::initializer_list<const char *> keys, const QString &fallback = {}) {
    for (const char *key : keys) {
        const QString text = textOf(item, key);
        if (!text.isEmpty())
            return text;
    }
    return fallback;
}

// The first of keys that holds a value, else 0.
QVariant firstValue(const QVariantMap &item, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = item.value(QLatin1String(key));
        if (value.isValid() && !isNull(value))
            return value;
    }
    return 0;
}

} // namespace

FeedVideoPlayer::FeedVideoPlayer(QObject *parent) : QObject(parent) {}

FeedVideoPlayer::~FeedVideoPlayer() { release(false); }

QVariantMap FeedVideoPlayer::mapSingleToReelsVideo(const QVariantMap &item) {
    const QString videoUrl = textOf(item, "videoUrl");
    if (videoUrl.isEmpty())
        return {};
    const QString postId = textOf(item, "id");
    const QString sourceId = textOf(item, "sourceId");
    const QString sourceType = firstText(item, {"sourceType"}, QStringLiteral("post"));
    const QString id = sourceType == QLatin1String("video") && !sourceId.isEmpty() ? sourceId : postId;
    if (id.isEmpty())
        return {};
    const QString collection = stringText(item.value(QStringLiteral("sourceCollection")));
    QVariantMap record{
        {QStringLiteral("id"), id},
        {QStringLiteral("feed_post_id"), postId},
        {QStringLiteral("comment_collection"), collection.isEmpty() ? QStringLiteral("quill_feed_posts") : collection},
        {QStringLiteral("comment_parent_id"), sourceId.isEmpty() ? postId : sourceId},
        {QStringLiteral("video_url"), videoUrl},
        {QStringLiteral("thumbnail_url"), textOf(item, "thumbnailUrl")},
        {QStringLiteral("scene_text"), textOf(item, "content")},
        {QStringLiteral("title"), firstText(item, {"title", "content"})},
        {QStringLiteral("creator"),
         QVariantMap{{QStringLiteral("id"), firstText(item, {"avatarId", "userId"})},
                     {QStringLiteral("name"), firstText(item, {"avatarName", "userName"}, QStringLiteral("Anonymous"))},
                     {QStringLiteral("avatar_url"), textOf(item, "userAvatar")}}},
        {QStringLiteral("engagement"),
         QVariantMap{{QStringLiteral("likes"), firstValue(item, {"likesCount", "likes"})},
                     {QStringLiteral("comments"), firstValue(item, {"commentsCount", "commentCount"})},
                     {QStringLiteral("views"), firstValue(item, {"viewCount"})}}},
        {QStringLiteral("is_liked"), item.value(QStringLiteral("viewerHasLiked")) == QVariant(true)},
        {QStringLiteral("similarity_score"), 1.0},
    };
    for (const char *key : {"audioUrl", "audioTitle", "audioArtist", "audioAvatarId", "audioGlobalMusicId"}) {
        const QVariant value = item.value(QLatin1String(key));
        record.insert(QLatin1String(key), value.isValid() ? value : QVariant());
    }
    return record;
}

void FeedVideoPlayer::setVideoOutput(QObject *output) {
    if (output == m_output)
        return;
    m_output = output;
    // In the short-video feed its page draws the picture.
    if (m_player && !m_inReels)
        m_player->setVideoOutput(output);
    Q_EMIT changed();
}

bool FeedVideoPlayer::initialized() const { return feedPlayerUsable(m_player); }

bool FeedVideoPlayer::playing() const { return m_player && m_player->playbackState() == QMediaPlayer::PlayingState; }

void FeedVideoPlayer::adopt(QMediaPlayer *player) {
    m_player = player;
    // Handed over, it is this screen's now: the thumbnail may go away meanwhile.
    player->setParent(this);
    if (!player->audioOutput())
        player->setAudioOutput(new QAudioOutput(player));
    player->audioOutput()->setVolume(1.0f);
    player->setLoops(QMediaPlayer::Infinite);
    player->setVideoOutput(m_output);
    connect(player, &QMediaPlayer::playbackStateChanged, this, &FeedVideoPlayer::changed);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, &FeedVideoPlayer::changed);
}

// A player of its own for the post's address, adopted before its media starts loading.
QMediaPlayer *FeedVideoPlayer::makePlayer() {
    const QUrl url(m_video.value(QStringLiteral("video_url")).toString());
    if (!url.isValid()) {
        log::debug(QStringLiteral("[FeedVideoPlayer] not an address: ") + url.toString());
        return nullptr;
    }
    auto *made = new QMediaPlayer(this);
    const QPointer<QMediaPlayer> guard = made;
    connect(made, &QMediaPlayer::mediaStatusChanged, this, [guard](QMediaPlayer::MediaStatus status) {
        if (guard && status == QMediaPlayer::LoadedMedia && guard->playbackState() != QMediaPlayer::PlayingState)
            guard->play();
    });
    connect(made, &QMediaPlayer::errorOccurred, this, [](QMediaPlayer::Error, const QString &message) {
        log::debug(QStringLiteral("[FeedVideoPlayer] video error: ") + message);
    });
    adopt(made);
    made->setSource(url);
    return made;
}

void FeedVideoPlayer::open(const QVariant &item, QObject *existingPlayer, qint64 seekMs) {
    if (m_opened || m_closed)
        return;
    m_opened = true;
    auto *entry = qobject_cast<FeedEntry *>(item.value<QObject *>());
    m_item = entry ? entry->toMap() : item.toMap();
    m_video = mapSingleToReelsVideo(m_item);
    auto *handed = qobject_cast<QMediaPlayer *>(existingPlayer);
    if (handed) {
        adopt(handed);
        if (seekMs >= 0)
            handed->setPosition(seekMs);
        handed->play();
    } else if (!m_video.isEmpty()) {
        makePlayer();
    }
    try {
        seedReels();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[FeedVideoPlayer] short-video feed not seeded: ") + QString::fromUtf8(error.what()));
    }
    m_ready = true;
    Q_EMIT changed();
}

void FeedVideoPlayer::seedReels() {
    // The short-video feed's own repository, made and registered here when none is yet
    // (the feed would make the same one): the post always goes on in that feed.
    auto &services = Services::instance();
    std::shared_ptr<ReelsRepository> reels = services.tryFind<ReelsRepository>();
    if (!reels)
        reels = services.put(std::make_shared<ReelsRepository>());
    m_inReels = true;
    // A post without a video gives no record: the short-video feed shows what it holds.
    if (m_video.isEmpty())
        return;
    if (m_player)
        m_player->setVideoOutput(nullptr);
    FeedLentReelPlayer *lent = m_player ? new FeedLentReelPlayer(m_player) : nullptr;
    reels->setVideos(QVariantList{m_video}, 0, lent);
    const QString id = m_video.value(QStringLiteral("id")).toString();
    if (!id.isEmpty())
        spawn(reels->fetchAndAppendRelatedVideos(id));
}

void FeedVideoPlayer::close() { release(true); }

void FeedVideoPlayer::release(bool notify) {
    if (m_closed)
        return;
    m_closed = true;
    QMediaPlayer *player = m_player;
    m_player = nullptr;
    if (player)
        disconnect(player, nullptr, this, nullptr);
    const QString videoUrl = textOf(m_item, "videoUrl");
    auto reels = Services::instance().tryFind<ReelsRepository>();
    if (reels && m_inReels) {
        // The first video's player comes back out of the short-video feed: the one lent
        // to it (still this screen's media player), or one the feed made when it had to.
        ReelPlayer *first = reels->extractController();
        if (auto *lent = qobject_cast<FeedLentReelPlayer *>(first)) {
            player = lent->takePlayer();
            lent->deleteLater();
        } else if (first) {
            first->pause();
            first->deleteLater();
        }
    }
    if (reels)
        reels->disposeAllControllers(); // the short-video feed's other players
    if (player && reels && feedPlayerUsable(player)) {
        const qint64 position = player->position();
        player->pause();
        player->setVideoOutput(nullptr);
        reels->parkReturned(player, position, videoUrl);
        log::print(
            QStringLiteral("💾 [FeedVideoPlayer] Returning controller at %1 ms for %2").arg(position).arg(videoUrl));
    } else if (player) {
        // Still loading (or nowhere to park it): nothing would take it back.
        releaseFeedPlayer(player);
    }
    if (notify)
        Q_EMIT changed();
}

} // namespace qm
