#include "services/publishing/music/music_publishing_service.h"

#include "core/api_client.h"
#include "core/post_in_order.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUrl>

namespace qm {

namespace {

using platform::DocumentReference;
using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::FieldValue;

void mpNote(const QString &line) { log::print(line); }

QString mpSignedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

DocumentReference mpPublicDoc(const QString &id) { return DocumentStore::doc(QStringLiteral("music/") + id); }

// Where the song sits: its day document (the song is found again inside the write).
struct SongLocation {
    DocumentReference day;
};

int mpIndexOfSong(const QVariantList &songs, const QString &musicId) {
    for (qsizetype i = 0; i < songs.size(); ++i) {
        if (isMap(songs.at(i)) && stringText(songs.at(i).toMap().value(QStringLiteral("music_id"))) == musicId)
            return int(i);
    }
    return -1;
}

QCoro::Task<std::optional<SongLocation>> locateSong(QString dateKey, QString musicId, QString uid) {
    auto &store = platform::Platform::instance().documents();
    const QString folder = QStringLiteral("users/") + uid + QStringLiteral("/music");
    if (!dateKey.isEmpty() && !dateKey.contains(QLatin1Char('/'))) {
        const DocumentReference hinted = DocumentStore::doc(folder + QLatin1Char('/') + dateKey);
        auto reading = store.get(hinted);
        const DocumentSnapshot day = co_await std::move(reading);
        if (day.exists && mpIndexOfSong(listOf(day.data.value(QStringLiteral("songs"))), musicId) >= 0)
            co_return SongLocation{hinted};
    }
    mpNote(QStringLiteral("\U0001F50E Song not in hinted bucket ") + dateKey +
           QStringLiteral(" \u2014 scanning for it"));
    auto scanning = store.query(DocumentStore::collection(folder));
    const platform::QuerySnapshot all = co_await std::move(scanning);
    for (const DocumentSnapshot &day : all.documents) {
        if (mpIndexOfSong(listOf(day.data.value(QStringLiteral("songs"))), musicId) >= 0) {
            mpNote(QStringLiteral("\u2705 Found it in ") + day.id);
            co_return SongLocation{day.reference()};
        }
    }
    co_return std::nullopt;
}

// Sets the song's flags inside one transaction over its day document, so a change
// another device made to the same day meanwhile is kept. False when the song is no
// longer in that document.
QCoro::Task<bool> mpWriteSongFlags(DocumentReference day, QString musicId, QVariantMap flags) {
    auto &store = platform::Platform::instance().documents();
    auto found = std::make_shared<bool>(false);
    auto running = store.runTransaction([day, musicId, flags, found](platform::Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot snap = co_await tx.get(day);
        QVariantList songs = listOf(snap.data.value(QStringLiteral("songs")));
        const int at = mpIndexOfSong(songs, musicId);
        *found = at >= 0;
        if (at < 0)
            co_return;
        QVariantMap song = songs.at(at).toMap();
        for (auto it = flags.cbegin(); it != flags.cend(); ++it)
            song.insert(it.key(), it.value());
        songs[at] = song;
        tx.update(day,
                  {{QStringLiteral("songs"), songs}, {QStringLiteral("updated_at"), FieldValue::serverTimestamp()}});
    });
    co_await std::move(running);
    const bool wasFound = *found;
    co_return wasFound;
}

struct mpCurrentAvatar {
    QString id;
    QString name;
};

QCoro::Task<mpCurrentAvatar> mpCurrentAvatarOf(QString uid) {
    mpCurrentAvatar avatar;
    try {
        auto reading =
            platform::Platform::instance().documents().get(DocumentStore::doc(QStringLiteral("users/") + uid));
        const DocumentSnapshot user = co_await std::move(reading);
        const QVariantMap current = mapOf(user.data.value(QStringLiteral("currentAvatar")));
        avatar.id = stringText(current.value(QStringLiteral("id")));
        avatar.name = stringText(current.value(QStringLiteral("name")));
        mpNote(QStringLiteral("\U0001F4DD User avatar ID: ") + avatar.id + QStringLiteral(", Name: ") + avatar.name);
    } catch (const std::exception &error) {
        mpNote(QStringLiteral("Could not fetch user avatar: ") + QString::fromUtf8(error.what()));
    }
    co_return avatar;
}

QString mpWebsiteDomain() {
    const QString host = QUrl(ServerAddresses::publicUrl(ServerAddresses::Server::Website)).host();
    return host.isEmpty() ? QStringLiteral("quillmere.app") : host;
}

// What the public copy's write left behind, for the undo.
struct mpWritten {
    bool wrote = false;
    std::optional<QVariantMap> earlier; // the copy that stood before this publish
};

QCoro::Task<void> createMusicDocument(MusicPublishRequest r, std::shared_ptr<mpWritten> written) {
    try {
        const QString uid = mpSignedInUid();
        if (uid.isEmpty())
            throw std::runtime_error("User not authenticated");
        auto avatarReading = mpCurrentAvatarOf(uid);
        const mpCurrentAvatar avatar = co_await std::move(avatarReading);
        auto &store = platform::Platform::instance().documents();
        auto reading = store.get(mpPublicDoc(r.musicId));
        const DocumentSnapshot before = co_await std::move(reading);
        QVariantMap counters{
            {QStringLiteral("likeCount"), 0}, {QStringLiteral("viewCount"), 0}, {QStringLiteral("commentCount"), 0}};
        if (before.exists) {
            counters = MusicPublishingService::carriedEngagementCounters(before.data);
            const QString creator = stringText(before.data.value(QStringLiteral("creatorId")));
            if (!creator.isEmpty() && creator != uid)
                throw std::runtime_error("That track belongs to someone else.");
            if (!stringText(before.data.value(QStringLiteral("collectionId"))).isEmpty() ||
                before.data.value(QStringLiteral("mediaPrivate")) == QVariant(true))
                throw std::runtime_error(
                    (QStringLiteral("This track is an episode of a series. Change it from the series page on ") +
                     mpWebsiteDomain() + QStringLiteral("."))
                        .toStdString());
        }
        QVariantMap data{{QStringLiteral("creatorId"), uid},
                         {QStringLiteral("avatarId"), avatar.id},
                         {QStringLiteral("avatarName"), avatar.name.isEmpty() ? r.artist : avatar.name},
                         {QStringLiteral("musicUrl"), r.musicUrl},
                         {QStringLiteral("title"), r.title},
                         {QStringLiteral("artist"), r.artist},
                         {QStringLiteral("style"), r.style},
                         {QStringLiteral("mood"), r.mood},
                         {QStringLiteral("artworkUrl"), r.artworkUrl.value_or(QString())},
                         {QStringLiteral("durationMs"), r.durationMs.value_or(0)},
                         {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
                         {QStringLiteral("isPublished"), true}};
        for (auto it = counters.cbegin(); it != counters.cend(); ++it)
            data.insert(it.key(), it.value());
        if (before.exists)
            written->earlier = before.data;
        auto writing = store.set(mpPublicDoc(r.musicId), data);
        co_await std::move(writing);
        written->wrote = true;
        mpNote(QStringLiteral("\u2705 Music document created in global collection with ID: ") + r.musicId);
        mpNote(QStringLiteral("   Redis embedding key: embedding:music:") + r.musicId);
    } catch (const std::exception &error) {
        throw std::runtime_error("Failed to create music document: " + std::string(error.what()));
    }
}

QCoro::Task<bool> generateRedisEmbedding(MusicPublishRequest r, QString publicId) {
    mpNote(QStringLiteral("\U0001F4DD Generating embedding for music: ") + publicId);
    try {
        int status = 408;
        QByteArray body = R"({"success": false, "error": "timeout"})";
        try {
            // The backend reads the members in this order.
            const QVariant ordered =
                inKeyOrder(MusicPublishingService::embeddingBody(r, publicId),
                           {QStringLiteral("music_id"), QStringLiteral("user_id"), QStringLiteral("music_title"),
                            QStringLiteral("music_url"), QStringLiteral("style"), QStringLiteral("mood"),
                            QStringLiteral("has_lyrics"), QStringLiteral("lyrics_plain"), QStringLiteral("lyrics_lrc"),
                            QStringLiteral("artwork_url"), QStringLiteral("artist"), QStringLiteral("duration_ms")});
            auto posting = postInOrder(QString::fromLatin1(MusicPublishingService::kEmbeddingPath),
                                       ordered.value<OrderedMap>(), {}, MusicPublishingService::kEmbeddingTimeoutMs);
            const ApiResponse answer = co_await std::move(posting);
            status = answer.statusCode;
            body = answer.body;
        } catch (const ApiError &error) {
            if (error.kind() != ApiError::Kind::Timeout)
                throw;
            mpNote(QStringLiteral("Redis embedding generation timeout"));
        }
        const std::optional<QVariantMap> decoded = json::decodeMap(body);
        if (status == 200 && decoded && decoded->value(QStringLiteral("success")) == QVariant(true)) {
            mpNote(QStringLiteral("\u2705 Redis embedding generated successfully"));
            co_return true;
        }
        mpNote(QStringLiteral("Redis embedding generation returned status %1").arg(status));
        co_return false;
    } catch (const std::exception &error) {
        mpNote(QStringLiteral("Error generating Redis embedding: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<void> deleteRedisEmbedding(QString publicId) {
    mpNote(QStringLiteral("\U0001F4DD Deleting Redis embedding for music: ") + publicId);
    try {
        int status = 408;
        QByteArray body = R"({"success": false, "error": "timeout"})";
        try {
            auto deleting = ApiClient::del(QString::fromLatin1(MusicPublishingService::kEmbeddingDeletePrefix) +
                                               QString::fromUtf8(QUrl::toPercentEncoding(publicId)),
                                           MusicPublishingService::kEmbeddingDeleteTimeoutMs);
            const ApiResponse answer = co_await std::move(deleting);
            status = answer.statusCode;
            body = answer.body;
        } catch (const ApiError &error) {
            if (error.kind() != ApiError::Kind::Timeout)
                throw;
            mpNote(QStringLiteral("Redis deletion timeout - continuing anyway"));
        }
        if (status == 200) {
            const QStringList keys = readStringList(json::decodeMap(body).value_or(QVariantMap()), "deleted_keys");
            mpNote(QStringLiteral("\u2705 Redis embedding deleted - %1 keys removed").arg(keys.size()));
            if (!keys.isEmpty())
                mpNote(QStringLiteral("   Deleted keys: ") + keys.join(QStringLiteral(", ")));
        } else {
            mpNote(QStringLiteral("Redis deletion returned status %1").arg(status));
            mpNote(QStringLiteral("   Continuing with unpublish anyway"));
        }
    } catch (const ApiError &error) {
        mpNote(QStringLiteral("Error deleting Redis embedding (continuing): ") + error.message());
    } catch (const std::exception &error) {
        mpNote(QStringLiteral("Error deleting Redis embedding (continuing): ") + QString::fromUtf8(error.what()));
    }
}

// Deletes every document of a collection, with the given sub-collections of each.
QCoro::Task<void> mpDeleteAllUnder(platform::CollectionReference collection, QStringList nested) {
    auto &store = platform::Platform::instance().documents();
    auto reading = store.query(collection);
    const platform::QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.documents) {
        for (const QString &sub : nested) {
            auto inner = mpDeleteAllUnder(doc.reference().collection(sub), {});
            co_await std::move(inner);
        }
        auto removing = store.remove(doc.reference());
        co_await std::move(removing);
    }
}

} // namespace

QVariantMap MusicPublishingService::carriedEngagementCounters(const QVariantMap &earlier) {
    QVariantMap counters;
    for (const char *key : {"likeCount", "viewCount", "commentCount"}) {
        const QVariant value = earlier.value(QString::fromLatin1(key));
        counters.insert(QString::fromLatin1(key), isNumber(value) ? value : QVariant(qint64(0)));
    }
    const QVariant shares = earlier.value(QStringLiteral("shareCount"));
    if (isNumber(shares))
        counters.insert(QStringLiteral("shareCount"), shares);
    return counters;
}

QString MusicPublishingService::failureMessage(const QString &error) {
    if (error.contains(QLatin1String("global")))
        return QStringLiteral("Failed to publish music to global collection: ") + error;
    if (error.contains(QLatin1String("user")))
        return QStringLiteral("Music was published but failed to update your library: ") + error;
    return QStringLiteral("Failed to publish music: ") + error;
}

QVariantMap MusicPublishingService::embeddingBody(const MusicPublishRequest &r, const QString &publicId) {
    return {
        {QStringLiteral("music_id"), publicId},      {QStringLiteral("user_id"), r.userId},
        {QStringLiteral("music_title"), r.title},    {QStringLiteral("music_url"), r.musicUrl},
        {QStringLiteral("style"), r.style},          {QStringLiteral("mood"), r.mood},
        {QStringLiteral("has_lyrics"), r.hasLyrics}, {QStringLiteral("lyrics_plain"), r.lyricsPlain},
        {QStringLiteral("lyrics_lrc"), r.lyricsLrc}, {QStringLiteral("artwork_url"), r.artworkUrl.value_or(QString())},
        {QStringLiteral("artist"), r.artist},        {QStringLiteral("duration_ms"), r.durationMs.value_or(0)}};
}

QCoro::Task<void> MusicPublishingService::updateUserMusicDocument(QString dateKey, QString publicId, QString musicId,
                                                                  QString userId) {
    try {
        if (publicId != musicId) {
            mpNote(QStringLiteral("WARNING: globalMusicId (") + publicId + QStringLiteral(") != musicId (") + musicId +
                   QStringLiteral(")"));
            mpNote(QStringLiteral("   This will break Redis embedding lookup!"));
        }
        auto locating = locateSong(dateKey, musicId, userId);
        const std::optional<SongLocation> where = co_await std::move(locating);
        if (!where)
            throw std::runtime_error(
                (QStringLiteral("Song ") + musicId + QStringLiteral(" not found in any music bucket")).toStdString());
        const QString publishedAt = Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs);
        auto writing = mpWriteSongFlags(where->day, musicId,
                                        {{QStringLiteral("isPublished"), true},
                                         {QStringLiteral("globalMusicId"), publicId},
                                         {QStringLiteral("publishedAt"), publishedAt}});
        const bool found = co_await std::move(writing);
        if (!found)
            throw std::runtime_error(
                (QStringLiteral("Song ") + musicId + QStringLiteral(" not found in any music bucket")).toStdString());
        mpNote(QStringLiteral("\u2705 User music document updated with publish status"));
    } catch (const std::exception &error) {
        throw std::runtime_error("Failed to update user music document: " + std::string(error.what()));
    }
}

QCoro::Task<QString> MusicPublishingService::publishMusic(MusicPublishRequest request) {
    auto written = std::make_shared<mpWritten>();
    bool indexed = false;
    QString failure;
    try {
        mpNote(QStringLiteral("\U0001F4DD [1/3] Creating music document in global collection with ID: ") +
               request.musicId);
        auto creating = createMusicDocument(request, written);
        co_await std::move(creating);
        mpNote(QStringLiteral("\U0001F4DD [2/3] Generating Redis embedding for recommendations..."));
        auto indexing = generateRedisEmbedding(request, request.musicId);
        indexed = co_await std::move(indexing);
        mpNote(indexed
                   ? QStringLiteral("Redis embedding generated - track will appear in recommendations")
                   : QStringLiteral("Redis embedding failed - track published but may not appear in recommendations"));
        mpNote(QStringLiteral("\U0001F4DD [3/3] Updating user music document with publish status..."));
        auto marking = updateUserMusicDocument(request.dateKey, request.musicId, request.musicId, request.userId);
        co_await std::move(marking);
        mpNote(QStringLiteral("\u2705 Music fully published: Firestore \u2713, Redis \u2713, User doc \u2713"));
        const QString id = request.musicId;
        co_return id;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Undo only what this publish made: a song that was public before gets its earlier
    // copy back (its counters, likes and index entry were there before and stay).
    try {
        auto &store = platform::Platform::instance().documents();
        if (written->wrote && written->earlier) {
            auto restoring = store.set(mpPublicDoc(request.musicId), *written->earlier);
            co_await std::move(restoring);
            mpNote(QStringLiteral("Restored the earlier global music document"));
        } else if (written->wrote) {
            auto removing = store.remove(mpPublicDoc(request.musicId));
            co_await std::move(removing);
            mpNote(QStringLiteral("Cleaned up orphaned global music document"));
            if (indexed) {
                auto unindexing = deleteRedisEmbedding(request.musicId);
                co_await std::move(unindexing);
                mpNote(QStringLiteral("Cleaned up orphaned Redis embedding"));
            }
        }
    } catch (const std::exception &error) {
        mpNote(QStringLiteral("Failed to clean up orphaned resources: ") + QString::fromUtf8(error.what()));
    }
    throw MusicPublishError(failureMessage(failure));
}

QCoro::Task<void> MusicPublishingService::unpublishMusic(QString dateKey, QString publicId, QString musicId,
                                                         QString userId) {
    try {
        auto &store = platform::Platform::instance().documents();
        // The likes and comments go with the public copy, as the library's dialog says.
        auto likes = mpDeleteAllUnder(mpPublicDoc(publicId).collection(QStringLiteral("likes")), {});
        co_await std::move(likes);
        auto comments = mpDeleteAllUnder(mpPublicDoc(publicId).collection(QStringLiteral("comments")),
                                         {QStringLiteral("likes"), QStringLiteral("replies")});
        co_await std::move(comments);
        auto removing = store.remove(mpPublicDoc(publicId));
        co_await std::move(removing);
        mpNote(QStringLiteral("\u2705 Music document deleted from global Firestore collection"));
        auto unindexing = deleteRedisEmbedding(publicId);
        co_await std::move(unindexing);
        auto locating = locateSong(dateKey, musicId, userId);
        const std::optional<SongLocation> where = co_await std::move(locating);
        if (where) {
            auto writing = mpWriteSongFlags(where->day, musicId,
                                            {{QStringLiteral("isPublished"), false},
                                             {QStringLiteral("globalMusicId"), QVariant()},
                                             {QStringLiteral("publishedAt"), QVariant()}});
            co_await std::move(writing);
            mpNote(QStringLiteral("\u2705 User music document updated - unpublished"));
        }
    } catch (const std::exception &error) {
        throw MusicPublishError(QStringLiteral("Failed to unpublish music: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
