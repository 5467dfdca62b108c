#pragma once
// One music track: a finished song of the person's library, one still being generated
// or failed, or a song of the public catalogue. Tracks are values; a change is a copy
// (copyWith). The player identifies a track by its storage path.
//
// The lenient readers in qm::music are what every producer of tracks uses for stored
// values: text clean-up of words that were stored as UTF-8 and decoded once more as
// Windows-1252 or ISO 8859-1, whole numbers, durations and times.

#include "models/shared_optional.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

namespace music {

// Undoes the usual double decoding of UTF-8 punctuation (curly quotes become plain
// ones), then drops U+FFFD, stray U+00C2 and C1 control characters. Empty stays empty.
QString sanitizeText(QString text);
std::optional<QString> sanitizeText(const std::optional<QString> &text);
// An integer stays; another number is truncated (none for NaN and infinities); a text
// is parsed as a decimal or 0x-hexadecimal integer with an optional sign; else none.
std::optional<qint64> toInt(const QVariant &value);
// A stored duration in milliseconds: whole numbers up to 10,000 are seconds, larger
// ones milliseconds; decimals are seconds (rounded half away from zero); numeric text
// follows the same rules.
std::optional<qint64> toDurationMs(const QVariant &value);
// A store timestamp, or an ISO-8601 text; none for anything else.
std::optional<QDateTime> toDateTime(const QVariant &value);
// ISO-8601 text as a time; none when it does not parse.
std::optional<QDateTime> parseIso(const QString &text);

} // namespace music

// A stored track whose value has the wrong kind for its key.
class MusicTrackFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The values copyWith can replace; a value left out keeps the current one.
struct MusicTrackChanges {
    std::optional<QString> artist;
    std::optional<QString> artworkUrl;
    std::optional<QString> avatarId;
    std::optional<QString> avatarName;
    std::optional<QDateTime> createdAt;
    std::optional<QString> executionId;
    std::optional<QString> globalMusicId;
    std::optional<bool> hasLyrics;
    std::optional<bool> isPublished;
    std::optional<QDateTime> lastPlayed;
    std::optional<QString> lyricsJson;
    std::optional<QString> lyricsLrc;
    std::optional<QString> lyricsPlain;
    std::optional<QString> mood;
    std::optional<QString> name;
    std::optional<QString> path;
    std::optional<qint64> playCount;
    std::optional<QDateTime> publishedAt;
    std::optional<QString> status;
    std::optional<QString> style;
    std::optional<QString> title;
    std::optional<qint64> trackIndex;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> url;
};

struct MusicTrack {
    // An optional text: 8 bytes in the record, none when absent, and one shared block
    // for a value many tracks hold alike (see music::shareRepeatedTexts).
    using Text = SharedOptional<QString>;

    QString name;
    QString url;  // the audio's address; empty while a song is generated
    QString path; // the storage path; the player's identity of a track
    std::optional<qint64> size;
    Text contentType;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    Text artworkUrl;
    SharedOptional<QByteArray> embeddedArt; // the picture of the audio file's own tag; never serialised
    Text title;
    Text storedArtist;
    Text avatarId;
    Text storedAvatarName;
    Text creatorId;
    Text mood;
    Text style;
    Text genre;
    Text energy;
    QStringList tags;
    std::optional<qint64> durationMs;
    Text executionId;
    std::optional<qint64> trackIndex;
    Text type;
    Text musicId;
    std::optional<qint64> playCount;
    std::optional<QDateTime> lastPlayed;
    Text status;
    Text stage;
    Text stageLabel;
    std::optional<qint64> etaSeconds;
    Text errorMessage;
    Text prompt;
    Text lyricsLrc;
    Text lyricsPlain;
    Text lyricsJson;
    bool hasLyrics = false;
    bool hasWordLyrics = false;
    Text styleTags;
    Text videoUrl;
    bool isPublished = false;
    Text globalMusicId;
    std::optional<QDateTime> publishedAt;
    Text documentId; // the stored library document holding the song; not in the JSON form

    bool isGenerating() const { return status == QStringLiteral("generating"); }
    bool isFailed() const { return status == QStringLiteral("failed"); }
    // Neither generating nor failed, and it has an address.
    bool isReady() const { return !isGenerating() && !isFailed() && !url.isEmpty(); }
    // Generating for more than 30 minutes since it was created.
    bool isStalled() const;
    bool isUnfinished() const { return isFailed() || isStalled(); }

    // The avatar's live name, else the name stored with the song.
    Text avatarName() const;
    // The stored artist when it is not just the stored avatar name; else the avatar's
    // live name, the stored avatar name or the stored artist. A song whose artist only
    // repeats its avatar's name so follows a renamed avatar.
    Text artist() const;

    // The camelCase JSON form; a value of the wrong kind throws MusicTrackFormatError.
    static MusicTrack fromJson(const QVariantMap &json);
    QVariantMap toJson() const;
    MusicTrack copyWith(const MusicTrackChanges &changes) const;

    // Where the live avatar names come from (installed by the music service, which
    // lives above this layer); none installed means only stored names are shown.
    using AvatarNameLookup = std::optional<QString> (*)(const QString &avatarId);
    static inline AvatarNameLookup liveAvatarName = nullptr;

    bool operator==(const MusicTrack &) const = default;
};

} // namespace qm
