#include "services/music/stored_songs.h"

#include "foundation/diagnostics.h"
#include "foundation/parallel.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/documents/stored_form.h"
#include "services/music/music_rows.h"
#include "services/music/music_service.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <vector>

namespace qm {

namespace music {

namespace {

constexpr std::array<const char *, kSongFieldCount> kSongFieldNames = {
    "status",        "music_url",   "title",         "track_index",   "image_url",    "cover_url",   "artwork_url",
    "thumbnail_url", "image",       "has_lyrics",    "lyrics_lrc",    "lyrics_plain", "lyrics_json", "has_word_lyrics",
    "video_url",     "isPublished", "globalMusicId", "publishedAt",   "avatar_id",    "avatarId",    "avatar_name",
    "avatarName",    "creator_id",  "creatorId",     "artist",        "mood",         "style",       "genre",
    "energy",        "tags",        "duration",      "execution_id",  "type",         "music_id",    "play_count",
    "playCount",     "view_count",  "viewCount",     "created_at",    "updated_at",   "last_played", "lastPlayed",
    "stage",         "stage_label", "eta_seconds",   "error_message", "prompt",       "style_tags",
};

struct FieldNames {
    QHash<QString, int> byText;
    QHash<QByteArray, int> byForm;
};

const FieldNames &fieldNames() {
    static const FieldNames names = [] {
        FieldNames made;
        for (int i = 0; i < kSongFieldCount; ++i) {
            const QString name = QString::fromLatin1(kSongFieldNames[size_t(i)]);
            made.byText.insert(name, i);
            made.byForm.insert(platform::StoredFormReader::nameForm(name), i);
        }
        return made;
    }();
    return names;
}

const QByteArray &songsName() {
    static const QByteArray name = platform::StoredFormReader::nameForm(u"songs");
    return name;
}

} // namespace

const char *songFieldName(SongField field) { return kSongFieldNames[size_t(field)]; }

int SongFields::fieldNamed(const QString &name) { return fieldNames().byText.value(name, -1); }

int SongFields::fieldOfForm(QByteArrayView storedName) {
    return fieldNames().byForm.value(QByteArray::fromRawData(storedName.data(), storedName.size()), -1);
}

SongFields SongFields::fromMap(const QVariantMap &song) {
    SongFields fields;
    for (auto it = song.constBegin(); it != song.constEnd(); ++it) {
        if (const int field = fieldNamed(it.key()); field >= 0)
            fields.m_values[size_t(field)] = it.value();
    }
    return fields;
}

qsizetype storedSongCount(const QByteArray &form) {
    try {
        platform::StoredFormReader reader(form);
        for (quint32 i = 0, n = reader.openMap(); i < n; ++i) {
            if (reader.name() == QByteArrayView(songsName()) &&
                reader.next() == platform::StoredFormReader::Kind::Array)
                return reader.openArray();
            reader.skip();
        }
        return 0;
    } catch (const platform::DocumentStoreError &) {
        return 0;
    }
}

} // namespace music

namespace {

using music::isAbsent;
using music::SongField;
using F = music::SongField;

// Songs parsed from stored library documents since start.
std::atomic<qint64> s_songsParsed{0};

// The first present field of the alternatives, as text; a present value of another kind
// throws MusicTrackFormatError.
std::optional<QString> songText(const music::SongFields &song, std::initializer_list<SongField> fields) {
    for (const SongField field : fields) {
        const QVariant &value = song[field];
        if (isAbsent(value))
            continue;
        if (value.typeId() != QMetaType::QString)
            throw MusicTrackFormatError(std::string("\"") + music::songFieldName(field) + "\" must be text");
        return value.toString();
    }
    return std::nullopt;
}

void noteSkippedSong(const QString &documentId, const MusicTrackFormatError &error) {
    // One badly stored song must not hide the rest of the library.
    log::debug(QStringLiteral("[music]"), QStringLiteral("skipped a stored song of ") + documentId +
                                              QStringLiteral(": ") + QString::fromUtf8(error.what()));
}

} // namespace

std::optional<MusicTrack> MusicService::parseSong(const QVariantMap &song, int position, const QString &documentId) {
    return music::trackOfSong(music::SongFields::fromMap(song), position, documentId);
}

std::optional<MusicTrack> music::trackOfSong(const SongFields &song, int position, const QString &documentId) {
    const std::optional<QString> status = songText(song, {F::status});
    const std::optional<QString> musicUrl = songText(song, {F::musicUrl});
    const QString url = musicUrl.value_or(QString());
    if (url.isEmpty() && status != QLatin1String("generating") && status != QLatin1String("failed"))
        return std::nullopt;
    MusicTrack track;
    track.url = url;
    track.path = url;
    track.status = status;
    track.title = music::sanitizeText(songText(song, {F::title}));
    const QVariant &index = song[F::trackIndex];
    if (!isAbsent(index) && !isWholeNumber(index))
        throw MusicTrackFormatError("\"track_index\" must be a whole number");
    if (!isAbsent(index))
        track.trackIndex = index.toLongLong();
    const std::optional<QString> rawTitle = songText(song, {F::title});
    QString name;
    if (rawTitle && !rawTitle->trimmed().isEmpty()) {
        name = *rawTitle;
    } else if (url.isEmpty()) {
        name = QStringLiteral("Generating Track ") + QString::number(track.trackIndex.value_or(position + 1)) +
               QStringLiteral("...");
    } else {
        static const QRegularExpression separators(QStringLiteral("[_-]"));
        QString stem = url.section(QLatin1Char('/'), -1);
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            stem = stem.left(dot);
        name = stem.replace(separators, QStringLiteral(" "));
    }
    track.name = music::sanitizeText(name);
    // "image" counts only when it holds text; the other alternatives must be text.
    track.artworkUrl = songText(song, {F::imageUrl, F::coverUrl, F::artworkUrl, F::thumbnailUrl});
    if (!track.artworkUrl && song[F::image].typeId() == QMetaType::QString)
        track.artworkUrl = song[F::image].toString();
    track.hasLyrics = music::isTrue(song[F::hasLyrics]);
    track.lyricsLrc = music::sanitizeText(songText(song, {F::lyricsLrc}));
    track.lyricsPlain = music::sanitizeText(songText(song, {F::lyricsPlain}));
    track.lyricsJson = songText(song, {F::lyricsJson});
    track.hasWordLyrics = music::isTrue(song[F::hasWordLyrics]);
    track.videoUrl = songText(song, {F::videoUrl});
    track.isPublished = music::isTrue(song[F::isPublished]);
    track.globalMusicId = songText(song, {F::globalMusicId});
    track.publishedAt = music::toDateTime(song[F::publishedAt]);
    track.avatarId = songText(song, {F::avatarId, F::avatarIdCamel});
    track.storedAvatarName = music::sanitizeText(songText(song, {F::avatarName, F::avatarNameCamel}));
    track.creatorId = songText(song, {F::creatorId, F::creatorIdCamel});
    track.storedArtist = music::sanitizeText(songText(song, {F::artist}));
    track.mood = music::sanitizeText(songText(song, {F::mood}));
    track.style = music::sanitizeText(songText(song, {F::style}));
    track.genre = music::sanitizeText(songText(song, {F::genre}));
    track.energy = music::sanitizeText(songText(song, {F::energy}));
    const QVariant &tags = song[F::tags];
    if (!isAbsent(tags)) {
        if (tags.typeId() != QMetaType::QVariantList && tags.typeId() != QMetaType::QStringList)
            throw MusicTrackFormatError("\"tags\" must be a list");
        for (const QVariant &tag : tags.toList())
            track.tags << textForm(tag);
    }
    track.durationMs = music::toDurationMs(song[F::duration]);
    track.executionId = songText(song, {F::executionId});
    track.type = songText(song, {F::type});
    track.musicId = songText(song, {F::musicId});
    track.playCount = 0;
    for (const SongField field : {F::playCount, F::playCountCamel, F::viewCount, F::viewCountCamel}) {
        if (const std::optional<qint64> count = music::toInt(song[field])) {
            track.playCount = count;
            break;
        }
    }
    track.createdAt = music::toDateTime(song[F::createdAt]);
    track.updatedAt = music::toDateTime(song[F::updatedAt]);
    const QVariant &lastPlayed = isAbsent(song[F::lastPlayed]) ? song[F::lastPlayedCamel] : song[F::lastPlayed];
    track.lastPlayed = music::toDateTime(lastPlayed);
    track.stage = songText(song, {F::stage});
    track.stageLabel = music::sanitizeText(songText(song, {F::stageLabel}));
    track.etaSeconds = music::toInt(song[F::etaSeconds]);
    track.errorMessage = music::sanitizeText(songText(song, {F::errorMessage}));
    track.prompt = music::sanitizeText(songText(song, {F::prompt}));
    track.styleTags = music::sanitizeText(songText(song, {F::styleTags}));
    track.contentType = QStringLiteral("audio/mpeg");
    track.documentId = documentId;
    return track;
}

QList<MusicTrack> MusicService::parseSongsArray(const QVariantMap &data, const QString &documentId) {
    const QVariant songs = data.value(QStringLiteral("songs"));
    if (songs.typeId() != QMetaType::QVariantList)
        return {};
    QList<MusicTrack> tracks;
    const QVariantList list = songs.toList();
    for (int i = 0; i < list.size(); ++i) {
        const QVariant item = list.at(i);
        if (item.typeId() != QMetaType::QVariantMap && item.typeId() != QMetaType::QVariantHash)
            continue;
        s_songsParsed.fetch_add(1, std::memory_order_relaxed);
        try {
            if (std::optional<MusicTrack> track =
                    music::trackOfSong(music::SongFields::fromMap(mapOf(item)), i, documentId))
                tracks << std::move(*track);
        } catch (const MusicTrackFormatError &error) {
            noteSkippedSong(documentId, error);
        }
    }
    return tracks;
}

QList<MusicTrack> music::tracksOfStoredDay(const QByteArray &form, const QString &documentId) {
    using Kind = platform::StoredFormReader::Kind;
    QList<MusicTrack> tracks;
    try {
        platform::StoredFormReader reader(form);
        for (quint32 entry = 0, entries = reader.openMap(); entry < entries; ++entry) {
            if (reader.name() != QByteArrayView(songsName())) {
                reader.skip();
                continue;
            }
            // A later entry of the same name is the one a decoded map keeps.
            tracks.clear();
            if (reader.next() != Kind::Array) {
                reader.skip();
                continue;
            }
            const quint32 count = reader.openArray();
            tracks.reserve(std::min<qsizetype>(count, form.size()));
            for (quint32 i = 0; i < count; ++i) {
                if (reader.next() != Kind::Map) {
                    reader.skip();
                    continue;
                }
                // Only the fields the parser reads are decoded; the rest (a song's long
                // "lyrics" text, which no field of a track takes) are passed over.
                SongFields song;
                for (quint32 f = 0, fields = reader.openMap(); f < fields; ++f) {
                    if (const int field = SongFields::fieldOfForm(reader.name()); field >= 0)
                        song.set(SongField(field), reader.value());
                    else
                        reader.skip();
                }
                reader.close();
                s_songsParsed.fetch_add(1, std::memory_order_relaxed);
                try {
                    if (std::optional<MusicTrack> track = trackOfSong(song, int(i), documentId))
                        tracks << std::move(*track);
                } catch (const MusicTrackFormatError &error) {
                    noteSkippedSong(documentId, error);
                }
            }
            reader.close();
        }
    } catch (const platform::DocumentStoreError &error) {
        // The store checks a form whole before it hands it out; this is only a guard.
        log::debug(QStringLiteral("[music]"), QStringLiteral("unreadable library document ") + documentId +
                                                  QStringLiteral(": ") + error.message());
        return {};
    }
    return tracks;
}

namespace {

// One block of each text seen, handed to every later holder of an equal one: the tracks
// then hold one pointer each to it.
class SharedTexts {
public:
    void share(MusicTrack::Text &text) {
        // An empty text is left as it is: it holds no storage of its own.
        if (!text || text->isEmpty())
            return;
        const auto found = m_texts.constFind(*text);
        if (found == m_texts.constEnd())
            m_texts.insert(*text, text);
        else
            text = *found;
    }
    void share(QString &text) {
        if (text.isEmpty())
            return;
        const auto found = m_texts.constFind(text);
        if (found == m_texts.constEnd())
            m_texts.insert(text, text);
        else
            text = **found;
    }
    void share(QStringList &list) {
        if (list.isEmpty())
            return;
        const auto found = m_lists.constFind(list);
        if (found != m_lists.constEnd()) {
            list = *found;
            return;
        }
        for (QString &text : list)
            share(text);
        m_lists.insert(list);
    }

private:
    QHash<QString, MusicTrack::Text> m_texts;
    QSet<QStringList> m_lists;
};

} // namespace

void music::shareRepeatedTexts(QList<MusicTrack> &tracks) {
    SharedTexts shared;
    for (MusicTrack &track : tracks) {
        for (MusicTrack::Text *text :
             {&track.status, &track.avatarId, &track.storedAvatarName, &track.creatorId, &track.storedArtist,
              &track.mood, &track.style, &track.genre, &track.energy, &track.type, &track.stage, &track.stageLabel,
              &track.styleTags, &track.contentType, &track.documentId})
            shared.share(*text);
        shared.share(track.tags);
    }
}

QList<MusicTrack> music::parseLibraryDays(const QList<platform::DocumentSnapshot> &documents,
                                          const QList<QByteArray> &forms) {
    const auto formOf = [&forms](qsizetype i) { return i < forms.size() ? forms.at(i) : QByteArray(); };
    qsizetype songs = 0;
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QByteArray form = formOf(i);
        songs += form.isEmpty() ? documents.at(i).data.value(QStringLiteral("songs")).toList().size()
                                : storedSongCount(form);
    }
    // A large library is parsed on a few threads, each taking every n-th document; the
    // tracks come out in the documents' order all the same. The calling thread (the
    // screen's, for the live library) waits for them, so every core may take a share, not
    // only the half that work in the background is given.
    constexpr qsizetype kSongsForThreads = 2000;
    const int threads = waitedThreadsFor(documents.size(), songs >= kSongsForThreads);
    std::vector<QList<MusicTrack>> parts(static_cast<size_t>(documents.size()));
    forEachIndexInParallel(documents.size(), threads, [&](qsizetype i) {
        const platform::DocumentSnapshot &document = documents[i];
        const QByteArray form = formOf(i);
        parts[static_cast<size_t>(i)] = form.isEmpty() ? MusicService::parseSongsArray(document.data, document.id)
                                                       : tracksOfStoredDay(form, document.id);
    });
    QList<MusicTrack> tracks;
    tracks.reserve(songs);
    for (QList<MusicTrack> &part : parts)
        tracks.append(std::move(part));
    shareRepeatedTexts(tracks);
    return tracks;
}

QList<MusicTrack> MusicService::parseLibraryDocuments(const QList<platform::DocumentSnapshot> &documents) {
    return music::parseLibraryDays(documents, {});
}

QList<MusicTrack> music::updateLibraryTracks(const QList<MusicTrack> &previous,
                                             const platform::StoredFormsSnapshot &result) {
    const platform::QuerySnapshot &snapshot = result.snapshot;
    QSet<QString> changed;
    for (const platform::DocumentChange &change : snapshot.docChanges) {
        if (change.type != platform::DocumentChange::Type::Removed)
            changed.insert(change.document.id);
    }
    // Where each document's tracks sit in the last list, in that list's order.
    QHash<QString, QList<qsizetype>> held;
    for (qsizetype i = 0; i < previous.size(); ++i) {
        const MusicTrack &track = previous.at(i);
        if (track.documentId && !changed.contains(*track.documentId))
            held[*track.documentId] << i;
    }
    QList<platform::DocumentSnapshot> toParse;
    QList<QByteArray> formsToParse;
    for (qsizetype i = 0; i < snapshot.documents.size(); ++i) {
        if (held.contains(snapshot.documents.at(i).id))
            continue;
        toParse << snapshot.documents.at(i);
        formsToParse << result.formAt(i);
    }
    if (toParse.size() == snapshot.documents.size()) {
        QList<MusicTrack> tracks = parseLibraryDays(snapshot.documents, result.forms);
        MusicService::sortTracks(tracks);
        return tracks;
    }
    const QList<MusicTrack> parsed = parseLibraryDays(toParse, formsToParse);
    QHash<QString, QList<qsizetype>> fresh;
    for (qsizetype i = 0; i < parsed.size(); ++i)
        fresh[parsed.at(i).documentId.value_or(QString())] << i;
    // Document after document as a full parse gives them. A kept document's tracks are in
    // the last list's order, where tracks that sort alike are still in their stored
    // order, so the stable sort below orders them as it would after a full parse.
    QList<MusicTrack> tracks;
    tracks.reserve(previous.size() + parsed.size());
    for (const platform::DocumentSnapshot &document : snapshot.documents) {
        const auto kept = held.constFind(document.id);
        if (kept != held.constEnd()) {
            for (const qsizetype at : *kept)
                tracks << previous.at(at);
        } else {
            for (const qsizetype at : fresh.value(document.id))
                tracks << parsed.at(at);
        }
    }
    MusicService::sortTracks(tracks);
    return tracks;
}

QList<MusicTrack> MusicService::updateLibraryTracks(const QList<MusicTrack> &previous,
                                                    const platform::QuerySnapshot &snapshot) {
    return music::updateLibraryTracks(previous, platform::StoredFormsSnapshot{snapshot, {}});
}

qint64 MusicService::songsParsed() { return s_songsParsed.load(std::memory_order_relaxed); }

} // namespace qm
