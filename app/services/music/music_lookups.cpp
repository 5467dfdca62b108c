// One track by an id: of the person's library (library id or published id), of the
// public catalogue, or of an agent's generation.

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/music_rows.h"
#include "services/music/music_service.h"

namespace qm {

namespace {

// A text value, none when absent; another kind makes the whole lookup give none.
std::optional<QString> text(const QVariantMap &map, std::initializer_list<const char *> keys) {
    return music::rowText(map, keys);
}

using music::isTrue;

bool absent(const QVariant &value) { return music::isAbsent(value); }

QStringList textsOf(const QVariant &value) {
    QStringList texts;
    for (const QVariant &item : value.toList())
        texts << textForm(item);
    return texts;
}

QCoro::Task<QList<platform::DocumentSnapshot>> wholeLibrary(QString uid) {
    auto reading = platform::Platform::instance().documents().query(
        platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/music")));
    const platform::QuerySnapshot snapshot = co_await std::move(reading);
    co_return snapshot.documents;
}

} // namespace

QCoro::Task<std::optional<QString>> MusicService::fetchWordLyrics(QString uid, QString musicId) {
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentReference(QStringLiteral("users/") + uid + QStringLiteral("/music_lyrics/") + musicId));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        const QVariant lyrics = snapshot.data.value(QStringLiteral("lyrics_json"));
        if (snapshot.exists && lyrics.typeId() == QMetaType::QString && lyrics.toString().trimmed().size() > 2)
            co_return lyrics.toString();
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MusicTrack>> MusicService::getTrackByMusicId(QString musicId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return std::nullopt;
    try {
        if (cachedTracks && !cachedTracks->isEmpty()) {
            std::optional<MusicTrack> match;
            for (const MusicTrack &track : std::as_const(*cachedTracks)) {
                if (track.musicId == musicId || track.globalMusicId == musicId) {
                    match = track;
                    break;
                }
            }
            if (match && match->musicId && !match->musicId->isEmpty()) {
                if (match->lyricsJson && !match->lyricsJson->isEmpty())
                    co_return match;
                if (match->hasWordLyrics) {
                    auto fetching = fetchWordLyrics(uid, musicId);
                    const std::optional<QString> words = co_await std::move(fetching);
                    if (words)
                        co_return match->copyWith({.lyricsJson = words});
                }
                co_return match;
            }
        }
        auto reading = wholeLibrary(uid);
        const QList<platform::DocumentSnapshot> documents = co_await std::move(reading);
        for (const platform::DocumentSnapshot &document : documents) {
            for (const QVariant &row : document.data.value(QStringLiteral("songs")).toList()) {
                if (row.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariantMap song = row.toMap();
                if (song.value(QStringLiteral("music_id")).toString() != musicId &&
                    song.value(QStringLiteral("globalMusicId")).toString() != musicId)
                    continue;
                std::optional<QString> lyricsJson = text(song, {"lyrics_json"});
                if ((!lyricsJson || lyricsJson->isEmpty()) && isTrue(song.value(QStringLiteral("has_word_lyrics")))) {
                    auto fetching = fetchWordLyrics(uid, musicId);
                    lyricsJson = co_await std::move(fetching);
                }
                MusicTrack track;
                track.title = text(song, {"title"});
                track.name = track.title.value_or(QStringLiteral("Unknown"));
                track.url = text(song, {"music_url"}).value_or(QString());
                track.path = track.url;
                track.artworkUrl = text(song, {"image_url", "artwork_url"});
                track.storedArtist = text(song, {"artist"});
                track.mood = text(song, {"mood"});
                track.style = text(song, {"style"});
                track.genre = text(song, {"genre"});
                track.energy = text(song, {"energy"});
                track.tags = textsOf(song.value(QStringLiteral("tags")));
                track.durationMs = music::toDurationMs(song.value(QStringLiteral("duration")));
                track.musicId = text(song, {"music_id"});
                track.globalMusicId = text(song, {"globalMusicId"});
                track.lyricsLrc = text(song, {"lyrics_lrc"});
                track.lyricsPlain = text(song, {"lyrics_plain"});
                track.lyricsJson = lyricsJson;
                track.hasLyrics = isTrue(song.value(QStringLiteral("has_lyrics")));
                track.hasWordLyrics = isTrue(song.value(QStringLiteral("has_word_lyrics")));
                track.styleTags = text(song, {"style_tags"});
                co_return track;
            }
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("track lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MusicTrack>> MusicService::getPublishedTrackById(QString id) {
    try {
        auto reading =
            platform::Platform::instance().documents().get(platform::DocumentReference(QStringLiteral("music/") + id));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists || isTrue(snapshot.data.value(QStringLiteral("mediaPrivate"))))
            co_return std::nullopt;
        const QVariantMap doc = snapshot.data;
        const QString audio = text(doc, {"musicUrl", "music_url"}).value_or(QString());
        if (audio.trimmed().isEmpty())
            co_return std::nullopt;
        const std::optional<QString> avatarId = text(doc, {"avatarId"});
        auto naming = LiveAvatarNames::load(avatarId ? QStringList{*avatarId} : QStringList());
        co_await std::move(naming);
        MusicTrack track;
        track.title = music::sanitizeText(text(doc, {"title"}));
        track.name = track.title.value_or(QStringLiteral("Untitled Track"));
        track.url = audio;
        track.path = audio;
        track.storedArtist = music::sanitizeText(text(doc, {"artist"}));
        track.storedAvatarName = music::sanitizeText(text(doc, {"avatarName"}));
        track.mood = music::sanitizeText(text(doc, {"mood"}));
        track.style = music::sanitizeText(text(doc, {"style"}));
        track.genre = music::sanitizeText(text(doc, {"genre"}));
        track.energy = music::sanitizeText(text(doc, {"energy"}));
        track.avatarId = avatarId;
        track.creatorId = text(doc, {"creatorId"});
        track.videoUrl = text(doc, {"videoUrl"});
        track.artworkUrl = text(doc, {"artworkUrl", "image_url", "artwork_url"});
        track.lyricsLrc = text(doc, {"lyricsLrc", "lyrics_lrc"});
        track.lyricsPlain = text(doc, {"lyricsPlain", "lyrics_plain"});
        track.lyricsJson = text(doc, {"lyricsJson", "lyrics_json"});
        for (const auto &lyrics : {track.lyricsLrc, track.lyricsPlain, track.lyricsJson})
            track.hasLyrics = track.hasLyrics || (lyrics && !lyrics->isEmpty());
        track.tags = textsOf(doc.value(QStringLiteral("tags")));
        track.durationMs = music::toInt(doc.value(QStringLiteral("durationMs")));
        if (!track.durationMs)
            track.durationMs = music::toDurationMs(doc.value(QStringLiteral("duration")));
        track.playCount = music::toInt(doc.value(QStringLiteral("viewCount")));
        track.createdAt = music::toDateTime(doc.value(QStringLiteral("createdAt")));
        track.updatedAt = music::toDateTime(doc.value(QStringLiteral("updatedAt")));
        track.publishedAt = music::toDateTime(doc.value(QStringLiteral("publishedAt")));
        if (!track.publishedAt)
            track.publishedAt = track.createdAt;
        track.type = text(doc, {"type"}).value_or(QStringLiteral("music"));
        track.status = QStringLiteral("completed");
        track.isPublished = true;
        track.musicId = id;
        track.globalMusicId = id;
        track.documentId = id;
        co_return track;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("catalogue lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<MusicTrack>> MusicService::resolveAgentTrack(std::optional<QString> executionId,
                                                                       std::optional<QString> musicId, int trackIndex) {
    const QString wantedMusic = musicId.value_or(QString()).trimmed();
    if (!wantedMusic.isEmpty()) {
        auto looking = getTrackByMusicId(wantedMusic);
        std::optional<MusicTrack> found = co_await std::move(looking);
        if (found)
            co_return found;
    }
    const QString execution = executionId.value_or(QString()).trimmed();
    const QString uid = signedInUid();
    if (execution.isEmpty() || uid.isEmpty())
        co_return std::nullopt;
    const QList<MusicTrack> known = mergeExecutionScopedTracks(cachedTracks.value_or(QList<MusicTrack>()));
    std::optional<MusicTrack> anyOfExecution;
    for (const MusicTrack &track : known) {
        if (track.executionId != execution || track.url.isEmpty())
            continue;
        if (track.trackIndex.value_or(0) == trackIndex)
            co_return track;
        if (!anyOfExecution)
            anyOfExecution = track;
    }
    if (anyOfExecution)
        co_return anyOfExecution;
    try {
        auto reading = wholeLibrary(uid);
        const QList<platform::DocumentSnapshot> documents = co_await std::move(reading);
        std::optional<MusicTrack> first;
        for (const platform::DocumentSnapshot &document : documents) {
            for (const QVariant &row : document.data.value(QStringLiteral("songs")).toList()) {
                if (row.typeId() != QMetaType::QVariantMap)
                    continue;
                const QVariantMap song = row.toMap();
                if (song.value(QStringLiteral("execution_id")).toString() != execution)
                    continue;
                const QVariant audioValue = absent(song.value(QStringLiteral("music_url")))
                                                ? song.value(QStringLiteral("url"))
                                                : song.value(QStringLiteral("music_url"));
                const QString audio = scalarText(audioValue);
                if (audio.isEmpty())
                    continue;
                MusicTrack track;
                const QVariant title = song.value(QStringLiteral("title"));
                track.name = absent(title) ? QStringLiteral("Track") : scalarText(title);
                track.title = absent(title) ? QString() : scalarText(title);
                track.artworkUrl = text(song, {"image_url"});
                track.storedArtist = text(song, {"artist"});
                track.style = text(song, {"style"});
                track.musicId = text(song, {"music_id"});
                track.trackIndex = truncatedNumber(song.value(QStringLiteral("track_index")));
                const QVariant status = song.value(QStringLiteral("status"));
                track.status = absent(status) ? QStringLiteral("completed") : scalarText(status);
                track.executionId = execution;
                track.type = QStringLiteral("music");
                track.url = audio;
                track.path = audio;
                if (track.trackIndex.value_or(0) == trackIndex)
                    co_return track;
                if (!first)
                    first = track;
            }
        }
        co_return first;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("agent track lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
