#pragma once
// The person's music library and what goes with it, as one process-wide static
// service whose state every music screen and the player share:
//
//  - the library: the songs of the stored library documents (users/{uid}/music, each
//    with a "songs" list), read once or followed live, kept in memory for 24 hours and
//    on disk per account (music_service.cpp);
//  - generations in flight: batches of placeholder tracks merged into every listing
//    until the stored library has the real ones (music_placeholders.cpp);
//  - lookups by library id, published id or generation (music_lookups.cpp);
//  - playable addresses for stored paths and storage addresses (playable_url.cpp);
//  - cover pictures read from the audio files' own tags (embedded_art.cpp);
//  - play counts on the stored song rows (play_count.cpp).
//
// A step that resumes after a wait checks the signed-in account again; a change of
// account empties the memory caches and the generation batches before anything is
// read. Nothing here blocks: every read and write is asynchronous.

#include "core/shared_stream.h"
#include "models/music_track.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {
struct DocumentSnapshot;
struct QuerySnapshot;
} // namespace qm::platform

namespace qm {

template <class T>
using MusicStream = std::function<StreamSubscription(StreamHandlers<T>)>;

// Where the merged library is pushed whenever the generation batches change.
class MusicLibraryUpdates : public QObject {
    Q_OBJECT
public:
    static MusicLibraryUpdates &instance();

Q_SIGNALS:
    void optimisticUpdates(const QList<qm::MusicTrack> &tracks);
};

class MusicService {
public:
    static constexpr qint64 kCacheValidMs = 24LL * 60 * 60 * 1000;
    static constexpr int kListenerLimit = 150;
    static constexpr qint64 kPlaceholderTimeoutMs = 600'000;
    static constexpr qint64 kResolveTimeoutMs = 5'000;
    // The playable-address cache holds at most this many addresses; the oldest go first.
    static constexpr int kPlayableCacheLimit = 2'000;
    static constexpr int kPlayCountPage = 150;
    // The library's disk copy is read only up to this size (a larger file is left).
    static constexpr qint64 kDiskCopyLimitBytes = 128LL * 1024 * 1024;

    // ---- the library in memory (one account at a time) ----
    static inline std::optional<QList<MusicTrack>> cachedTracks;
    static inline std::optional<QDateTime> cacheTime;
    static inline bool cacheLoaded = false;
    static inline std::optional<QString> cacheUserId;

    // At most limit tracks of the signed-in person's library, generations in flight
    // included; with startAfterDate (ISO-8601) only tracks created strictly before it.
    // Empty when nobody is signed in or the account changed meanwhile. Never throws.
    static QCoro::Task<QList<MusicTrack>> listUserMusic(int limit, bool forceRefresh = false,
                                                        std::optional<QString> startAfterDate = std::nullopt);
    // The whole library, followed live (each list merged with the generations in
    // flight); re-emitted when an avatar of the latest list is renamed.
    static MusicStream<QList<MusicTrack>> watchUserMusic();
    // The library as held in memory, merged with the generations in flight; no I/O.
    static QList<MusicTrack> mergedLibrarySnapshot();
    static bool hasCachedTracks();
    static bool hasPersistedTracks();
    // Forgets the memory copy, the generation batches and the account's disk count.
    static void clearCache();
    static void ensureCacheUser();
    // The disk copy, read on a worker; it is dropped when the store's list came first.
    static QCoro::Task<void> loadCachedTracksFromDisk();
    static QCoro::Task<void> saveCachedTracksToDisk();

    // The tracks of one stored library document. A song with a value of the wrong kind
    // is skipped (the others still show).
    static QList<MusicTrack> parseSongsArray(const QVariantMap &data, const QString &documentId);
    // The tracks of the library's documents, document after document, each in its
    // stored order (a large library is parsed on a few threads).
    static QList<MusicTrack> parseLibraryDocuments(const QList<platform::DocumentSnapshot> &documents);
    // The library listener's tracks for a new result, given those of its last one: the
    // documents the result tells as added or changed are parsed, the others' tracks are
    // taken from the last list, and the whole is sorted as sortTracks does. Equal to
    // parsing every document of the result and sorting.
    static QList<MusicTrack> updateLibraryTracks(const QList<MusicTrack> &previous,
                                                 const platform::QuerySnapshot &snapshot);
    // How many stored songs were parsed since start (tests count re-reads with it).
    static qint64 songsParsed();
    // One stored song, or none when it is not to be shown; throws MusicTrackFormatError.
    static std::optional<MusicTrack> parseSong(const QVariantMap &song, int position, const QString &documentId);
    // Generating songs first, then newest first.
    static void sortTracks(QList<MusicTrack> &tracks);

    // The folder the music caches live in (the product folder), and the account's
    // track cache folder.
    static QString documentsDir();
    static QString tracksCacheDir(const QString &uid);
    static QString diskTrackCountKey(const std::optional<QString> &uid);

    // ---- generations in flight ----
    static inline QMap<QString, QList<MusicTrack>> executionScopedTracks;
    static QString addOptimisticPlaceholders(std::optional<QString> avatarId, std::optional<QString> avatarName,
                                             bool instrumental, std::optional<QString> mood,
                                             std::optional<QString> style, std::optional<QString> title);
    // The ids the generation request answered with: the batch gives way to the stored
    // tracks that carry them, and only to those.
    static void attachGenerationIds(const QString &batchKey, const QString &executionId, const QStringList &musicIds);
    static void discardOptimisticPlaceholders(const QString &batchKey);
    static void cleanupStaleOptimisticPlaceholders();
    struct ExecutionDetails {
        std::optional<QString> title;
        std::optional<QString> avatarId;
        std::optional<QString> avatarName;
    };
    static void upsertExecutionPlaceholders(const QString &executionId, bool instrumental, std::optional<QString> style,
                                            ExecutionDetails details = {});
    static void completeExecutionTracks(const QString &executionId, const QList<MusicTrack> &tracks);
    static void markExecutionPlaceholdersFailed(const QString &error, const QString &executionId);
    static QString deriveExecutionTrackLabel(int index, bool instrumental, const std::optional<QString> &title);
    static QList<MusicTrack> mergeExecutionScopedTracks(const QList<MusicTrack> &persisted);
    static bool hasExecutionScopedTracks();
    static void broadcastMergedTracks();
    static QCoro::Task<int> removeUnfinishedRows(MusicTrack track);
    static QCoro::Task<int> cleanupFailedPlaceholdersFromFirestore();

    // ---- lookups ----
    static QCoro::Task<std::optional<MusicTrack>> getTrackByMusicId(QString musicId);
    static QCoro::Task<std::optional<MusicTrack>> getPublishedTrackById(QString id);
    static QCoro::Task<std::optional<MusicTrack>> resolveAgentTrack(std::optional<QString> executionId,
                                                                    std::optional<QString> musicId, int trackIndex);
    static QCoro::Task<std::optional<QString>> fetchWordLyrics(QString uid, QString musicId);

    // ---- playable addresses ----
    // A directly fetchable address for a stored path or storage address; never throws
    // (the given address on failure, which is then not cached).
    static QCoro::Task<QString> ensurePlayableUrl(QString address);
    static std::optional<QString> getCachedPlayableUrl(const QString &address);
    static bool isSignedDownloadUrl(const QString &address);
    static void clearPlayableUrls();

    // ---- cover art from the audio's tag ----
    static QCoro::Task<std::optional<QByteArray>> fetchEmbeddedArtLazy(QString address);
    static QCoro::Task<std::optional<QByteArray>> getEmbeddedArtFromCacheOnly(QString address);
    static QCoro::Task<QHash<QString, QByteArray>> prefetchEmbeddedArt(QList<MusicTrack> tracks);
    static std::optional<QByteArray> extractId3v2Picture(const QByteArray &bytes);
    static std::optional<QByteArray> parseApicFrame(const QByteArray &body, bool picLayout);
    static QString artFileNameForKey(const QString &key);

    // ---- play counts ----
    static QCoro::Task<void> trackPlay(QString documentId, QString musicId);
    static std::optional<QString> cachedDocumentIdFor(const QString &musicId);
    static bool documentHoldsSong(const QVariantMap &data, const QString &musicId);
    // In one store transaction on the library document at documentPath: the first
    // "songs" row that matches is changed, and "songs" is written back with
    // "updated_at" as the server's time. False (nothing written) when the document is
    // missing or no row matches; a failed transaction throws.
    static QCoro::Task<bool> updateSongRow(QString documentPath, std::function<bool(const QVariantMap &row)> matches,
                                           std::function<void(QVariantMap &row)> change);

    // The signed-in account's id, empty when nobody is signed in.
    static QString signedInUid();

    // Tests: everything back to its state at start.
    static void resetForTests();

private:
    static inline qint64 s_rememberedReadyCount = 0;
    static inline QHash<QString, QStringList> s_batchIds; // batch key -> ids the generation returned
};

} // namespace qm
