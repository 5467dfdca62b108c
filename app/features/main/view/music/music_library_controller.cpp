#include "features/main/view/music/music_library_controller.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "features/main/controller/home_controller.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/log_folder.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/music/library/music_history.h"
#include "services/music/library/music_play_link.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"
#include "services/music/player/background_music_service.h"
#include "services/music/storage_key.h"
#include "services/requests/review_media.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <numeric>
#include <vector>

namespace qm {

namespace {

void musicLibraryLog(const QString &message) { log::devLog(QStringLiteral("music-library"), message); }

// Renames leave a trace in their own small file beside the program's data, so that a
// rename that "did nothing" can be followed afterwards: local time, two spaces, the
// line. Writing it never fails the rename.
void noteMusicDebug(const QString &message) {
    musicLibraryLog(message);
    DiagnosticFile::Options options;
    options.time = DiagnosticFile::TimeForm::LocalIso;
    options.separator = QStringLiteral("  ");
    options.makeFile = &platform::makePrivateFile;
    DiagnosticFile(MusicLibraryController::musicDebugLogPath(), std::move(options)).append(message);
}

QString errorText(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString trimmedOrEmpty(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

std::optional<QString> nonEmpty(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QString shownTitle(const MusicTrack &track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return track.name;
}

// A track without a creation time sorts as made on 1 January 1970 at midnight, local time.
QDateTime createdOrEpoch(const MusicTrack &track) {
    if (track.createdAt)
        return *track.createdAt;
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

// Same track: equal trimmed library ids, or equal paths when the element has no id.
bool sameTrack(const MusicTrack &element, const MusicTrack &track) {
    const QString id = trimmedOrEmpty(element.musicId);
    if (!id.isEmpty())
        return id == trimmedOrEmpty(track.musicId);
    return element.path == track.path;
}

// One field's score against the whole query: exact, prefix, contained.
int fieldScore(const QString &field, const QString &query, int exact, int prefix, int contained) {
    if (field.isEmpty() || query.isEmpty())
        return 0;
    if (field == query)
        return exact;
    if (field.startsWith(query))
        return prefix;
    if (field.contains(query))
        return contained;
    return 0;
}

} // namespace

MusicLibraryController::MusicLibraryController(QObject *parent) : QObject(parent) {
    connect(this, &MusicLibraryController::libraryChanged, this, &MusicLibraryController::scheduleSearchIndex);
    // The player reports every position; only another track (or a changed one) is told on.
    m_seenCurrentTrack = BackgroundMusicService::instance().currentTrack();
    m_seenPlaying = BackgroundMusicService::instance().isPlaying();
    connect(&BackgroundMusicService::instance(), &BackgroundMusicService::changed, this, [this] {
        const bool playing = BackgroundMusicService::instance().isPlaying();
        std::optional<MusicTrack> now = BackgroundMusicService::instance().currentTrack();
        const bool trackMoved = now != m_seenCurrentTrack;
        const bool playingTurned = playing != m_seenPlaying;
        m_seenCurrentTrack = std::move(now);
        m_seenPlaying = playing;
        if (trackMoved)
            Q_EMIT currentTrackChanged();
        if (playingTurned)
            Q_EMIT playingChanged();
    });
}

bool MusicLibraryController::isPlaying() const { return BackgroundMusicService::instance().isPlaying(); }

std::optional<MusicTrack> MusicLibraryController::currentTrack() const {
    return BackgroundMusicService::instance().currentTrack();
}

MusicLibraryController::~MusicLibraryController() {
    *m_alive = false;
    onClose();
}

std::shared_ptr<MusicLibraryController> MusicLibraryController::getOrCreate() {
    auto &services = Services::instance();
    if (auto found = services.tryFind<MusicLibraryController>())
        return found;
    auto made = services.put(std::make_shared<MusicLibraryController>());
    made->onInit();
    return made;
}

// ---------------------------------------------------------------- start-up

void MusicLibraryController::onInit() {
    if (m_started)
        return;
    m_started = true;
    MusicOutput::instance();
    spawn(initServices());
    initAvatarListener();
    initRealtime();
    initPlaylists();
}

QCoro::Task<void> MusicLibraryController::initServices() {
    const std::shared_ptr<bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await BackgroundMusicService::instance().onInit();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (!m_servicesReady.isCompleted())
        m_servicesReady.complete();
    if (failure)
        std::rethrow_exception(failure);
}

void MusicLibraryController::initAvatarListener() {
    if (m_avatarListenerReady || MusicService::signedInUid().isEmpty())
        return;
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        return;
    QObject::disconnect(m_avatarConnection);
    m_avatarConnection =
        connect(home.get(), &HomeController::avatarChanged, this, [this] { spawn(syncCurrentAvatar(false, true)); });
    spawn(syncCurrentAvatar(false, true));
    m_avatarListenerReady = true;
}

void MusicLibraryController::initRealtime() {
    if (m_realtimeStarted)
        return;
    if (!MusicService::signedInUid().isEmpty()) {
        setupRealtime();
        return;
    }
    if (m_waitForUserConnection)
        return;
    m_waitForUserConnection = connect(&platform::Platform::instance().auth(), &platform::AuthService::authStateChanged,
                                      this, [this](const std::optional<platform::AuthUser> &user) {
                                          if (!user || m_realtimeStarted)
                                              return;
                                          QObject::disconnect(m_waitForUserConnection);
                                          m_waitForUserConnection = {};
                                          setupRealtime();
                                          initAvatarListener();
                                      });
}

void MusicLibraryController::setupRealtime() {
    try {
        m_isLoading = !MusicService::hasCachedTracks();
        StreamHandlers<QList<MusicTrack>> handlers;
        handlers.onValue = [this](const QList<MusicTrack> &list) { onLibraryUpdate(list); };
        handlers.onError = [this](std::exception_ptr error) {
            musicLibraryLog(QStringLiteral("library stream error: ") + errorText(error));
            if (m_isLoading) {
                m_isLoading = false;
                Q_EMIT libraryChanged();
            }
        };
        m_librarySub = MusicService::watchUserMusic()(std::move(handlers));
        m_optimisticConnection = connect(&MusicLibraryUpdates::instance(), &MusicLibraryUpdates::optimisticUpdates,
                                         this, [this](const QList<MusicTrack> &list) { onOptimisticUpdate(list); });
        m_realtimeStarted = true;
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("live library unavailable: ") + QString::fromUtf8(e.what()));
        m_isLoading = false;
    }
    Q_EMIT libraryChanged();
}

void MusicLibraryController::onLibraryUpdate(const QList<MusicTrack> &list) {
    bool changed = false;
    if (m_isLoading) {
        m_isLoading = false;
        changed = true;
    }
    const QByteArray signature = signatureDigest(list);
    if (m_lastStreamSignature == signature) {
        if (changed)
            Q_EMIT libraryChanged();
        return;
    }
    m_lastStreamSignature = signature;
    takeTracks(list);
    if (!m_likedIdsRequested) {
        m_likedIdsRequested = true;
        spawn(refreshUserLikedPublishedMusicIds());
    }
    setCursorFrom(list);
    preResolveUrls(list);
    prefetchArtwork(list);
}

void MusicLibraryController::onOptimisticUpdate(const QList<MusicTrack> &list) {
    bool changed = false;
    if (m_isLoading) {
        m_isLoading = false;
        changed = true;
    }
    const QByteArray signature = signatureDigest(list);
    if (m_lastOptimisticSignature == signature) {
        if (changed)
            Q_EMIT libraryChanged();
        return;
    }
    m_lastOptimisticSignature = signature;
    takeTracks(list);
    prefetchArtwork(list);
}

void MusicLibraryController::takeTracks(QList<MusicTrack> list) {
    m_tracks = std::move(list);
    ++m_acceptedUpdates;
    filterByAvatar();
}

void MusicLibraryController::filterByAvatar() {
    if (m_tracks.isEmpty() || !m_avatarId)
        m_avatarTracks.clear();
    else
        m_avatarTracks = MusicShelves::filterForAvatar(m_tracks, m_avatarId).value_or(QList<MusicTrack>());
    Q_EMIT libraryChanged();
}

void MusicLibraryController::setCursorFrom(const QList<MusicTrack> &list) {
    if (!list.isEmpty() && list.last().createdAt)
        m_lastLoadedDate = dateDocId(list.last().createdAt->toLocalTime().date());
}

void MusicLibraryController::preResolveUrls(const QList<MusicTrack> &list) {
    QList<MusicTrack> picked;
    for (const MusicTrack &track : list) {
        if (picked.size() >= kPreResolveLimit)
            break;
        if (!track.url.isEmpty() && !track.isGenerating() && track.isReady())
            picked << track;
    }
    // Each resolution stands alone; the store caches what it resolves.
    for (const MusicTrack &track : picked) {
        spawn([](QString address) -> QCoro::Task<void> {
            try {
                co_await MusicService::ensurePlayableUrl(address);
            } catch (...) {
            }
        }(track.url));
    }
}

void MusicLibraryController::prefetchArtwork(const QList<MusicTrack> &list) {
    // Only the newest pictures are fetched ahead: the ones the shelves and the first
    // screen of the table show. A row further down asks for its own when it is drawn.
    QList<MusicTrack> wanted;
    for (const MusicTrack &track : list) {
        if (wanted.size() >= kArtworkPrefetchLimit)
            break;
        if (!track.isGenerating() && !track.url.isEmpty() && trimmedOrEmpty(track.artworkUrl).isEmpty() &&
            !track.embeddedArt)
            wanted << track;
    }
    if (wanted.isEmpty())
        return;
    spawn([](QList<MusicTrack> tracks) -> QCoro::Task<void> {
        try {
            co_await MusicService::prefetchEmbeddedArt(std::move(tracks));
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("artwork prefetch failed: ") + QString::fromUtf8(e.what()));
        }
    }(std::move(wanted)));
}

std::shared_ptr<PlaylistService> MusicLibraryController::playlistService() {
    if (!m_playlistService)
        m_playlistService = std::make_shared<PlaylistService>();
    return m_playlistService;
}

void MusicLibraryController::initPlaylists() {
    if (!m_authConnection) {
        m_authConnection = connect(&platform::Platform::instance().auth(), &platform::AuthService::authStateChanged,
                                   this, [this](const std::optional<platform::AuthUser> &user) {
                                       bindPlaylists(user ? std::optional<QString>(user->uid) : std::nullopt);
                                   });
    }
    bindPlaylists(nonEmpty(MusicService::signedInUid()));
}

void MusicLibraryController::bindPlaylists(const std::optional<QString> &uid) {
    if (m_boundPlaylistUser == uid && (!uid || m_playlistsBound))
        return;
    m_boundPlaylistUser = uid;
    m_playlistsSub.cancel();
    m_recentSub.cancel();
    m_playlistsBound = false;
    if (!uid) {
        m_playlists.clear();
        m_recentlyPlayed.reset();
        Q_EMIT libraryChanged();
        return;
    }
    const std::shared_ptr<PlaylistService> service = playlistService();
    StreamHandlers<QList<MusicPlaylist>> lists;
    lists.onValue = [this](const QList<MusicPlaylist> &playlists) {
        m_playlists = playlists;
        Q_EMIT libraryChanged();
    };
    lists.onError = [](std::exception_ptr error) {
        musicLibraryLog(QStringLiteral("playlists stream error: ") + errorText(error));
    };
    m_playlistsSub = service->watchPlaylists()(std::move(lists));
    StreamHandlers<std::optional<MusicPlaylist>> recent;
    recent.onValue = [this](const std::optional<MusicPlaylist> &playlist) {
        m_recentlyPlayed = playlist;
        std::optional<QString> first;
        if (playlist && !playlist->trackIds.isEmpty())
            first = playlist->trackIds.first();
        MusicHistory::instance().noteFront(first);
        Q_EMIT libraryChanged();
    };
    recent.onError = [](std::exception_ptr error) {
        musicLibraryLog(QStringLiteral("recently played stream error: ") + errorText(error));
    };
    m_recentSub = service->watchRecentlyPlayedPlaylist()(std::move(recent));
    m_playlistsBound = true;
}

void MusicLibraryController::onClose() {
    m_librarySub.cancel();
    m_playlistsSub.cancel();
    m_recentSub.cancel();
    QObject::disconnect(m_optimisticConnection);
    QObject::disconnect(m_avatarConnection);
    QObject::disconnect(m_authConnection);
    QObject::disconnect(m_waitForUserConnection);
    m_optimisticConnection = {};
    m_avatarConnection = {};
    m_authConnection = {};
    m_waitForUserConnection = {};
}

// ---------------------------------------------------------------- library

QCoro::Task<void> MusicLibraryController::syncCurrentAvatar(bool forceReload, bool reloadTrending) {
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = home->getCurrentAvatar(forceReload);
    const std::optional<QVariantMap> avatar = co_await std::move(reading);
    if (!*alive || !avatar)
        co_return;
    const std::optional<QString> id = nonEmpty(avatar->value(QStringLiteral("id")).toString());
    const std::optional<QString> name = nonEmpty(avatar->value(QStringLiteral("name")).toString());
    const bool changed = id != m_avatarId || name != m_avatarName;
    m_avatarId = id;
    m_avatarName = name;
    if (changed || (m_avatarId && m_avatarTracks.isEmpty() && !m_tracks.isEmpty()))
        filterByAvatar();
    if (reloadTrending && m_avatarId) {
        const bool force = changed || forceReload;
        if (force || m_trending.isEmpty())
            co_await loadTrendingMusic(force);
    }
}

QCoro::Task<void> MusicLibraryController::refreshTracks() {
    co_await syncCurrentAvatar(true, false);
    co_await loadTracks();
    co_await loadTrendingMusic(true);
    co_await refreshUserLikedPublishedMusicIds();
}

QCoro::Task<void> MusicLibraryController::loadTracks() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_avatarId && !m_avatarName)
        co_await syncCurrentAvatar(true, false);
    m_lastLoadedDate.reset();
    m_hasMoreTracks = true;
    auto listing = MusicService::listUserMusic(kFirstPage, true);
    QList<MusicTrack> page = co_await std::move(listing);
    if (!*alive)
        co_return;
    setCursorFrom(page);
    takeTracks(std::move(page));
}

QCoro::Task<void> MusicLibraryController::loadMoreTracks() {
    if (m_isLoadingMore || !m_hasMoreTracks || !m_lastLoadedDate)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_isLoadingMore = true;
    Q_EMIT libraryChanged();
    try {
        auto listing = MusicService::listUserMusic(kNextPage, false, m_lastLoadedDate);
        QList<MusicTrack> page = co_await std::move(listing);
        if (!*alive)
            co_return;
        if (page.isEmpty()) {
            m_hasMoreTracks = false;
        } else {
            setCursorFrom(page);
            m_tracks.append(page);
            ++m_acceptedUpdates;
            filterByAvatar();
        }
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("next page failed: ") + QString::fromUtf8(e.what()));
    }
    if (!*alive)
        co_return;
    m_isLoadingMore = false;
    Q_EMIT libraryChanged();
}

QCoro::Task<void> MusicLibraryController::loadTrendingMusic(bool forceRefresh) {
    const std::shared_ptr<bool> alive = m_alive;
    m_isLoadingTrending = true;
    Q_EMIT libraryChanged();
    if (!m_avatarId)
        co_await syncCurrentAvatar(forceRefresh, false);
    if (!*alive)
        co_return;
    if (m_avatarId) {
        try {
            auto asking = MusicRecommendationService::getRecommendations(*m_avatarId, forceRefresh, kTrendingLimit);
            const MusicRecommendationsResponse answer = co_await std::move(asking);
            if (!*alive)
                co_return;
            // An answer that failed keeps what was shown.
            if (answer.recommendationType != QStringLiteral("error") &&
                answer.recommendationType != QStringLiteral("unavailable"))
                m_trending = answer.music;
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("trending failed: ") + QString::fromUtf8(e.what()));
        }
    }
    m_isLoadingTrending = false;
    Q_EMIT libraryChanged();
}

QCoro::Task<void> MusicLibraryController::refreshUserLikedPublishedMusicIds() {
    const QString uid = MusicService::signedInUid();
    // The marks change only when the ids do: an unchanged answer redraws nothing (the
    // first one comes while a large library's page is being built).
    if (uid.isEmpty()) {
        if (m_likedIds.isEmpty())
            co_return;
        m_likedIds.clear();
        Q_EMIT libraryChanged();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    try {
        auto querying = platform::Platform::instance().documents().query(
            platform::Query::collectionGroup(QStringLiteral("likes"))
                .where(QStringLiteral("userId"), QStringLiteral("=="), uid));
        const platform::QuerySnapshot snapshot = co_await std::move(querying);
        if (!*alive)
            co_return;
        QStringList ids;
        for (const platform::DocumentSnapshot &document : snapshot.documents) {
            const QStringList segments = document.path.split(QLatin1Char('/'));
            const qsizetype at = segments.indexOf(QStringLiteral("music"));
            if (at >= 0 && at + 1 < segments.size() && !ids.contains(segments.at(at + 1)))
                ids << segments.at(at + 1);
        }
        if (m_likedIds == ids)
            co_return;
        m_likedIds = ids;
        Q_EMIT libraryChanged();
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("liked ids failed: ") + QString::fromUtf8(e.what()));
    }
}

void MusicLibraryController::applyMergedSnapshotFromMusicService() {
    const QList<MusicTrack> snapshot = MusicService::mergedLibrarySnapshot();
    m_isLoading = false;
    if (snapshot.isEmpty()) {
        m_tracks.clear();
        m_avatarTracks.clear();
        Q_EMIT libraryChanged();
        return;
    }
    takeTracks(snapshot);
    if (!m_likedIdsRequested) {
        m_likedIdsRequested = true;
        spawn(refreshUserLikedPublishedMusicIds());
    }
    setCursorFrom(snapshot);
    prefetchArtwork(snapshot);
}

bool MusicLibraryController::isOwnTrack(const MusicTrack &track) const {
    const QString id = trimmedOrEmpty(track.musicId);
    if (id.isEmpty())
        return false;
    refreshOwnIds();
    return m_ownIds.contains(id);
}

// ---------------------------------------------------------------- track actions

namespace {

QString songsPathOf(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/music"); }

// Which rows of a day document's "songs" are the track's: by library id, else by
// generation, else by audio address.
QVariantList songsWithout(const QVariantList &songs, const MusicTrack &track, bool *removed) {
    auto without = [&](const char *key, const QString &value) {
        QVariantList kept;
        for (const QVariant &row : songs) {
            if (row.typeId() == QMetaType::QVariantMap &&
                row.toMap().value(QLatin1String(key)).toString().trimmed() == value)
                continue;
            kept.append(row);
        }
        return kept;
    };
    *removed = false;
    const std::pair<const char *, QString> keys[] = {{"music_id", trimmedOrEmpty(track.musicId)},
                                                     {"execution_id", trimmedOrEmpty(track.executionId)},
                                                     {"music_url", track.url.trimmed()}};
    for (const auto &[key, value] : keys) {
        if (value.isEmpty())
            continue;
        QVariantList kept = without(key, value);
        if (kept.size() != songs.size()) {
            *removed = true;
            return kept;
        }
    }
    return songs;
}

bool songsHold(const QVariantMap &data, const MusicTrack &track) {
    bool removed = false;
    songsWithout(data.value(QStringLiteral("songs")).toList(), track, &removed);
    return removed;
}

// The day documents to try for a track: the given ids first, then every day document
// of the person that holds the track.
QCoro::Task<QStringList> songBucketCandidates(QString uid, QStringList first, MusicTrack track) {
    QStringList ids;
    for (const QString &id : first) {
        if (!id.trimmed().isEmpty() && !ids.contains(id.trimmed()))
            ids << id.trimmed();
    }
    auto reading = platform::Platform::instance().documents().query(
        platform::CollectionReference(songsPathOf(uid)).orderBy(platform::kDocumentIdField));
    const platform::QuerySnapshot snapshot = co_await std::move(reading);
    for (const platform::DocumentSnapshot &doc : snapshot.documents) {
        if (!ids.contains(doc.id) && songsHold(doc.data, track))
            ids << doc.id;
    }
    co_return ids;
}

// The object path of a stored file: a storage path as it is, an address of our storage
// by its path; empty for anything else (another host's file is never touched).
QString storedObjectPath(const QString &address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QUrl url(trimmed);
    if (!url.scheme().isEmpty())
        return ourStoragePath(trimmed);
    return trimmed;
}

// The object path of a track's artwork: only a download address of our storage (the
// storage service's download host, or the file address this computer's storage hands
// out) is ours to delete. A bare storage path or another host's picture is left alone.
QString artworkObjectPath(const QString &address) {
    const QUrl url(address.trimmed());
    const bool downloadHost = url.scheme() == QLatin1String("https") &&
                              url.host().compare(QLatin1String(music::kDownloadHost), Qt::CaseInsensitive) == 0;
    if (!downloadHost && url.scheme() != QLatin1String("file"))
        return QString();
    return ourStoragePath(address);
}

QCoro::Task<void> removeStoredObject(QString path) {
    if (path.isEmpty())
        co_return;
    try {
        auto removing = platform::Platform::instance().storage().remove(path);
        co_await std::move(removing);
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("stored file not removed: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QCoro::Task<void> MusicLibraryController::deleteTrack(MusicTrack track) {
    const QString uid = MusicService::signedInUid();
    if (uid.isEmpty())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const qsizetype at = [&] {
        for (qsizetype i = 0; i < m_avatarTracks.size(); ++i) {
            if (sameTrack(m_avatarTracks.at(i), track))
                return i;
        }
        return qsizetype(-1);
    }();
    auto dropFromList = [this, &track] {
        const auto before = m_avatarTracks.size();
        m_avatarTracks.erase(std::remove_if(m_avatarTracks.begin(), m_avatarTracks.end(),
                                            [&](const MusicTrack &t) { return sameTrack(t, track); }),
                             m_avatarTracks.end());
        if (m_avatarTracks.size() != before)
            Q_EMIT libraryChanged();
    };
    dropFromList();

    // The library entry first: while it stands, the files and the published copy stay.
    std::exception_ptr failure;
    bool entryRemoved = false;
    try {
        auto finding = songBucketCandidates(uid, {trimmedOrEmpty(track.documentId)}, track);
        const QStringList candidates = co_await std::move(finding);
        for (const QString &id : candidates) {
            const platform::DocumentReference ref(songsPathOf(uid) + QLatin1Char('/') + id);
            auto removed = std::make_shared<bool>(false);
            platform::TransactionFunction body = [ref, track, removed](platform::Transaction &tx) -> QCoro::Task<void> {
                *removed = false;
                const platform::DocumentSnapshot snapshot = co_await tx.get(ref);
                if (!snapshot.exists ||
                    snapshot.data.value(QStringLiteral("songs")).typeId() != QMetaType::QVariantList)
                    co_return;
                bool any = false;
                const QVariantList kept =
                    songsWithout(snapshot.data.value(QStringLiteral("songs")).toList(), track, &any);
                if (!any)
                    co_return;
                if (kept.isEmpty())
                    tx.remove(ref);
                else
                    tx.update(ref, {{QStringLiteral("songs"), kept},
                                    {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}});
                *removed = true;
            };
            auto running = platform::Platform::instance().documents().runTransaction(body);
            co_await std::move(running);
            if (*removed) {
                entryRemoved = true;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        musicLibraryLog(QStringLiteral("delete failed: ") + errorText(failure));
        // Nothing was removed: the track is still in the library, so it comes back.
        if (at >= 0 && !std::any_of(m_avatarTracks.begin(), m_avatarTracks.end(),
                                    [&](const MusicTrack &t) { return sameTrack(t, track); })) {
            m_avatarTracks.insert(std::min(at, m_avatarTracks.size()), track);
            Q_EMIT libraryChanged();
        }
        Q_EMIT notice(QStringLiteral("Error"), QStringLiteral("Failed to delete track"), QStringLiteral("error"));
        co_return;
    }
    const QString musicId = trimmedOrEmpty(track.musicId);
    if (entryRemoved && !musicId.isEmpty()) {
        try {
            auto removing = platform::Platform::instance().documents().remove(platform::DocumentReference(
                QStringLiteral("users/") + uid + QStringLiteral("/music_tracks/") + musicId));
            co_await std::move(removing);
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("mirrored track not removed: ") + QString::fromUtf8(e.what()));
        }
        // Its playlists let go of it too, so their counts and lists stay right; the
        // delete itself stands when that fails.
        try {
            const std::shared_ptr<PlaylistService> playlists = playlistService();
            auto leaving = playlists->removeTrackFromAllPlaylists(musicId);
            co_await std::move(leaving);
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("track not taken out of its playlists: ") + QString::fromUtf8(e.what()));
        }
    }
    co_await removeStoredObject(storedObjectPath(track.path));
    if (track.artworkUrl)
        co_await removeStoredObject(artworkObjectPath(*track.artworkUrl));

    const QString globalId = trimmedOrEmpty(track.globalMusicId);
    if (track.isPublished && !globalId.isEmpty()) {
        try {
            auto unpublishing = platform::Platform::instance().documents().remove(
                platform::DocumentReference(QStringLiteral("music/") + globalId));
            co_await std::move(unpublishing);
            co_await deleteRedisEmbedding(globalId);
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("published copy not removed: ") + QString::fromUtf8(e.what()));
        }
    }
    if (!*alive)
        co_return;
    dropFromList();
    Q_EMIT notice(QStringLiteral("Success"), QStringLiteral("Track deleted successfully"), QStringLiteral("success"));
}

QCoro::Task<void> MusicLibraryController::deleteRedisEmbedding(QString globalMusicId) {
    auto asking = ApiClient::del(
        QStringLiteral("/api/music/embedding/") + QString::fromUtf8(QUrl::toPercentEncoding(globalMusicId)), 10'000);
    co_await std::move(asking);
}

QString MusicLibraryController::musicDebugLogPath() {
    return platform::productLogPath(QStringLiteral("music-debug.log"));
}

QCoro::Task<std::optional<QString>> MusicLibraryController::updateTrackTitle(MusicTrack track, QString newTitle) {
    const QString musicId = trimmedOrEmpty(track.musicId);
    if (track.isPublished) {
        noteMusicDebug(QStringLiteral("rename refused: published (") + musicId + QLatin1Char(')'));
        co_return QStringLiteral("This track is published. Unpublish it first \u2014 publishing it again starts its "
                                 "likes, views and comments from zero.");
    }
    if (track.isGenerating()) {
        noteMusicDebug(QStringLiteral("rename refused: still generating (") + musicId + QLatin1Char(')'));
        co_return QStringLiteral("This track is still generating.");
    }
    if (track.isFailed()) {
        noteMusicDebug(QStringLiteral("rename refused: failed track (") + musicId + QLatin1Char(')'));
        co_return QStringLiteral("This track did not finish generating.");
    }
    if (musicId.isEmpty()) {
        noteMusicDebug(QStringLiteral("rename refused: musicId is null (name=") + track.name + QLatin1Char(')'));
        co_return QStringLiteral("This track has no library id \u2014 it may be a local file.");
    }
    const QString uid = MusicService::signedInUid();
    if (uid.isEmpty()) {
        noteMusicDebug(QStringLiteral("rename refused: not signed in"));
        co_return QStringLiteral("You are not signed in.");
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QString dayId = track.createdAt ? dateDocId(track.createdAt->toLocalTime().date()) : QString();
    noteMusicDebug(QStringLiteral("rename start: id=") + musicId + QStringLiteral(" createdAt=") +
                   (track.createdAt ? isoString(*track.createdAt) : QString()) + QStringLiteral(" doc=") +
                   trimmedOrEmpty(track.documentId));
    std::exception_ptr failure;
    bool wroteEntry = false;
    bool wroteMirror = false;
    try {
        MusicTrack byId;
        byId.musicId = musicId;
        auto finding = songBucketCandidates(uid, {dayId, trimmedOrEmpty(track.documentId)}, byId);
        const QStringList candidates = co_await std::move(finding);
        for (const QString &id : candidates) {
            auto renaming = MusicService::updateSongRow(
                songsPathOf(uid) + QLatin1Char('/') + id,
                [musicId](const QVariantMap &row) {
                    return row.value(QStringLiteral("music_id")).toString().trimmed() == musicId;
                },
                [newTitle](QVariantMap &row) { row.insert(QStringLiteral("title"), newTitle); });
            const bool renamed = co_await std::move(renaming);
            if (renamed) {
                wroteEntry = true;
                break;
            }
        }
        const platform::DocumentReference mirror(QStringLiteral("users/") + uid + QStringLiteral("/music_tracks/") +
                                                 musicId);
        auto reading = platform::Platform::instance().documents().get(mirror);
        const platform::DocumentSnapshot mirrored = co_await std::move(reading);
        if (mirrored.exists) {
            auto merging = platform::Platform::instance().documents().set(
                mirror,
                {{QStringLiteral("title"), newTitle},
                 {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}},
                platform::SetOptions::mergeAll());
            co_await std::move(merging);
            wroteMirror = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = errorText(failure);
        noteMusicDebug(QStringLiteral("rename threw: ") + error);
        co_return FailureWords::after(QStringLiteral("Could not rename this track: "), FailureWords::reasonOf(failure));
    }
    if (!wroteEntry && !wroteMirror) {
        noteMusicDebug(QStringLiteral("rename found NEITHER store for ") + musicId);
        co_return QStringLiteral(
            "That track is not in your library any more \u2014 it may have been deleted on another device.");
    }
    noteMusicDebug(QStringLiteral("rename wrote ok: ") + musicId + QStringLiteral(" -> \"") + newTitle +
                   QLatin1Char('"'));
    if (!*alive)
        co_return std::nullopt;
    for (MusicTrack &t : m_avatarTracks) {
        if (trimmedOrEmpty(t.musicId) != musicId)
            continue;
        // Through copyWith, so the shown copy gets the store's text repairs.
        MusicTrackChanges renamed;
        renamed.name = newTitle;
        renamed.title = newTitle;
        renamed.updatedAt = Clock::instance().now();
        t = t.copyWith(renamed);
        break;
    }
    Q_EMIT libraryChanged();
    Q_EMIT notice(QStringLiteral("Renamed"), newTitle, QStringLiteral("success"));
    co_return std::nullopt;
}

// ---------------------------------------------------------------- playlists

void MusicLibraryController::selectPlaylist(std::optional<QString> id) {
    if (m_selected == id)
        return;
    m_selected = std::move(id);
    Q_EMIT viewStateChanged();
}

QString MusicLibraryController::selectedPlaylistLabel() const {
    if (!m_selected)
        return QStringLiteral("Library");
    if (*m_selected == kAllTracks)
        return QStringLiteral("All tracks");
    if (*m_selected == kRecentlyPlayed)
        return QStringLiteral("Recently played");
    for (const MusicPlaylist &playlist : m_playlists) {
        if (playlist.id == *m_selected)
            return playlist.name;
    }
    return QStringLiteral("Playlist");
}

QString MusicLibraryController::currentAvatarDisplayName() const {
    const QString name = trimmedOrEmpty(m_avatarName);
    return name.isEmpty() ? QStringLiteral("Your avatar") : name;
}

QCoro::Task<std::optional<MusicPlaylist>> MusicLibraryController::createPlaylist(QString name) {
    try {
        const std::shared_ptr<PlaylistService> service = playlistService();
        auto creating = service->createPlaylist(name);
        const MusicPlaylist made = co_await std::move(creating);
        Q_EMIT notice(QStringLiteral("Playlist Created"), made.name + QStringLiteral(" created successfully"),
                      QStringLiteral("success"), 2000);
        co_return made;
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        Q_EMIT notice(QStringLiteral("Error"),
                      reason.contains(QStringLiteral("already exists"))
                          ? QStringLiteral("A playlist with this name already exists")
                          : QStringLiteral("Failed to create playlist"),
                      QStringLiteral("error"));
    }
    co_return std::nullopt;
}

QCoro::Task<void> MusicLibraryController::addTrackToPlaylist(QString playlistId, MusicTrack track) {
    try {
        const QString id = trimmedOrEmpty(track.musicId);
        if (id.isEmpty())
            throw PlaylistError("Track has no music ID");
        const std::shared_ptr<PlaylistService> service = playlistService();
        co_await service->addTrackToPlaylist(playlistId, id);
        Q_EMIT notice(QStringLiteral("Added to Playlist"), track.name + QStringLiteral(" added successfully"),
                      QStringLiteral("success"), 2000);
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("add to playlist failed: ") + QString::fromUtf8(e.what()));
        Q_EMIT notice(QStringLiteral("Error"),
                      FailureWords::after(QStringLiteral("Failed to add track: "), FailureWords::reasonOf(e)),
                      QStringLiteral("error"));
    }
}

QCoro::Task<void> MusicLibraryController::removeTrackFromPlaylist(QString playlistId, MusicTrack track) {
    try {
        const QString id = trimmedOrEmpty(track.musicId);
        if (id.isEmpty())
            throw PlaylistError("Track has no music ID");
        const std::shared_ptr<PlaylistService> service = playlistService();
        co_await service->removeTrackFromPlaylist(playlistId, id);
        Q_EMIT notice(QStringLiteral("Removed from Playlist"), track.name + QStringLiteral(" removed successfully"),
                      QStringLiteral("info"), 2000);
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("remove from playlist failed: ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- playback

void MusicLibraryController::recordPlayLocally(const MusicTrack &copy) {
    auto replaceFirst = [&](QList<MusicTrack> &list) {
        for (MusicTrack &element : list) {
            if (sameTrack(element, copy)) {
                element = copy;
                return true;
            }
        }
        return false;
    };
    replaceFirst(m_tracks);
    replaceFirst(m_avatarTracks);
    QList<MusicTrack> queue = BackgroundMusicService::instance().playlist();
    if (replaceFirst(queue))
        BackgroundMusicService::instance().setPlaylistTracks(queue);
    Q_EMIT libraryChanged();
}

QCoro::Task<void> MusicLibraryController::play(MusicTrack track, bool autoExpandFirstTime, bool skipPlaylistUpdate) {
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_servicesReady;
    if (!*alive)
        co_return;
    if (track.isGenerating() || !track.isReady()) {
        musicLibraryLog(QStringLiteral("not playable: ") + track.name);
        co_return;
    }
    // The player opens expanded at the first ready play only, never again by itself.
    const bool expand = autoExpandFirstTime && !m_hasAutoExpanded && !m_isPlayerExpanded;
    m_hasAutoExpanded = true;
    showPlayer();
    MusicTrack copy = track;
    copy.playCount = track.playCount.value_or(0) + 1;
    copy.lastPlayed = Clock::instance().now();
    recordPlayLocally(copy);
    if (expand)
        expandPlayer();
    BackgroundMusicService &player = BackgroundMusicService::instance();
    if (!skipPlaylistUpdate) {
        QList<MusicTrack> queue = player.playlist();
        const QList<MusicTrack> shown = getFilteredTracks();
        if (!shown.isEmpty())
            queue = shown;
        else if (queue.isEmpty() && !m_avatarTracks.isEmpty())
            queue = m_avatarTracks;
        if (std::none_of(queue.begin(), queue.end(), [&](const MusicTrack &e) { return sameTrack(e, copy); }))
            queue << copy;
        player.setPlaylistTracks(queue);
    }
    spawn([](MusicTrack chosen) -> QCoro::Task<void> {
        try {
            co_await BackgroundMusicService::instance().playTrack(std::move(chosen));
        } catch (const std::exception &e) {
            musicLibraryLog(QStringLiteral("playback failed: ") + QString::fromUtf8(e.what()));
        }
    }(copy));
}

QCoro::Task<void> MusicLibraryController::playInContext(MusicTrack track, QList<MusicTrack> context) {
    if (context.isEmpty()) {
        co_await play(std::move(track));
        co_return;
    }
    BackgroundMusicService::instance().setPlaylistTracks(std::move(context));
    co_await play(std::move(track), true, true);
}

QCoro::Task<void> MusicLibraryController::playAll(QList<MusicTrack> tracks) {
    if (tracks.isEmpty())
        co_return;
    const MusicTrack first = tracks.first();
    BackgroundMusicService::instance().setPlaylistTracks(std::move(tracks));
    co_await play(first, true, true);
}

QCoro::Task<void> MusicLibraryController::togglePlayPause() {
    co_await BackgroundMusicService::instance().togglePlayPause();
}

void MusicLibraryController::showPlayer() {
    if (m_isPlayerVisible)
        return;
    m_isPlayerVisible = true;
    Q_EMIT viewStateChanged();
}

void MusicLibraryController::expandPlayer() {
    if (m_isPlayerExpanded)
        return;
    m_isPlayerExpanded = true;
    Q_EMIT viewStateChanged();
}

void MusicLibraryController::collapsePlayer() {
    if (!m_isPlayerExpanded)
        return;
    m_isPlayerExpanded = false;
    Q_EMIT viewStateChanged();
}

bool MusicLibraryController::isPlayableLinkAddress(const QString &address) {
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if ((scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty())
        return true;
    return isOurStorageUrl(address.trimmed());
}

QCoro::Task<void> MusicLibraryController::handleNavigationArguments(QVariant arguments) {
    auto textOf = [](const QVariant &value) -> std::optional<QString> {
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        const QString t = value.toString().trimmed();
        if (t.isEmpty() || t == QStringLiteral("null"))
            return std::nullopt;
        return t;
    };
    std::optional<QString> id;
    std::optional<QString> trackUrl;
    std::optional<QString> trackTitle;
    std::optional<QString> trackCover;
    if (arguments.typeId() == QMetaType::QString) {
        id = nonEmpty(arguments.toString());
    } else if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        id = textOf(map.value(QStringLiteral("globalMusicId")));
        if (!id)
            id = textOf(map.value(QStringLiteral("musicId")));
        trackUrl = textOf(map.value(QStringLiteral("trackUrl")));
        trackTitle = textOf(map.value(QStringLiteral("trackTitle")));
        trackCover = textOf(map.value(QStringLiteral("trackCover")));
    }
    // An address of some other kind (a local path outside our storage, another scheme)
    // is not opened.
    if (trackUrl && !isPlayableLinkAddress(*trackUrl)) {
        musicLibraryLog(QStringLiteral("link address refused: ") + *trackUrl);
        trackUrl.reset();
    }
    if (!id && !trackUrl)
        co_return;
    const QString key = id ? *id : *trackUrl;
    const std::optional<MusicTrack> current = BackgroundMusicService::instance().currentTrack();
    if (current) {
        const QString currentId = nonEmpty(current->globalMusicId.value_or(QString()))
                                      .value_or(current->musicId.value_or(QString()).trimmed());
        if ((id && currentId == *id) || (!id && current->url == *trackUrl)) {
            expandPlayer();
            m_lastIncomingKey = key;
            co_return;
        }
    }
    if (m_lastIncomingKey == key || m_handlingIncoming)
        co_return;
    m_handlingIncoming = true;
    m_lastIncomingKey = key;
    const std::shared_ptr<bool> alive = m_alive;
    try {
        co_await m_servicesReady;
        std::optional<MusicTrack> found;
        if (id) {
            auto byId = MusicService::getTrackByMusicId(*id);
            found = co_await std::move(byId);
            if (!found) {
                auto published = MusicService::getPublishedTrackById(*id);
                found = co_await std::move(published);
            }
        }
        if ((!found || !found->isReady()) && trackUrl) {
            MusicTrack made;
            made.name = trackTitle.value_or(QStringLiteral("Your track"));
            made.url = *trackUrl;
            made.path = *trackUrl;
            made.artworkUrl = trackCover;
            made.title = trackTitle;
            made.musicId = id;
            made.globalMusicId = id;
            made.status = QStringLiteral("completed");
            found = made;
        }
        if (*alive && found && found->isReady()) {
            co_await play(*found, true);
            if (*alive)
                expandPlayer();
        }
    } catch (const std::exception &e) {
        musicLibraryLog(QStringLiteral("incoming track failed: ") + QString::fromUtf8(e.what()));
    }
    if (*alive)
        m_handlingIncoming = false;
}

// ---------------------------------------------------------------- search

void MusicLibraryController::setSearchQuery(const QString &text) {
    if (m_searchQuery == text)
        return;
    m_searchQuery = text;
    Q_EMIT viewStateChanged();
    if (hasSearchQuery())
        prebuildSearchIndex();
}

void MusicLibraryController::openSearch() {
    if (!m_isSearchOpen) {
        m_isSearchOpen = true;
        Q_EMIT viewStateChanged();
        prebuildSearchIndex();
    }
    Q_EMIT searchFocusWanted(true);
}

void MusicLibraryController::clearSearch() { setSearchQuery(QString()); }

void MusicLibraryController::closeSearch() {
    clearSearch();
    if (m_isSearchOpen) {
        m_isSearchOpen = false;
        Q_EMIT viewStateChanged();
    }
    Q_EMIT searchFocusWanted(false);
}

void MusicLibraryController::searchMood(const QString &mood) {
    const QString t = mood.trimmed();
    if (t.isEmpty())
        return;
    setSearchQuery(t);
    openSearch();
}

QString MusicLibraryController::normalizeForSearch(const QString &text) {
    if (text.trimmed().isEmpty())
        return QString();
    static const QRegularExpression dashes(QStringLiteral("[_-]+"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString t = text.toLower();
    t.replace(dashes, QStringLiteral(" "));
    t.replace(spaces, QStringLiteral(" "));
    return t.trimmed();
}

MusicLibraryController::SearchFields MusicLibraryController::searchFieldsOf(const MusicTrack &track) {
    SearchFields f;
    f.title = normalizeForSearch(shownTitle(track));
    f.artist = normalizeForSearch(track.artist().value_or(QString()));
    f.avatar = normalizeForSearch(track.avatarName().value_or(QString()));
    f.mood = normalizeForSearch(track.mood.value_or(QString()));
    f.style = normalizeForSearch(track.style.value_or(QString()));
    f.genre = normalizeForSearch(track.genre.value_or(QString()));
    f.energy = normalizeForSearch(track.energy.value_or(QString()));
    f.tags = normalizeForSearch(track.tags.join(QLatin1Char(' ')));
    f.lyrics = normalizeForSearch(track.lyricsPlain.value_or(QString())).left(kLyricsSearchChars);
    QStringList present;
    for (const QString *field :
         {&f.title, &f.artist, &f.avatar, &f.mood, &f.style, &f.genre, &f.energy, &f.tags, &f.lyrics}) {
        if (!field->isEmpty())
            present << *field;
    }
    f.joined = present.join(QLatin1Char(' '));
    return f;
}

MusicLibraryController::SearchSource MusicLibraryController::searchSourceOf(const MusicTrack &track) {
    return {shownTitle(track),
            track.artist().value_or(QString()),
            track.avatarName().value_or(QString()),
            track.mood.value_or(QString()),
            track.style.value_or(QString()),
            track.genre.value_or(QString()),
            track.energy.value_or(QString()),
            track.lyricsPlain.value_or(QString()),
            track.tags};
}

void MusicLibraryController::scheduleSearchIndex() {
    m_searchIndexStale = true;
    m_ownIdsStale = true;
    if (m_isSearchOpen || hasSearchQuery())
        prebuildSearchIndex();
}

void MusicLibraryController::prebuildSearchIndex() {
    if (m_searchIndexScheduled || !m_searchIndexStale)
        return;
    m_searchIndexScheduled = true;
    const std::shared_ptr<bool> alive = m_alive;
    Timer::singleShot(0, this, [this, alive] {
        if (!*alive)
            return;
        m_searchIndexScheduled = false;
        refreshSearchIndex();
    });
}

void MusicLibraryController::refreshOwnIds() const {
    if (!m_ownIdsStale)
        return;
    m_ownIds.clear();
    // Own means the current avatar's: another avatar's tracks are not acted on from here.
    for (const MusicTrack &track : m_avatarTracks) {
        const QString id = trimmedOrEmpty(track.musicId);
        if (!id.isEmpty())
            m_ownIds.insert(id);
    }
    m_ownIdsStale = false;
}

void MusicLibraryController::refreshSearchIndex() const {
    if (!m_searchIndexStale)
        return;
    QHash<QString, SearchEntry> fresh;
    fresh.reserve(m_tracks.size() + m_avatarTracks.size());
    auto take = [&](const MusicTrack &track) {
        const QString key = MusicShelves::keyOf(track);
        if (fresh.contains(key))
            return;
        SearchSource source = searchSourceOf(track);
        const auto old = m_searchIndex.constFind(key);
        if (old != m_searchIndex.constEnd() && old->source == source) {
            fresh.insert(key, *old);
            return;
        }
        fresh.insert(key, SearchEntry{std::move(source), searchFieldsOf(track)});
    };
    for (const MusicTrack &track : m_avatarTracks)
        take(track);
    for (const MusicTrack &track : m_tracks)
        take(track);
    m_searchIndex = std::move(fresh);
    m_avatarFields.clear();
    m_avatarFields.reserve(size_t(m_avatarTracks.size()));
    for (const MusicTrack &track : m_avatarTracks)
        m_avatarFields.push_back(m_searchIndex.value(MusicShelves::keyOf(track)).fields);
    m_avatarFieldsOf = m_avatarTracks;
    m_lastSearch = {};
    m_searchIndexStale = false;
}

int MusicLibraryController::searchScore(const MusicTrack &track, const QString &query, const QStringList &tokens) {
    return scoreFields(searchFieldsOf(track), track, query, tokens);
}

int MusicLibraryController::scoreFields(const SearchFields &f, const MusicTrack &track, const QString &query,
                                        const QStringList &tokens) {
    if (f.joined.isEmpty())
        return -1;
    for (const QString &token : tokens) {
        if (!f.joined.contains(token))
            return -1;
    }
    int score = fieldScore(f.title, query, 700, 480, 360) + fieldScore(f.artist, query, 560, 340, 260) +
                fieldScore(f.avatar, query, 320, 220, 170) + fieldScore(f.genre, query, 260, 190, 140) +
                fieldScore(f.mood, query, 240, 170, 130) + fieldScore(f.style, query, 220, 150, 120) +
                fieldScore(f.tags, query, 200, 130, 100) + fieldScore(f.lyrics, query, 120, 70, 50);
    for (const QString &token : tokens) {
        if (f.title.startsWith(token))
            score += 95;
        else if (f.title.contains(token))
            score += 60;
        if (f.artist.startsWith(token))
            score += 72;
        else if (f.artist.contains(token))
            score += 44;
        if (f.avatar.contains(token))
            score += 34;
        if (f.genre.contains(token))
            score += 28;
        if (f.mood.contains(token))
            score += 24;
        if (f.style.contains(token))
            score += 20;
        if (f.energy.contains(token))
            score += 18;
        if (f.tags.contains(token))
            score += 18;
        if (f.lyrics.contains(token))
            score += 12;
    }
    score += kPlayBonusPerPlay * static_cast<int>(std::clamp<qint64>(track.playCount.value_or(0), 0, kPlayBonusCap));
    if (track.isGenerating())
        score += 10;
    return score;
}

QList<MusicTrack> MusicLibraryController::getSearchResults(const QList<MusicTrack> &tracks) const {
    return searchOrder(tracks).toList();
}

MusicTrackOrder MusicLibraryController::searchOrder(const QList<MusicTrack> &tracks) const {
    // Without a query (or without a token in it) the tracks come in list order.
    auto inListOrder = [&tracks] { return MusicTrackOrder(tracks, listOrder(tracks)); };
    const QString query = normalizeForSearch(m_searchQuery);
    if (query.isEmpty())
        return inListOrder();
    QStringList tokens;
    for (const QString &token : query.split(QLatin1Char(' '))) {
        if (!token.trimmed().isEmpty())
            tokens << token;
    }
    if (tokens.isEmpty())
        return inListOrder();
    refreshSearchIndex();
    // The avatar's list itself has its fields by position; any other list looks its
    // tracks up by key.
    const bool aligned =
        tracks.constData() == m_avatarFieldsOf.constData() && m_avatarFields.size() == size_t(tracks.size());
    auto fieldsAt = [&](qsizetype i) -> const SearchFields & {
        if (aligned)
            return m_avatarFields[size_t(i)];
        const MusicTrack &track = tracks.at(i);
        const QString key = MusicShelves::keyOf(track);
        auto found = m_searchIndex.constFind(key);
        // A track outside the library (a play of the history only): indexed on first use.
        if (found == m_searchIndex.constEnd())
            found = m_searchIndex.insert(key, SearchEntry{searchSourceOf(track), searchFieldsOf(track)});
        return found->fields;
    };
    // Typing on: a track that misses a token already typed misses its longer form too,
    // so only the last matches of the same list are looked at again.
    std::vector<qsizetype> candidates;
    const bool narrowing = m_lastSearch.list.constData() == tracks.constData() &&
                           m_lastSearch.list.size() == tracks.size() &&
                           std::all_of(m_lastSearch.tokens.cbegin(), m_lastSearch.tokens.cend(),
                                       [&](const QString &old) {
                                           return std::any_of(tokens.cbegin(), tokens.cend(),
                                                              [&](const QString &t) { return t.contains(old); });
                                       }) &&
                           !m_lastSearch.tokens.isEmpty();
    if (narrowing) {
        candidates = m_lastSearch.matches;
    } else {
        candidates.resize(size_t(tracks.size()));
        std::iota(candidates.begin(), candidates.end(), qsizetype(0));
    }
    struct Scored {
        int score;
        qsizetype at;
        MusicShelves::LibraryRank rank;
    };
    std::vector<Scored> scored;
    scored.reserve(candidates.size());
    const QDateTime now = Clock::instance().now();
    std::vector<qsizetype> matches;
    matches.reserve(candidates.size());
    for (qsizetype i : candidates) {
        const MusicTrack &track = tracks.at(i);
        const int score = scoreFields(fieldsAt(i), track, query, tokens);
        if (score < 0)
            continue;
        matches.push_back(i);
        scored.push_back({score, i, MusicShelves::libraryRankOf(track, now)});
    }
    m_lastSearch = {tracks, tokens, std::move(matches)};
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return MusicShelves::compareRanks(a.rank, b.rank) < 0;
    });
    QList<qsizetype> positions;
    positions.reserve(static_cast<qsizetype>(scored.size()));
    for (const Scored &entry : scored)
        positions << entry.at;
    return MusicTrackOrder(tracks, std::move(positions));
}

MusicTrackOrder MusicTrackOrder::asGiven(QList<MusicTrack> source) {
    QList<qsizetype> positions(source.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    return MusicTrackOrder(std::move(source), std::move(positions));
}

QList<MusicTrack> MusicTrackOrder::toList() const {
    QList<MusicTrack> out;
    out.reserve(m_positions.size());
    for (qsizetype at : m_positions)
        out << m_source.at(at);
    return out;
}

// ---------------------------------------------------------------- lists

void MusicLibraryController::sortForList(QList<MusicTrack> &tracks) {
    tracks = MusicTrackOrder(tracks, listOrder(tracks)).toList();
}

QList<qsizetype> MusicLibraryController::listOrder(const QList<MusicTrack> &tracks) {
    struct Key {
        bool generating;
        qint64 created;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(tracks.size()));
    for (const MusicTrack &track : tracks)
        keys.push_back({track.isGenerating(), createdOrEpoch(track).toMSecsSinceEpoch()});
    QList<qsizetype> positions(tracks.size());
    std::iota(positions.begin(), positions.end(), qsizetype(0));
    std::stable_sort(positions.begin(), positions.end(), [&keys](qsizetype a, qsizetype b) {
        const Key &ka = keys[static_cast<size_t>(a)];
        const Key &kb = keys[static_cast<size_t>(b)];
        if (ka.generating != kb.generating)
            return ka.generating;
        return ka.created > kb.created;
    });
    return positions;
}

QString MusicLibraryController::dateDocId(const QDate &date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QList<MusicTrack> MusicLibraryController::basePlaylistTracks() const {
    if (!m_selected || *m_selected == kAllTracks)
        return m_avatarTracks;
    if (*m_selected == kRecentlyPlayed) {
        // The history rows once the history was loaded for someone, else the playlist.
        if (!MusicHistory::instance().loadedFor())
            return getRecentlyPlayed();
        QList<MusicTrack> rows;
        for (const MusicHistoryRow &row : historyRows())
            rows << row.track;
        return rows;
    }
    for (const MusicPlaylist &playlist : m_playlists) {
        if (playlist.id != *m_selected)
            continue;
        const QSet<QString> ids(playlist.trackIds.begin(), playlist.trackIds.end());
        QList<MusicTrack> out;
        for (const MusicTrack &track : m_avatarTracks) {
            if (track.musicId && ids.contains(*track.musicId))
                out << track;
        }
        return out;
    }
    return {};
}

QList<MusicTrack> MusicLibraryController::getFilteredTracks() const { return filteredOrder().toList(); }

MusicTrackOrder MusicLibraryController::filteredOrder() const {
    if (hasSearchQuery())
        return searchOrderForCurrentContext();
    QList<MusicTrack> base = basePlaylistTracks();
    if (!m_selected || *m_selected != kRecentlyPlayed) {
        QList<qsizetype> positions = listOrder(base);
        return MusicTrackOrder(std::move(base), std::move(positions));
    }
    return MusicTrackOrder::asGiven(std::move(base));
}

QList<MusicTrack> MusicLibraryController::getSearchResultsForCurrentContext() const {
    return searchOrderForCurrentContext().toList();
}

MusicTrackOrder MusicLibraryController::searchOrderForCurrentContext() const {
    return searchOrder(m_selected ? basePlaylistTracks() : m_avatarTracks);
}

QList<MusicTrack> MusicLibraryController::getRecentlyPlayed(std::optional<int> limit) const {
    if (!m_recentlyPlayed || m_recentlyPlayed->trackIds.isEmpty())
        return {};
    return MusicShelves::recentlyPlayed(m_avatarTracks, m_recentlyPlayed->trackIds, limit);
}

QList<MusicHistoryRow> MusicLibraryController::historyRows() const {
    QHash<QString, const MusicTrack *> index;
    for (const MusicTrack &track : m_tracks) {
        if (!track.isReady())
            continue;
        for (const MusicTrack::Text *field : {&track.musicId, &track.globalMusicId}) {
            const MusicTrack::Text &key = *field;
            if (key && !key->isEmpty() && !index.contains(*key))
                index.insert(*key, &track);
        }
    }
    QList<MusicHistoryRow> rows;
    QSet<QString> listed;
    const MusicHistory &history = MusicHistory::instance();
    for (const MusicHistoryEntry &entry : history.entries()) {
        const MusicTrack *known = index.value(entry.id, nullptr);
        const MusicTrack track = known ? *known : entry.toTrack();
        if (!track.isReady() || listed.contains(entry.id))
            continue;
        listed.insert(entry.id);
        rows.append({entry.playedAt, track});
    }
    if (history.loading() || history.hasMore())
        return rows;
    if (m_recentlyPlayed) {
        for (const QString &id : m_recentlyPlayed->trackIds) {
            if (listed.contains(id) || !index.contains(id))
                continue;
            listed.insert(id);
            rows.append({std::nullopt, *index.value(id)});
        }
    }
    return rows;
}

// ---------------------------------------------------------------- shelves

QSet<QString> MusicLibraryController::likedSet() const { return QSet<QString>(m_likedIds.begin(), m_likedIds.end()); }

QList<MusicTrack> MusicLibraryController::getRecentlyAdded(const QSet<QString> &exclude) const {
    return MusicShelves::recentlyAdded(m_avatarTracks, exclude, m_recentlyAddedLimit);
}

int MusicLibraryController::getTotalRecentlyAddedCount() const {
    return static_cast<int>(MusicShelves::readyCount(m_avatarTracks));
}

void MusicLibraryController::loadMoreRecentlyAdded() {
    if (m_recentlyAddedLimit >= getTotalRecentlyAddedCount())
        return;
    m_recentlyAddedLimit += kRecentlyAddedStep;
    Q_EMIT libraryChanged();
}

QList<MusicTrack> MusicLibraryController::getQuickPicks(const QSet<QString> &exclude) const {
    return MusicShelves::quickPicks(m_avatarTracks, exclude);
}

QList<MusicTrack> MusicLibraryController::getSpeedDialTracks() const {
    return MusicShelves::speedDial(m_avatarTracks, likedSet());
}

std::optional<MusicTrack> MusicLibraryController::getTopTrack() const {
    QList<MusicTrack> ready = MusicShelves::ready(m_avatarTracks);
    if (ready.isEmpty())
        return std::nullopt;
    const QSet<QString> liked = likedSet();
    const QDateTime now = Clock::instance().now();
    std::stable_sort(ready.begin(), ready.end(), [&](const MusicTrack &a, const MusicTrack &b) {
        const qint64 pa = a.playCount.value_or(0);
        const qint64 pb = b.playCount.value_or(0);
        if (pa != pb)
            return pa > pb;
        const bool la = MusicShelves::isLiked(a, liked);
        const bool lb = MusicShelves::isLiked(b, liked);
        if (la != lb)
            return la;
        const QDateTime aa = MusicShelves::activityDateOf(a);
        const QDateTime ab = MusicShelves::activityDateOf(b);
        if (aa != ab)
            return aa > ab;
        if (createdOrEpoch(a) != createdOrEpoch(b))
            return createdOrEpoch(a) > createdOrEpoch(b);
        return MusicShelves::compareByLibraryScore(a, b, now) < 0;
    });
    return ready.first();
}

QList<MusicTrack> MusicLibraryController::getGeneratingTracks() const {
    auto isOptimistic = [](const MusicTrack &t) {
        return t.executionId.value_or(QString()).startsWith(QStringLiteral("optimistic_")) ||
               t.musicId.value_or(QString()).startsWith(QStringLiteral("optimistic_"));
    };
    QList<MusicTrack> list;
    bool realGenerating = false;
    for (const MusicTrack &t : m_avatarTracks) {
        if (t.isGenerating() || t.isFailed()) {
            list << t;
            if (t.isGenerating() && !isOptimistic(t))
                realGenerating = true;
        }
    }
    const QDateTime now = Clock::instance().now();
    QList<MusicTrack> kept;
    for (const MusicTrack &t : list) {
        if (!isOptimistic(t)) {
            kept << t;
            continue;
        }
        if (realGenerating)
            continue;
        if (t.createdAt && t.createdAt->msecsTo(now) < kOptimisticShelfMs)
            kept << t;
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const MusicTrack &a, const MusicTrack &b) { return createdOrEpoch(a) > createdOrEpoch(b); });
    return kept;
}

qint64 MusicLibraryController::totalPlayCount() const {
    qint64 total = 0;
    for (const MusicTrack &t : m_avatarTracks) {
        if (t.isReady())
            total += t.playCount.value_or(0);
    }
    return total;
}

QList<std::pair<QString, QList<MusicTrack>>> MusicLibraryController::getTracksByMood() const {
    QList<std::pair<QString, QList<MusicTrack>>> groups;
    QHash<QString, qsizetype> at;
    for (const MusicTrack &t : m_avatarTracks) {
        if (!t.isReady())
            continue;
        const QString mood = t.mood.value_or(QString()).trimmed();
        if (mood.isEmpty())
            continue;
        if (!at.contains(mood)) {
            at.insert(mood, groups.size());
            groups.append({mood, {}});
        }
        groups[at.value(mood)].second << t;
    }
    const QDateTime now = Clock::instance().now();
    QList<std::tuple<qint64, QString, QList<MusicTrack>>> ranked;
    for (auto &group : groups) {
        if (group.second.size() < 2)
            continue;
        std::stable_sort(group.second.begin(), group.second.end(), [&](const MusicTrack &a, const MusicTrack &b) {
            return MusicShelves::compareByLibraryScore(a, b, now) < 0;
        });
        qint64 sum = 0;
        for (const MusicTrack &t : group.second)
            sum += MusicShelves::libraryScoreOf(t, now);
        ranked.append({sum, group.first, group.second});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a) > std::get<0>(b);
        return std::get<2>(a).size() > std::get<2>(b).size();
    });
    QList<std::pair<QString, QList<MusicTrack>>> out;
    for (auto &entry : ranked)
        out.append({std::get<1>(entry), std::get<2>(entry)});
    return out;
}

QStringList MusicLibraryController::getTopMoodLabels(int count) const {
    QStringList labels;
    for (const auto &group : getTracksByMood()) {
        if (labels.size() >= count)
            break;
        labels << group.first;
    }
    return labels;
}

QString MusicLibraryController::topMoodLabel() const {
    const QStringList labels = getTopMoodLabels(1);
    return labels.isEmpty() ? QStringLiteral("All moods") : labels.first();
}

// ---------------------------------------------------------------- rules

QByteArray MusicLibraryController::signatureDigest(const QList<MusicTrack> &tracks) {
    // The digest of tracksSignature, fed a few thousand characters at a time: the
    // signature of a large library is long (about 40 characters a track), and building
    // it whole took a string copy per field. Only the digest is kept for the next
    // comparison.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    constexpr qsizetype kChunk = 8192;
    QString chunk;
    chunk.reserve(kChunk + 512);
    const auto flush = [&hash, &chunk] {
        hash.addData(
            QByteArrayView(reinterpret_cast<const char *>(chunk.constData()), chunk.size() * qsizetype(sizeof(QChar))));
        chunk.clear();
    };
    const auto addOptional = [&chunk](const std::optional<QString> &text) {
        if (text)
            chunk += *text;
        chunk += QLatin1Char('|');
    };
    chunk += QString::number(tracks.size());
    chunk += QLatin1Char(':');
    for (const MusicTrack &t : tracks) {
        chunk += t.musicId ? *t.musicId : t.path;
        chunk += QLatin1Char('|');
        addOptional(t.status);
        addOptional(t.stageLabel);
        addOptional(t.errorMessage);
        chunk += QLatin1Char(t.url.isEmpty() ? '0' : '1');
        chunk += QLatin1Char(t.artworkUrl.value_or(QString()).isEmpty() ? '0' : '1');
        chunk += QLatin1Char(t.videoUrl.value_or(QString()).isEmpty() ? '0' : '1');
        chunk += QLatin1Char(t.isPublished ? '1' : '0');
        chunk += QLatin1Char(';');
        if (chunk.size() >= kChunk)
            flush();
    }
    flush();
    return hash.result();
}

QString MusicLibraryController::tracksSignature(const QList<MusicTrack> &tracks) {
    QString s = QString::number(tracks.size()) + QLatin1Char(':');
    for (const MusicTrack &t : tracks) {
        s += MusicShelves::keyOf(t) + QLatin1Char('|') + t.status.value_or(QString()) + QLatin1Char('|') +
             t.stageLabel.value_or(QString()) + QLatin1Char('|') + t.errorMessage.value_or(QString()) +
             QLatin1Char('|');
        s += QLatin1Char(t.url.isEmpty() ? '0' : '1');
        s += QLatin1Char(t.artworkUrl.value_or(QString()).isEmpty() ? '0' : '1');
        s += QLatin1Char(t.videoUrl.value_or(QString()).isEmpty() ? '0' : '1');
        s += QLatin1Char(t.isPublished ? '1' : '0');
        s += QLatin1Char(';');
    }
    return s;
}

MusicTrack MusicLibraryController::toMusicTrack(const RecommendedMusic &r) {
    MusicTrack t;
    t.name = r.musicTitle;
    t.title = r.musicTitle;
    t.url = r.musicUrl;
    t.path = r.musicUrl;
    t.artworkUrl = r.artworkUrl;
    t.avatarId = r.avatarId;
    t.storedAvatarName = r.avatarName;
    t.creatorId = r.creatorId;
    t.mood = r.mood;
    t.style = r.style;
    t.durationMs = r.durationMs;
    t.hasLyrics = r.hasLyrics;
    t.musicId = r.musicId;
    t.globalMusicId = r.musicId;
    t.storedArtist = r.artist && !r.artist->isEmpty() ? *r.artist : QStringLiteral("Unknown Artist");
    t.hasWordLyrics = false;
    t.isPublished = true;
    return t;
}

} // namespace qm
