#pragma once
// The library's day documents read into tracks. A song reaches the one parser
// (trackOfSong) as the fields below whichever way it was read: from a decoded map of
// values (MusicService::parseSong, parseSongsArray), or straight from its day
// document's stored form (tracksOfStoredDay), where only these fields are decoded and
// the rest is passed over. One parser over one table of names keeps the two ways alike.

#include "models/music_track.h"
#include "platform/documents/stored_form.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QList>

#include <array>
#include <cstdint>
#include <optional>

namespace qm::music {

enum class SongField : std::uint8_t {
    status,
    musicUrl,
    title,
    trackIndex,
    imageUrl,
    coverUrl,
    artworkUrl,
    thumbnailUrl,
    image,
    hasLyrics,
    lyricsLrc,
    lyricsPlain,
    lyricsJson,
    hasWordLyrics,
    videoUrl,
    isPublished,
    globalMusicId,
    publishedAt,
    avatarId,
    avatarIdCamel,
    avatarName,
    avatarNameCamel,
    creatorId,
    creatorIdCamel,
    artist,
    mood,
    style,
    genre,
    energy,
    tags,
    duration,
    executionId,
    type,
    musicId,
    playCount,
    playCountCamel,
    viewCount,
    viewCountCamel,
    createdAt,
    updatedAt,
    lastPlayed,
    lastPlayedCamel,
    stage,
    stageLabel,
    etaSeconds,
    errorMessage,
    prompt,
    styleTags,
};
inline constexpr int kSongFieldCount = int(SongField::styleTags) + 1;

// The stored name of a field ("music_url").
const char *songFieldName(SongField field);

// One song's fields; a field the song does not hold is an invalid value.
class SongFields {
public:
    // The fields of a decoded song: each is what map.value(its name) gives.
    static SongFields fromMap(const QVariantMap &song);

    const QVariant &operator[](SongField field) const { return m_values[size_t(field)]; }
    void set(SongField field, QVariant value) { m_values[size_t(field)] = std::move(value); }

    // The field a stored name stands for: -1 for a name the library does not read. The
    // name as text, or as the stored form writes it (UTF-16, big-endian).
    static int fieldNamed(const QString &name);
    static int fieldOfForm(QByteArrayView storedName);

private:
    std::array<QVariant, kSongFieldCount> m_values;
};

// One stored song as a track, or none when it is not to be shown; a field of the wrong
// kind throws MusicTrackFormatError.
std::optional<MusicTrack> trackOfSong(const SongFields &song, int position, const QString &documentId);

// The tracks of one library document read straight from its stored form: those
// MusicService::parseSongsArray gives for the decoded document. None for a damaged form.
QList<MusicTrack> tracksOfStoredDay(const QByteArray &form, const QString &documentId);

// The tracks of the library's documents, document after document, each in its stored
// order: a document whose form (forms.at(i), when there is one) is not empty is read
// from it, any other from its data. A large library is parsed on a few threads.
QList<MusicTrack> parseLibraryDays(const QList<platform::DocumentSnapshot> &documents, const QList<QByteArray> &forms);

// Texts that many tracks hold alike (their state, avatar, artist, mood, style, genre,
// energy, type, stage, content type, day document and tags) made one shared block each:
// a large library otherwise holds a copy of "completed" and of its avatar's id for every
// song. Values stay equal; only their storage is shared.
void shareRepeatedTexts(QList<MusicTrack> &tracks);

// MusicService::updateLibraryTracks for a result of the library's listener of stored
// forms.
QList<MusicTrack> updateLibraryTracks(const QList<MusicTrack> &previous, const platform::StoredFormsSnapshot &result);

// How many songs the first "songs" list of a library document's stored form holds (0 when
// it holds none), read from the heads it passes: what the parse is sized by.
qsizetype storedSongCount(const QByteArray &form);

} // namespace qm::music
