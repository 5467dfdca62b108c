#pragma once
// The music library's one controller: the person's tracks and the current avatar's
// share of them, the trending recommendations, the liked published tracks, the
// playlists and the selected one, the search text and the player's expansion; and the
// lists the library shows (the selected list, the ranked search results, the history
// rows, the home's shelves), computed on demand from that state.
//
// One instance per signed-in person: getOrCreate() finds the registered one or makes
// and registers it (permanent) and starts it; sign-out deletes it. The live library
// arrives through the music store's stream; a list whose signature (keys, states, the
// presence of audio, artwork, video and publication) equals the last one taken from the
// same source is dropped before anything changes, so an unchanged library redraws
// nothing.

#include "features/main/view/music/music_track_order.h"
#include "models/music_track.h"
#include "services/music/library/playlist_service.h"
#include "services/music/music_recommendations.h"

#include "core/shared_stream.h"
#include "foundation/async.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

class BackgroundMusicService;

struct MusicHistoryRow {
    std::optional<QDateTime> playedAt;
    MusicTrack track;
};

class MusicLibraryController : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPage = 20;
    static constexpr int kNextPage = 15;
    static constexpr int kTrendingLimit = 12;
    static constexpr int kPreResolveLimit = 30;
    // The tracks whose embedded pictures are fetched ahead when the library arrives.
    static constexpr int kArtworkPrefetchLimit = 60;
    static constexpr int kLyricsSearchChars = 320;
    static constexpr int kPlayBonusPerPlay = 6;
    static constexpr int kPlayBonusCap = 20;
    static constexpr int kRecentlyAddedStep = 4;
    static constexpr qint64 kOptimisticShelfMs = 300'000;
    static inline const QString kAllTracks = QStringLiteral("__all__");
    static inline const QString kRecentlyPlayed = QStringLiteral("recently_played");

    explicit MusicLibraryController(QObject *parent = nullptr);
    ~MusicLibraryController() override;

    // The registered instance, or a new one registered for good and started.
    static std::shared_ptr<MusicLibraryController> getOrCreate();

    // Start-up: the player service, the avatar listener, the live library and the
    // playlists, each started without waiting for the others. Runs once.
    void onInit();
    // Cancels every subscription; nothing stored changes.
    void onClose();

    // ---- state ----
    // Every track of the signed-in person as the live library delivers it (also read as
    // `allTracks`).
    const QList<MusicTrack> &tracks() const { return m_tracks; }
    const QList<MusicTrack> &allTracks() const { return m_tracks; }
    const QList<MusicTrack> &avatarTracks() const { return m_avatarTracks; }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMoreTracks() const { return m_hasMoreTracks; }
    std::optional<QString> lastLoadedDate() const { return m_lastLoadedDate; }
    const QList<RecommendedMusic> &trendingMusic() const { return m_trending; }
    bool isLoadingTrending() const { return m_isLoadingTrending; }
    const QStringList &likedPublishedMusicIds() const { return m_likedIds; }
    const QStringList &userLikedPublishedMusicIds() const { return m_likedIds; }
    std::optional<QString> currentAvatarId() const { return m_avatarId; }
    std::optional<QString> currentAvatarName() const { return m_avatarName; }
    const QList<MusicPlaylist> &playlists() const { return m_playlists; }
    const std::optional<MusicPlaylist> &recentlyPlayedPlaylist() const { return m_recentlyPlayed; }
    std::optional<QString> selectedPlaylistId() const { return m_selected; }
    QString searchQuery() const { return m_searchQuery; }
    bool isSearchOpen() const { return m_isSearchOpen; }
    bool isPlayerExpanded() const { return m_isPlayerExpanded; }
    // The app-wide player's current track (none before anything was played), read
    // through; currentTrackChanged tells when it becomes another track or changes.
    std::optional<MusicTrack> currentTrack() const;
    // The player is to be shown: set by the first play.
    bool isPlayerVisible() const { return m_isPlayerVisible; }
    bool hasAutoExpandedPlayer() const { return m_hasAutoExpanded; }
    // Marks the player as opened once already, so that play() no longer opens it by itself.
    void setHasAutoExpandedPlayer(bool value) { m_hasAutoExpanded = value; }
    int recentlyAddedLimit() const { return m_recentlyAddedLimit; }
    bool servicesReady() const { return m_servicesReady.isCompleted(); }
    // How many library updates were taken (an unchanged one is not).
    int acceptedUpdates() const { return m_acceptedUpdates; }

    // ---- library ----
    // The current avatar again (forced), the first page, trending (forced), the liked
    // ids, in that order; a failure ends it and reaches the caller.
    QCoro::Task<void> refreshTracks();
    // The first page of 20; failures reach the caller.
    QCoro::Task<void> loadTracks();
    // The next 15 older tracks; ignored while one loads, after the last page or before
    // any track had a creation day.
    QCoro::Task<void> loadMoreTracks();
    QCoro::Task<void> loadTrendingMusic(bool forceRefresh);
    QCoro::Task<void> refreshUserLikedPublishedMusicIds();
    QCoro::Task<void> syncCurrentAvatar(bool forceReload, bool reloadTrending);
    // The store's merged list (placeholders of generations in flight included) taken at once.
    void applyMergedSnapshotFromMusicService();
    // Whether some track of the person's library carries this track's library id.
    bool isOwnTrack(const MusicTrack &track) const;

    // ---- track actions ----
    // Takes the track off the list at once, then removes its library entry (in a store
    // transaction), its mirrored document, its audio and artwork in our storage and its
    // published copy, in that order: a failed entry write ends the delete with nothing
    // else removed and the track back on the list.
    QCoro::Task<void> deleteTrack(MusicTrack track);
    // Renames a finished, unpublished track of the library (the entry in a store
    // transaction, then the mirrored document); none on success, else a text for the
    // person. Never throws.
    QCoro::Task<std::optional<QString>> updateTrackTitle(MusicTrack track, QString newTitle);
    // The file renames log to (music-debug.log in the product folder).
    static QString musicDebugLogPath();
    // A published track's share text and link go to the share handler (the clipboard
    // unless one is installed); any other track is refused.
    QCoro::Task<void> shareMusic(MusicTrack track);
    // Opens the video studio with the track handed over (videoStudioHandOver).
    void addMusicTrackToQueue(const MusicTrack &track);
    // Drops the unfinished track and its generation's twin from the lists, then their
    // stored rows; never reports a storage failure.
    QCoro::Task<void> clearUnfinishedTrack(MusicTrack track, bool quiet = false);
    // Starts the track's generation again under placeholders; the old track goes only
    // once the new one has started.
    QCoro::Task<void> retryUnfinishedTrack(MusicTrack track);
    // Every stored failed entry removed, then the library refreshed.
    QCoro::Task<void> cleanupAllFailedTracks();
    // The trim dialog, then the music video job; its progress goes to the agent chat.
    QCoro::Task<void> createMusicVideo(MusicTrack track);
    // The publish dialog, then the public copy; the in-app feed is named, the outside
    // platforms get the caption and link on the clipboard. Never fails: every failure
    // ends in a notice. True only when the track was published (false after a failure
    // or when the person cancelled).
    QCoro::Task<bool> publishMusic(MusicTrack track);
    // After the person confirms: the public copy, its likes and comments and its index
    // entry go. Never fails; true only when the copy was taken down.
    QCoro::Task<bool> unpublishMusic(MusicTrack track);
    // "Publishing <name> to <in-app feed>", and for outside platforms that their caption
    // and link were copied.
    static QString publishedMessage(const QString &name, const QStringList &platforms);
    // The song's day document id: its creation day in local time, else today.
    static QString publishDateKey(const MusicTrack &track);

    // ---- what the actions send ----
    // "Check out "<title>" by <artist> on Quillmere!", two line feeds, the link.
    static QString shareText(const MusicTrack &track, const QString &link);
    static QString shareSubject(const MusicTrack &track);
    // The map the video studio is opened with under "musicTrack".
    static QVariantMap videoStudioHandOver(const MusicTrack &track);
    // The title without a trailing "(Track 2)", "(Ver. 2)" or "(3)"; none when empty.
    static std::optional<QString> retryTitleFor(const MusicTrack &track);
    // The chat's two opening lines for a music video request (person, assistant).
    static std::pair<QString, QString> musicVideoChatLines(const MusicTrack &track);

    // ---- what the screens and other services install ----
    // Where a share goes: text and subject. The default copies the text to the clipboard.
    using ShareHandler = std::function<void(const QString &text, const QString &subject)>;
    static void setShareHandler(ShareHandler handler);
    // The trim dialog for a track: its result map ("start_ms", "end_ms", "duration_ms",
    // "creative_brief"), none when cancelled. Without one, no video can be made.
    using TrimDialogOpener = std::function<QCoro::Task<std::optional<QVariantMap>>(MusicTrack track)>;
    static void setTrimDialogOpener(TrimDialogOpener opener);
    // The publish dialog: the choices, or none when dismissed. The default shows the
    // shared publish platform dialog.
    using PublishChooser = std::function<QCoro::Task<std::optional<QVariantMap>>(QVariantMap input)>;
    static void setPublishChooser(PublishChooser chooser);
    // The blocking progress indicator shown while a track is published or taken back: it
    // shows at once and gives the call that hides it. The default is the loader dialog
    // over the navigator's place.
    using ProgressShower = std::function<std::function<void()>()>;
    static void setProgressShower(ProgressShower shower);
    // "Unpublish Music?": true only for an explicit yes. Without one, nothing is unpublished.
    using UnpublishConfirmer = std::function<QCoro::Task<bool>(MusicTrack track)>;
    static void setUnpublishConfirmer(UnpublishConfirmer confirmer);
    static UnpublishConfirmer installedUnpublishConfirmer();
    // The cover regeneration dialogs for a track; the menus offer them only when one
    // is installed.
    using CoverRegenOpener = std::function<void(const MusicTrack &track)>;
    static void setCoverRegenOpener(CoverRegenOpener opener);
    static CoverRegenOpener installedCoverRegenOpener();
    static bool canRegenerateCovers();
    void showMusicCoverRegen(const MusicTrack &track);

    // ---- playlists ----
    void selectPlaylist(std::optional<QString> id);
    QString selectedPlaylistLabel() const;
    QString currentAvatarDisplayName() const;
    QCoro::Task<std::optional<MusicPlaylist>> createPlaylist(QString name);
    QCoro::Task<void> addTrackToPlaylist(QString playlistId, MusicTrack track);
    QCoro::Task<void> removeTrackFromPlaylist(QString playlistId, MusicTrack track);

    // ---- playback ----
    QCoro::Task<void> play(MusicTrack track, bool autoExpandFirstTime = true, bool skipPlaylistUpdate = false);
    QCoro::Task<void> playInContext(MusicTrack track, QList<MusicTrack> context);
    QCoro::Task<void> playAll(QList<MusicTrack> tracks);
    QCoro::Task<void> togglePlayPause();
    // Whether the app-wide player is playing now (`playingChanged` tells when it turns).
    bool isPlaying() const;
    // Puts the player on screen (it stays there once shown).
    void showPlayer();
    void expandPlayer();
    void collapsePlayer();
    // A link's or a notification's payload: a music id, or a map with "globalMusicId",
    // "musicId", "trackUrl", "trackTitle", "trackCover". A "trackUrl" is played only
    // when it is an http(s) address or a file of our storage.
    QCoro::Task<void> handleNavigationArguments(QVariant arguments);

    // ---- search ----
    // What the search field holds; the results follow it.
    void setSearchQuery(const QString &text);
    void openSearch();
    void closeSearch();
    void clearSearch();
    void searchMood(const QString &mood);
    bool hasSearchQuery() const { return !m_searchQuery.trimmed().isEmpty(); }
    // A search is about to be typed: the search fields of the library are brought up to
    // date on the next turn of the loop (they are made for a search, not for every list).
    void prepareSearch() { prebuildSearchIndex(); }

    // ---- lists ----
    QList<MusicTrack> getFilteredTracks() const;
    QList<MusicTrack> getSearchResultsForCurrentContext() const;
    QList<MusicTrack> getSearchResults(const QList<MusicTrack> &tracks) const;
    // The same lists as positions, for screens that read a few rows of a long list.
    MusicTrackOrder filteredOrder() const;
    MusicTrackOrder searchOrderForCurrentContext() const;
    MusicTrackOrder searchOrder(const QList<MusicTrack> &tracks) const;
    QList<MusicTrack> getRecentlyPlayed(std::optional<int> limit = std::nullopt) const;
    QList<MusicHistoryRow> historyRows() const;

    // ---- shelves ----
    QList<MusicTrack> getRecentlyAdded(const QSet<QString> &exclude = {}) const;
    int getTotalRecentlyAddedCount() const;
    void loadMoreRecentlyAdded();
    QList<MusicTrack> getQuickPicks(const QSet<QString> &exclude) const;
    QList<MusicTrack> getSpeedDialTracks() const;
    std::optional<MusicTrack> getTopTrack() const;
    QList<MusicTrack> getGeneratingTracks() const;
    qint64 totalPlayCount() const;
    QList<std::pair<QString, QList<MusicTrack>>> getTracksByMood() const;
    QStringList getTopMoodLabels(int count) const;
    QString topMoodLabel() const;

    // ---- cover art (music_cover_controller.cpp) ----
    // A new cover for one of the person's finished, unpublished tracks: the job's id,
    // or none after a notice.
    QCoro::Task<std::optional<QString>> startCoverRegeneration(MusicTrack track, QStringList contextImages,
                                                               std::optional<QString> prompt = std::nullopt,
                                                               std::optional<bool> includeAvatarImage = std::nullopt);
    // The job's process document as a cover map, once per change.
    platform::ListenerRegistration listenToCoverGeneration(const QString &executionId,
                                                           std::function<void(const QVariantMap &)> onUpdate,
                                                           std::function<void(const QString &)> onError = {});
    QCoro::Task<std::optional<QVariantMap>> fetchCoverGenerationOnce(QString executionId);
    // Deletes the job's task mappings, then its process document; never fails.
    QCoro::Task<void> cancelCoverRegeneration(QString executionId);
    // Stores the picture as the track's artwork; false after a notice.
    QCoro::Task<bool> confirmCoverImage(MusicTrack track, QString imageUrl, QString executionId);
    // The id of the day document in users/{uid}/music holding the track, or none.
    static QCoro::Task<std::optional<QString>> locateSongBucket(QString uid, QString preferredBucketId,
                                                                QString musicId);
    static QCoro::Task<void> writeMirrorDocument(QString uid, QString musicId, QVariantMap fields);
    // Asks the backend to drop a published track's search embedding (at most 10 s; the
    // answer is not read). Throws when the request fails.
    static QCoro::Task<void> deleteRedisEmbedding(QString globalMusicId);

    // ---- rules, as plain functions ----
    static QString tracksSignature(const QList<MusicTrack> &tracks);
    // A digest of that signature: what the controller keeps of the last list.
    static QByteArray signatureDigest(const QList<MusicTrack> &tracks);
    // Lower case, runs of "_" and "-" to one space, runs of white space to one space, trimmed.
    static QString normalizeForSearch(const QString &text);
    // The search score of a track for a query (normalised, with its tokens); -1 when
    // some token is not in the track's text.
    static int searchScore(const MusicTrack &track, const QString &normalizedQuery, const QStringList &tokens);
    // A track's normalised search fields (lyrics cut to their first 320 characters) and
    // all of them joined; kept per track until the library changes.
    struct SearchFields {
        QString title, artist, avatar, mood, style, genre, energy, tags, lyrics;
        QString joined;
    };
    static SearchFields searchFieldsOf(const MusicTrack &track);
    // The texts a track's search fields are made from, as the track holds them: equal
    // sources give equal fields, so an unchanged track keeps its entry.
    struct SearchSource {
        QString title, artist, avatar, mood, style, genre, energy, lyrics;
        QStringList tags;
        bool operator==(const SearchSource &) const = default;
    };
    static SearchSource searchSourceOf(const MusicTrack &track);
    static int scoreFields(const SearchFields &fields, const MusicTrack &track, const QString &normalizedQuery,
                           const QStringList &tokens);
    // Generating first, then newest creation first (a missing one counts as 1970).
    static void sortForList(QList<MusicTrack> &tracks);
    // The positions of the tracks in that order.
    static QList<qsizetype> listOrder(const QList<MusicTrack> &tracks);
    static QString dateDocId(const QDate &date);
    static MusicTrack toMusicTrack(const RecommendedMusic &recommendation);
    // A "trackUrl" worth opening: http(s), or a file of our storage.
    static bool isPlayableLinkAddress(const QString &address);

Q_SIGNALS:
    // The library, trending, likes, avatar or playlists changed.
    void libraryChanged();
    // The selection, the search or the player's expansion changed.
    void viewStateChanged();
    // The player's current track changed (its position moving on does not count).
    void currentTrackChanged();
    // The app-wide player started or stopped playing.
    void playingChanged();
    // The search field is to take the focus with the caret at the end of its text (the
    // search was opened, also when it already was) or to let it go (it was closed).
    void searchFocusWanted(bool focused);
    // A message for the person: a title, a text, a tone ("success" green, "error" red,
    // "warning" orange for a refusal or a clean-up, "info" blue, "progress" purple) and
    // how long it shows (ms).
    void notice(const QString &title, const QString &message, const QString &tone, int durationMs = 3000);

private:
    void onLibraryUpdate(const QList<MusicTrack> &list);
    void onOptimisticUpdate(const QList<MusicTrack> &list);
    void takeTracks(QList<MusicTrack> list);
    void filterByAvatar();
    void setCursorFrom(const QList<MusicTrack> &list);
    void preResolveUrls(const QList<MusicTrack> &list);
    void prefetchArtwork(const QList<MusicTrack> &list);
    void initRealtime();
    void setupRealtime();
    void initPlaylists();
    void bindPlaylists(const std::optional<QString> &uid);
    void initAvatarListener();
    QCoro::Task<void> initServices();
    QList<MusicTrack> basePlaylistTracks() const;
    QSet<QString> likedSet() const;
    void recordPlayLocally(const MusicTrack &copy);
    void dropUnfinishedLocally(const MusicTrack &track);

    QList<MusicTrack> m_tracks;
    QList<MusicTrack> m_avatarTracks;
    struct SearchEntry {
        SearchSource source;
        SearchFields fields;
    };
    // The search fields of the library's tracks, by track key. A library change marks
    // it stale; while the search is open or holds text it is brought up to date on the
    // next turn of the loop (entries of unchanged tracks are kept), so a keystroke finds
    // it ready. With no search it waits for the first one: a large library does not
    // hold the fields of every track for a search nobody makes.
    void refreshSearchIndex() const;
    void scheduleSearchIndex();
    void prebuildSearchIndex();
    mutable QHash<QString, SearchEntry> m_searchIndex;
    // The library ids of the current avatar's tracks, made again on the first ask after a change.
    void refreshOwnIds() const;
    mutable QSet<QString> m_ownIds;
    mutable bool m_ownIdsStale = true;
    // The search fields of the avatar's tracks by position, and the list they were
    // taken from (held, so a change to the avatar's list gives it other data).
    mutable std::vector<SearchFields> m_avatarFields;
    mutable QList<MusicTrack> m_avatarFieldsOf;
    // The last search: the list it ran over (held the same way), its tokens and the
    // positions that matched, which the next keystroke narrows.
    struct LastSearch {
        QList<MusicTrack> list;
        QStringList tokens;
        std::vector<qsizetype> matches;
    };
    mutable LastSearch m_lastSearch;
    mutable bool m_searchIndexStale = true;
    bool m_searchIndexScheduled = false;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    bool m_hasMoreTracks = true;
    std::optional<QString> m_lastLoadedDate;
    QList<RecommendedMusic> m_trending;
    bool m_isLoadingTrending = false;
    QStringList m_likedIds;
    std::optional<QString> m_avatarId;
    std::optional<QString> m_avatarName;
    QList<MusicPlaylist> m_playlists;
    std::optional<MusicPlaylist> m_recentlyPlayed;
    std::optional<QString> m_selected;
    QString m_searchQuery;
    bool m_isSearchOpen = false;
    bool m_isPlayerExpanded = false;
    std::optional<MusicTrack> m_seenCurrentTrack;
    bool m_seenPlaying = false;
    bool m_isPlayerVisible = false;
    bool m_hasAutoExpanded = false;
    int m_recentlyAddedLimit = 4;
    int m_acceptedUpdates = 0;

    Completer<void> m_servicesReady;
    bool m_started = false;
    bool m_realtimeStarted = false;
    bool m_likedIdsRequested = false;
    bool m_avatarListenerReady = false;
    std::optional<QByteArray> m_lastStreamSignature;
    std::optional<QByteArray> m_lastOptimisticSignature;
    std::optional<QString> m_boundPlaylistUser;
    bool m_playlistsBound = false;
    std::optional<QString> m_lastIncomingKey;
    bool m_handlingIncoming = false;

    StreamSubscription m_librarySub;
    // The controller's own playlist service, made on first use; each call holds it while
    // it runs.
    std::shared_ptr<PlaylistService> playlistService();
    std::shared_ptr<PlaylistService> m_playlistService;
    StreamSubscription m_playlistsSub;
    StreamSubscription m_recentSub;
    QMetaObject::Connection m_optimisticConnection;
    QMetaObject::Connection m_avatarConnection;
    QMetaObject::Connection m_authConnection;
    QMetaObject::Connection m_waitForUserConnection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
