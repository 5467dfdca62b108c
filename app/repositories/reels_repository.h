#pragma once
// The short-video feed for the whole application: the ordered reel records the
// vertical feed pages through, the ids handed out so far, the paging state, where the
// person was, and the pool of video players around the reel on screen. Registered
// for the whole process by the start-up bindings, deleted at sign-out.
//
// The list is filled from the main backend's recommendations for the current avatar
// (ten at a time; the newest public videos of the document store when that fails),
// from one given video followed by recommendations (a shared link), or by another
// screen through setVideos (a grid, a series, a feed post shown full screen), which
// grows by further recommendations at its end.
//
// A reel record is a map: "id", "video_url", "thumbnail_url", "scene_text", "title",
// the soundtrack ("audioUrl", "audioTitle", "audioArtist", "audioAvatarId",
// "audioGlobalMusicId"), "creator" {"id", "avatarId", "name", "avatar_url"},
// "engagement" {"likes", "comments", "views"}, "is_liked" and "similarity_score";
// a feed post adds "feed_post_id", "comment_collection" and "comment_parent_id".
//
// The pool keeps at most seven players, three on each side of the newest one, keyed
// by the reel's index; players are made by the factory the screen side installs and
// play from the video cache when a fresh copy is there. Its return slot keeps the one
// player the full-screen video parked on closing, with its position and address,
// until the feed's thumbnail of that video takes it back.

#include "foundation/async.h"
#include "foundation/clock.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct LoopItem;

// One video player of the pool, as the screen side makes it.
class ReelPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Completes when the video can be played; throws when it cannot be opened or the
    // player is released first.
    virtual QCoro::Task<void> initialize() = 0;
    virtual bool isInitialized() const = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(qint64 positionMs) = 0;
    virtual void setVolume(double volume) = 0;
    virtual void setLooping(bool looping) = 0;
    // The address it was made from (a file: address when it plays a cached copy).
    virtual QUrl source() const = 0;
    // Where the pictures go (a QML VideoOutput); players without pictures ignore it.
    virtual void setVideoOutput(QObject *output) { Q_UNUSED(output); }

    // The screens' way to show a player: an output draws one player at a time, so
    // handing it to this player first takes it from the player that had it, and
    // nullptr lets go of this player's output. An output about to be destroyed is let
    // go with releaseOutput: its video sink dies with it, and a player still feeding
    // that sink would write into freed memory.
    void drawInto(QObject *output);
    QObject *output() const { return m_output; }
    static void releaseOutput(QObject *output);
    ~ReelPlayer() override;

    // The pool is done with the player: it goes when that is safe (at once unless the
    // backend says otherwise).
    virtual void retire() { deleteLater(); }

Q_SIGNALS:
    // Position, playing state, duration or size changed.
    void changed();
    // The video played to its end.
    void finished();

private:
    QObject *m_output = nullptr;
};

// Makes a player for a network address or a cached file. Installed by the screen
// side; without one no player is made.
using ReelPlayerFactory = std::function<ReelPlayer *(const QUrl &source, bool fromFile)>;

class ReelsRepository : public QObject {
    Q_OBJECT
    Q_PROPERTY(int feedVersion READ feedVersion NOTIFY feedVersionChanged)
public:
    static constexpr const char *kLastIndexKey = "reels_last_index";
    static constexpr int kPageSize = 10;
    static constexpr int kRelatedPageSize = 15;
    static constexpr qint64 kSaveDelayMs = 700;
    static constexpr int kWindow = 3;
    static constexpr qint64 kSecondWarmMs = 450;
    static constexpr qint64 kSecondWarmWhenReadyMs = 500;
    static constexpr qint64 kReplacedPlayersGoMs = 150;
    static constexpr qint64 kInitPollMs = 16;
    static constexpr qint64 kInitPollLimitMs = 3000;

    explicit ReelsRepository(QObject *parent = nullptr);
    ~ReelsRepository() override;

    static void setPlayerFactory(ReelPlayerFactory factory);
    static bool hasPlayerFactory();

    // ---- the feed ----
    const QVariantList &reels() const { return m_reels; }
    int count() const { return static_cast<int>(m_reels.size()); }
    QStringList seenIds() const { return m_seenIds; }
    int lastIndex() const { return m_lastIndex; }
    qint64 lastPositionMs() const { return m_lastPositionMs; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_isLoading; }
    bool isCustomPlaylist() const { return m_isCustomPlaylist; }
    int feedVersion() const { return m_feedVersion; }

    // Signed in: init, then prefetchVideos; failures are swallowed. Run once the
    // repository is registered.
    QCoro::Task<void> start();
    // Reads the last index from the settings box.
    void init();
    // Resets to the main feed and loads its first page from the network.
    QCoro::Task<QVariantList> getVideos();
    // The target video first, then recommendations. An empty list while a load runs.
    QCoro::Task<QVariantList> getVideosWithTarget(QString videoId);
    // The next page; the list when it grew or a load ran, an empty list otherwise.
    QCoro::Task<QVariantList> loadMore(std::optional<int> anchorIndex = std::nullopt);
    // Appends up to 15 further recommendations after videoId.
    QCoro::Task<void> fetchAndAppendRelatedVideos(QString videoId);
    // Appends the records whose ids are new; feedVersion rises in any case.
    void appendVideos(const QVariantList &records);
    // Installs a custom playlist; existingController (taken over) becomes index 0's
    // player and keeps playing while the old players go.
    void setVideos(const QVariantList &records, int startIndex, ReelPlayer *existingController = nullptr);
    // Remembers where the person is; the index reaches the disk 700 ms after the last call.
    void saveState(int index, qint64 positionMs);
    // Forgets the feed (sign-out, account deletion).
    void clearCache();
    QCoro::Task<void> prefetchVideos();
    bool hasCachedVideos() const { return !m_reels.isEmpty(); }
    // Writes the last index at once and drops every player.
    void close();

    // The records of recommended items as the videos home lays them out: no reel is
    // left out for having been seen, the stored "thumbnailUrl" is preferred and cleaned,
    // and an item without a usable picture (or that cannot be read) is dropped quietly.
    static QCoro::Task<QVariantList> gridRecords(QList<LoopItem> items);

    // Raises the view count of the reel in place (the feed screen counted a view).
    void bumpViews(const QString &videoId);
    // Replaces the reel with that id in place (a like changed it); no version change.
    void updateReel(const QString &videoId, const QVariantMap &record);

    // ---- the pool ----
    QCoro::Task<ReelPlayer *> getController(int index);
    ReelPlayer *getControllerSync(int index) const;
    static bool isControllerUsable(const ReelPlayer *player);
    void preloadController(int index);
    void prewarmControllers();
    void pauseController(int index);
    void pauseAllControllers();
    void disposeAllControllers();
    ReelPlayer *extractController();
    QList<int> pooledIndexes() const { return m_controllers.keys(); }
    int controllerCount() const { return static_cast<int>(m_controllers.size()); }

    // ---- the return slot ----
    QObject *returnedPlayer() const { return m_returnedPlayer; }
    std::optional<qint64> returnedPosition() const { return m_returnedPosition; }
    std::optional<QString> returnedVideoUrl() const { return m_returnedVideoUrl; }

    // Parks a player (the repository owns it from now on). A player parked before and
    // never taken back is released: nothing else would ever free it.
    void parkReturned(QObject *player, qint64 positionMs, const QString &videoUrl);
    // The parked player when its address is videoUrl, with its position; the slot is
    // emptied in the same step, so a player is taken back once. The caller owns it.
    QObject *takeReturned(const QString &videoUrl, qint64 *positionMs = nullptr);
    // Empties the slot without releasing (the player's holder keeps it).
    void clearReturned();
    // Releases the parked player and empties the slot.
    void releaseReturned();

Q_SIGNALS:
    void feedVersionChanged();

private:
    QCoro::Task<QVariantList> fetchInitialVideos();
    QCoro::Task<void> performInitialFeedLoad();
    QCoro::Task<QVariantList> processLoopItems(QList<LoopItem> items);
    // One item's record; none when it is to be skipped. Throws on unreadable documents.
    static QCoro::Task<std::optional<QVariantMap>> recordFor(LoopItem item, QString uid, bool forGrid);
    QCoro::Task<void> loadFromFirestore();
    QCoro::Task<std::optional<QString>> currentAvatar();
    void feedReady();
    void raiseVersion();
    void persistLastIndexToDisk();
    bool holds(const QString &id) const;
    void remember(const QVariantMap &record);

    QCoro::Task<ReelPlayer *> createController(int index);
    QCoro::Task<void> preload(int index);
    void cleanupAround(int index);
    void forget(int index);
    static void dispose(ReelPlayer *player);

    QVariantList m_reels;
    QStringList m_seenIds;
    int m_lastIndex = 0;
    qint64 m_lastPositionMs = 0;
    bool m_hasMore = true;
    bool m_isLoading = false;
    bool m_isCustomPlaylist = false;
    int m_feedVersion = 0;
    std::optional<Completer<void>> m_initialLoad;
    Clock::TimerId m_saveTimer = 0;
    QList<Clock::TimerId> m_timers;

    QMap<int, QPointer<ReelPlayer>> m_controllers;
    QHash<int, std::shared_ptr<Completer<void>>> m_pendingInits;
    QHash<int, std::shared_ptr<Completer<ReelPlayer *>>> m_creating;

    QPointer<QObject> m_returnedPlayer;
    std::optional<qint64> m_returnedPosition;
    std::optional<QString> m_returnedVideoUrl;

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
