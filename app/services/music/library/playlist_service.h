#pragma once
// The person's playlists (users/{uid}/playlists, one document per playlist with its
// ordered "track_ids") and the list the system keeps beside them: "recently_played",
// the last 50 tracks played on any of the person's devices, newest first.

#include "core/shared_stream.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicPlaylist {
    QString id;
    QString name;
    QStringList trackIds;
    QDateTime createdAt;
    int trackCount = 0;

    static MusicPlaylist fromFirestore(const platform::DocumentSnapshot &document);
    bool operator==(const MusicPlaylist &) const = default;
};

class PlaylistError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
using PlaylistStream = std::function<StreamSubscription(StreamHandlers<T>)>;

class PlaylistService {
public:
    static constexpr const char *kRecentlyPlayedId = "recently_played";
    static constexpr int kRecentLimit = 50;

    // Throws PlaylistError "User not authenticated", "A playlist with this name already
    // exists" or "Choose a name with letters or digits" (a name that leaves no id).
    QCoro::Task<MusicPlaylist> createPlaylist(QString name);
    // Throw PlaylistError "User not authenticated" or "Playlist not found".
    QCoro::Task<void> addTrackToPlaylist(QString playlistId, QString musicId);
    QCoro::Task<void> removeTrackFromPlaylist(QString playlistId, QString musicId);
    // Takes a track that left the library out of every playlist that holds it, the
    // recently played list included. Each playlist is rewritten on its own, keeping its
    // other entries (added meanwhile too); when one cannot be, the others still are and
    // the first failure is thrown at the end. Gives the ids of the playlists changed.
    // Throws PlaylistError "User not authenticated".
    QCoro::Task<QStringList> removeTrackFromAllPlaylists(QString musicId);
    // The person's own playlists, newest first, live.
    PlaylistStream<QList<MusicPlaylist>> watchPlaylists();
    // The recently played list (none while it does not exist), live.
    PlaylistStream<std::optional<MusicPlaylist>> watchRecentlyPlayedPlaylist();
    // The ids of the recently played list; none when it does not exist or nobody is
    // signed in.
    QCoro::Task<std::optional<QStringList>> recentlyPlayedIds();
    // Adds the write of the recently played list with id in front to the batch.
    static void putRecentlyPlayed(platform::WriteBatch &batch, const QString &uid,
                                  const std::optional<QStringList> &currentIds, const QString &id);
    static QString sanitizeDocumentId(const QString &name);
    // Tests: the shared streams are dropped.
    static void resetForTests();
};

} // namespace qm
