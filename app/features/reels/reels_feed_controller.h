#pragma once
// ReelsFeedController: the playback side of the vertical short-video feed over the one
// ReelsRepository and its player pool. It opens the feed (the saved reel of the main
// feed, a playlist installed just before, or a shared video), plays the reel on
// screen and pauses the others, remembers where each reel was left, moves on when a
// video ends (players never loop), loads more five reels before the end, warms the
// next two reels, and counts a view once a reel has stayed on screen for 2 s (a
// public feed post records an impression instead). It never owns a player.
//
// Every delay runs on the process clock; every delayed step checks that the feed is
// still open before it acts.

#include "repositories/reels_repository.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class QUrl;

namespace qm {
class JournalFeedController;
struct MusicTrack;
} // namespace qm

namespace qm::reels {

class ReelsFeedController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList reels READ reels NOTIFY reelsChanged)
    Q_PROPERTY(int count READ count NOTIFY reelsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY stateChanged)
    Q_PROPERTY(bool usePlaylist READ usePlaylist NOTIFY stateChanged)
    Q_PROPERTY(bool playIndicator READ playIndicator NOTIFY stateChanged)
    Q_PROPERTY(QString currentAvatarId READ currentAvatarId NOTIFY stateChanged)
    Q_PROPERTY(QVariantList expanded READ expanded NOTIFY stateChanged)
    // Rises whenever a pooled player changes (position, playing, readiness): views
    // that show a player's state read it again.
    Q_PROPERTY(int playbackRevision READ playbackRevision NOTIFY playbackChanged)
public:
    static constexpr qint64 kRetryMs = 500;
    static constexpr qint64 kViewAfterMs = 2000;
    static constexpr qint64 kViewRequestTimeoutMs = 15'000;
    static constexpr qint64 kSecondWarmMs = 400;
    static constexpr qint64 kAdvanceDoneMs = 350;
    static constexpr qint64 kIndicatorMs = 800;
    static constexpr int kLoadMoreBeforeEnd = 5;
    static constexpr qint64 kAssumedDurationMs = 15'000;

    explicit ReelsFeedController(QObject *parent = nullptr);
    ~ReelsFeedController() override;

    QVariantList reels() const { return m_reels; }
    int count() const { return static_cast<int>(m_reels.size()); }
    int currentIndex() const { return m_currentIndex; }
    bool isLoading() const { return m_isLoading; }
    bool loadFailed() const { return m_loadFailed; }
    bool hasMore() const { return m_hasMore; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool usePlaylist() const { return m_usePlaylist; }
    bool playIndicator() const { return m_playIndicator; }
    QString currentAvatarId() const { return m_currentAvatarId; }
    QVariantList expanded() const;
    Q_INVOKABLE bool isExpanded(int index) const { return m_expanded.contains(index); }
    int playbackRevision() const { return m_playbackRevision; }

    // Opens the feed. options: "initialIndex" (none: the saved reel), "usePlaylist",
    // "initialPositionMs", "loopId" (a shared video, read only when nothing is held).
    Q_INVOKABLE void open(const QVariantMap &options = {});
    // The feed goes (the page closes): players pause and stay in the pool.
    Q_INVOKABLE void close();
    Q_INVOKABLE void retry();

    Q_INVOKABLE void onPageChanged(int index);
    // A page drag started (pause now) or settled on a page.
    Q_INVOKABLE void onDragStarted();
    Q_INVOKABLE void onDragSettled(int nearestIndex);
    Q_INVOKABLE void togglePlayback(int index);
    Q_INVOKABLE void toggleDescription(int index);
    Q_INVOKABLE void pauseVideoSync(int index);
    Q_INVOKABLE void pauseAllVideosSync();
    // The window's lifecycle while the feed is open (the window service reports it):
    // hidden or minimised ("hidden", "paused") pauses every reel; back in front
    // ("resumed") after that plays the current reel when the feed is active.
    Q_INVOKABLE void onLifecycle(const QString &state);

    // What a page shows of its player: {"usable", "playing", "positionMs", "durationMs"}.
    Q_INVOKABLE QVariantMap playbackOf(int index) const;
    // Draws the page's player into output (a VideoOutput or a ReelVideoSurface); asks the pool for the
    // player when it is not there yet.
    Q_INVOKABLE void attachVideoOutput(int index, QObject *output);
    // A page's output is going away: the player drawing into it lets go first.
    Q_INVOKABLE void releaseVideoOutput(QObject *output);
    Q_INVOKABLE void seekTo(int index, qint64 positionMs);
    // A drag on the seek bar pauses the reel while it lasts and plays it again at its
    // end (only while the screen is active); a tap only seeks.
    Q_INVOKABLE void seekDragStarted(int index);
    Q_INVOKABLE void seekDragEnded(int index);

    // Likes or unlikes the reel at once and writes it; a failed write puts the page back.
    // A plain video's like and its count go in one batch, one at a time per reel (a tap
    // while its write runs is refused and undone); a feed post's through the feed.
    Q_INVOKABLE void like(int index);
    QCoro::Task<bool> onLike(int index);
    // The reel's link: a feed post's "/p/" address, else the video's "/video/" one.
    Q_INVOKABLE QString shareLink(int index) const;
    // Copies the link, says so and records a feed post's share.
    Q_INVOKABLE void copyLink(int index);
    // Whether the share sheet opens for the reel (it has a link); the opening is logged.
    Q_INVOKABLE bool openShareSheet(int index) const;
    // The feed whose posts this feed shows: the one the opening screen handed over in
    // "feedController", else the app-wide one (none: a feed post's like fails).
    std::shared_ptr<JournalFeedController> feedController() const;
    bool likeRunning(const QString &videoId) const { return m_liking.contains(videoId); }

    // "Share via...": hands the link to the system's mail program (the desktop's way to
    // send a link on). True when it took it; a feed post's share is then recorded.
    Q_INVOKABLE bool shareVia(int index);
    // How links are handed on (the system's handler unless a test installs its own);
    // nullptr restores the default.
    using ShareOpener = std::function<bool(const QUrl &)>;
    static void setShareOpener(ShareOpener opener);

    // The top menu's entry was chosen: every player pauses and the destination of the
    // entry is returned (see menuDestinationFor).
    Q_INVOKABLE QVariantMap menuDestination(int item);

    // Plays the reel's soundtrack in the app-wide music player and asks for the music
    // library ("openMusicLibrary"); a failure says "Failed to play audio track".
    Q_INVOKABLE void playAudioTrack(int index);
    QCoro::Task<bool> playAudio(int index);
    // The soundtrack of a reel record as a track (empty url when it has none).
    static MusicTrack audioTrackOf(const QVariantMap &reel);

    // Whether a person is signed in (comments need one).
    Q_INVOKABLE bool signedIn() const;
    // A comment was posted (+1) or deleted (-1) on the reel with this id.
    void changeCommentCount(const QString &reelId, int delta);
    QString feedPostIdOf(int index) const { return feedPostIdAt(index); }
    bool disposed() const { return m_disposed; }
    void clearPlayIndicator() {
        m_playIndicator = false;
        Q_EMIT stateChanged();
    }

    Q_INVOKABLE static QString formatCount(qint64 n);
    Q_INVOKABLE static QString decodeText(const QString &text);
    // A page's poster address: "thumbnail_url" with a signed storage address cleaned
    // (ImageUtils::sanitizeGcsUrl); "" when there is none.
    Q_INVOKABLE static QString posterUrl(const QString &thumbnailUrl);

    // Plays the reel (when active and still current), seeking first when asked.
    QCoro::Task<void> playVideo(int index, std::optional<qint64> seekTo = std::nullopt);
    QCoro::Task<void> loadInitialVideos(bool isRetry = false);
    std::shared_ptr<ReelsRepository> repository() const { return m_repository; }

Q_SIGNALS:
    void reelsChanged();
    void currentIndexChanged();
    void stateChanged();
    void playbackChanged();
    // The view moves to this page (a video ended, or more reels arrived after one did).
    void moveToPage(int index);
    // A failure to show: a title ("Error") and its sentence.
    void failure(const QString &title, const QString &text);
    // The soundtrack plays: the view opens the music library.
    void openMusicLibrary();

private:
    QCoro::Task<void> initializeFeed(QVariantMap options);
    QCoro::Task<void> loadCurrentAvatar();
    QCoro::Task<void> loadMoreVideos();
    QCoro::Task<void> trackVideoView(int index);
    QCoro::Task<void> pauseVideo(int index);
    void takeList();
    void preloadVideos(int from, int bound);
    void attach(ReelPlayer *player);
    void detach();
    void onPlayerChanged();
    QString feedPostIdAt(int index) const;
    bool live() const { return !m_disposed && m_repository != nullptr; }

    std::shared_ptr<ReelsRepository> m_repository;
    QVariantList m_reels;
    int m_currentIndex = 0;
    bool m_isLoading = false;
    bool m_loadFailed = false;
    bool m_hasMore = true;
    bool m_isActive = true;
    bool m_disposed = false;
    bool m_opened = false;
    bool m_usePlaylist = false;
    bool m_dragging = false;
    bool m_backgrounded = false;
    int m_lifecycleToken = -1;
    bool m_endHandled = false;
    bool m_advanceAfterLoad = false;
    int m_countAtLoadMore = 0;
    bool m_playIndicator = false;
    int m_playbackRevision = 0;
    QString m_currentAvatarId;
    QString m_loopId;
    QSet<int> m_expanded;
    QSet<QString> m_liking;
    QHash<int, qint64> m_savedPositions;
    QPointer<ReelPlayer> m_attached;
    QMetaObject::Connection m_attachedConnection;
    QMetaObject::Connection m_versionConnection;
    QHash<ReelPlayer *, QMetaObject::Connection> m_watched;
    QPointer<JournalFeedController> m_feedController;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::reels
