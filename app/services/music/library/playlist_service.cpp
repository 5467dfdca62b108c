#include "services/music/library/playlist_service.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/music/music_service.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <string_view>

namespace qm {

namespace {

QString signedInUid() { return MusicService::signedInUid(); }

QString collectionPath(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/playlists"); }

QHash<QString, std::shared_ptr<SharedStream<QList<MusicPlaylist>>>> &sharedPlaylists() {
    static QHash<QString, std::shared_ptr<SharedStream<QList<MusicPlaylist>>>> streams;
    return streams;
}

QHash<QString, std::shared_ptr<SharedStream<std::optional<MusicPlaylist>>>> &sharedRecent() {
    static QHash<QString, std::shared_ptr<SharedStream<std::optional<MusicPlaylist>>>> streams;
    return streams;
}

template <class T>
PlaylistStream<T> streamOf(std::shared_ptr<SharedStream<T>> shared) {
    return [shared](StreamHandlers<T> handlers) {
        return shared->listen(
            handlers.onValue ? handlers.onValue : [](const T &) {},
            handlers.onError ? handlers.onError : [](std::exception_ptr) {});
    };
}

template <class T>
PlaylistStream<T> once(T value) {
    return [value](StreamHandlers<T> handlers) {
        if (handlers.onValue)
            handlers.onValue(value);
        if (handlers.onDone)
            handlers.onDone();
        return StreamSubscription();
    };
}

QVariantList listOfIds(const QStringList &ids) {
    QVariantList list;
    for (const QString &id : ids)
        list << id;
    return list;
}

// Gives whether the playlist was rewritten.
QCoro::Task<bool> changeTracks(QString playlistId, std::function<QStringList(const QStringList &)> change,
                               bool skipWhenUnchanged) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        throw PlaylistError("User not authenticated");
    const platform::DocumentReference ref(collectionPath(uid) + QLatin1Char('/') + playlistId);
    auto written = std::make_shared<bool>(false);
    platform::TransactionFunction body = [ref, change, skipWhenUnchanged,
                                          written](platform::Transaction &tx) -> QCoro::Task<void> {
        *written = false;
        const platform::DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            throw PlaylistError("Playlist not found");
        const QStringList before = readStringList(snapshot.data, QStringLiteral("track_ids"));
        const QStringList after = change(before);
        if (skipWhenUnchanged && after == before)
            co_return;
        *written = true;
        tx.update(ref, {{QStringLiteral("track_ids"), listOfIds(after)},
                        {QStringLiteral("track_count"), static_cast<qint64>(after.size())},
                        {QStringLiteral("updated_at"), Clock::instance().now()}});
    };
    auto running = platform::Platform::instance().documents().runTransaction(body);
    co_await std::move(running);
    const bool changed = *written;
    co_return changed;
}

} // namespace

MusicPlaylist MusicPlaylist::fromFirestore(const platform::DocumentSnapshot &document) {
    MusicPlaylist playlist;
    playlist.id = document.id;
    const QVariant name = document.data.value(QStringLiteral("name"));
    playlist.name = name.typeId() == QMetaType::QString ? name.toString() : QStringLiteral("Untitled Playlist");
    playlist.trackIds = readStringList(document.data, QStringLiteral("track_ids"));
    playlist.trackCount = static_cast<int>(playlist.trackIds.size());
    const QVariant created = document.data.value(QStringLiteral("created_at"));
    playlist.createdAt = created.typeId() == QMetaType::QDateTime ? created.toDateTime() : Clock::instance().now();
    return playlist;
}

QString PlaylistService::sanitizeDocumentId(const QString &name) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_]"));
    QString id = name.toLower().trimmed();
    id.replace(spaces, QStringLiteral("_"));
    id.remove(other);
    return id.left(50);
}

QCoro::Task<MusicPlaylist> PlaylistService::createPlaylist(QString name) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        throw PlaylistError("User not authenticated");
    const QString id = sanitizeDocumentId(name);
    if (id.isEmpty())
        throw PlaylistError("Choose a name with letters or digits");
    // The system's own list keeps its id, whether or not it exists yet.
    if (id == QLatin1String(kRecentlyPlayedId))
        throw PlaylistError("A playlist with this name already exists");
    const platform::DocumentReference ref(collectionPath(uid) + QLatin1Char('/') + id);
    const QDateTime now = Clock::instance().now();
    // Created only when absent, inside one transaction: a playlist of the same name
    // made meanwhile on another device, or the system's own list, is never replaced.
    platform::TransactionFunction body = [ref, name, now](platform::Transaction &tx) -> QCoro::Task<void> {
        const platform::DocumentSnapshot existing = co_await tx.get(ref);
        if (existing.exists)
            throw PlaylistError("A playlist with this name already exists");
        tx.set(ref, {{QStringLiteral("name"), name},
                     {QStringLiteral("track_ids"), QVariantList()},
                     {QStringLiteral("created_at"), now},
                     {QStringLiteral("updated_at"), now},
                     {QStringLiteral("track_count"), 0LL},
                     {QStringLiteral("is_system"), false}});
    };
    auto running = platform::Platform::instance().documents().runTransaction(body);
    co_await std::move(running);
    co_return MusicPlaylist{id, name, {}, now, 0};
}

QCoro::Task<void> PlaylistService::addTrackToPlaylist(QString playlistId, QString musicId) {
    auto changing = changeTracks(
        playlistId,
        [musicId](const QStringList &ids) { return ids.contains(musicId) ? ids : ids + QStringList{musicId}; }, true);
    co_await std::move(changing);
}

QCoro::Task<void> PlaylistService::removeTrackFromPlaylist(QString playlistId, QString musicId) {
    auto changing = changeTracks(
        playlistId,
        [musicId](const QStringList &ids) {
            QStringList kept = ids;
            kept.removeAll(musicId);
            return kept;
        },
        false);
    co_await std::move(changing);
}

QCoro::Task<QStringList> PlaylistService::removeTrackFromAllPlaylists(QString musicId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        throw PlaylistError("User not authenticated");
    musicId = musicId.trimmed();
    QStringList changedIds;
    if (musicId.isEmpty())
        co_return changedIds;
    auto finding = platform::Platform::instance().documents().query(
        platform::CollectionReference(collectionPath(uid))
            .where(QStringLiteral("track_ids"), platform::FilterOp::ArrayContains, musicId));
    const platform::QuerySnapshot holding = co_await std::move(finding);
    std::exception_ptr failure;
    for (const platform::DocumentSnapshot &playlist : holding.documents) {
        try {
            auto changing = changeTracks(
                playlist.id,
                [musicId](const QStringList &ids) {
                    QStringList kept = ids;
                    kept.removeAll(musicId);
                    return kept;
                },
                true);
            const bool written = co_await std::move(changing);
            if (written)
                changedIds << playlist.id;
        } catch (const PlaylistError &error) {
            // A playlist deleted meanwhile has nothing left to take the track out of.
            if (std::string_view(error.what()) != "Playlist not found" && !failure)
                failure = std::current_exception();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return changedIds;
}

void PlaylistService::putRecentlyPlayed(platform::WriteBatch &batch, const QString &uid,
                                        const std::optional<QStringList> &currentIds, const QString &id) {
    QStringList ids{id};
    for (const QString &other : currentIds.value_or(QStringList())) {
        if (other != id)
            ids << other;
    }
    ids = ids.mid(0, kRecentLimit);
    const QDateTime now = Clock::instance().now();
    QVariantMap data{{QStringLiteral("track_ids"), listOfIds(ids)},
                     {QStringLiteral("track_count"), static_cast<qint64>(ids.size())},
                     {QStringLiteral("updated_at"), now}};
    if (!currentIds) {
        data.insert(QStringLiteral("name"), QStringLiteral("Recently played"));
        data.insert(QStringLiteral("created_at"), now);
        data.insert(QStringLiteral("is_system"), true);
    }
    batch.set(platform::DocumentReference(collectionPath(uid) + QLatin1Char('/') + QLatin1String(kRecentlyPlayedId)),
              data, platform::SetOptions::mergeAll());
}

QCoro::Task<std::optional<QStringList>> PlaylistService::recentlyPlayedIds() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return std::nullopt;
    const QString path = collectionPath(uid) + QLatin1Char('/') + QLatin1String(kRecentlyPlayedId);
    if (const auto shared = sharedRecent().value(path)) {
        if (shared->isConnected() && shared->hasValue() && shared->lastValue()->has_value())
            co_return shared->lastValue()->value().trackIds;
    }
    auto reading = platform::Platform::instance().documents().get(platform::DocumentReference(path));
    const platform::DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    co_return MusicPlaylist::fromFirestore(snapshot).trackIds;
}

PlaylistStream<QList<MusicPlaylist>> PlaylistService::watchPlaylists() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return once<QList<MusicPlaylist>>({});
    const QString path = collectionPath(uid);
    auto &streams = sharedPlaylists();
    if (!streams.contains(path)) {
        streams.insert(path, std::make_shared<SharedStream<QList<MusicPlaylist>>>(
                                 [path](StreamHandlers<QList<MusicPlaylist>> h) {
                                     const platform::Query query = platform::CollectionReference(path).where(
                                         QStringLiteral("is_system"), platform::FilterOp::Equal, false);
                                     auto reg = std::make_shared<platform::ListenerRegistration>(
                                         platform::Platform::instance().documents().listen(
                                             query,
                                             [h](const platform::QuerySnapshot &snapshot) {
                                                 QList<MusicPlaylist> lists;
                                                 for (const platform::DocumentSnapshot &doc : snapshot.documents)
                                                     lists << MusicPlaylist::fromFirestore(doc);
                                                 std::stable_sort(lists.begin(), lists.end(),
                                                                  [](const MusicPlaylist &a, const MusicPlaylist &b) {
                                                                      return a.createdAt > b.createdAt;
                                                                  });
                                                 h.onValue(lists);
                                             },
                                             [h](const platform::DocumentStoreError &error) {
                                                 h.onError(std::make_exception_ptr(error));
                                             }));
                                     return StreamSubscription([reg] { reg->remove(); });
                                 },
                                 30'000, 2'000, 120'000));
    }
    return streamOf(streams.value(path));
}

PlaylistStream<std::optional<MusicPlaylist>> PlaylistService::watchRecentlyPlayedPlaylist() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        return once<std::optional<MusicPlaylist>>(std::nullopt);
    const QString path = collectionPath(uid) + QLatin1Char('/') + QLatin1String(kRecentlyPlayedId);
    auto &streams = sharedRecent();
    if (!streams.contains(path)) {
        streams.insert(path, std::make_shared<SharedStream<std::optional<MusicPlaylist>>>(
                                 [path](StreamHandlers<std::optional<MusicPlaylist>> h) {
                                     auto reg = std::make_shared<platform::ListenerRegistration>(
                                         platform::Platform::instance().documents().listen(
                                             platform::DocumentReference(path),
                                             [h](const platform::DocumentSnapshot &snapshot) {
                                                 h.onValue(snapshot.exists ? std::optional<MusicPlaylist>(
                                                                                 MusicPlaylist::fromFirestore(snapshot))
                                                                           : std::nullopt);
                                             },
                                             [h](const platform::DocumentStoreError &error) {
                                                 h.onError(std::make_exception_ptr(error));
                                             }));
                                     return StreamSubscription([reg] { reg->remove(); });
                                 },
                                 30'000, 2'000, 120'000));
    }
    return streamOf(streams.value(path));
}

void PlaylistService::resetForTests() {
    sharedPlaylists().clear();
    sharedRecent().clear();
}

} // namespace qm
