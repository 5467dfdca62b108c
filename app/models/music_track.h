#pragma once
// One music track: a finished song of the person's library, one still being generated
// or failed, or a song of the public catalogue. Tracks are values; a change is a copy.
// The player identifies a track by its storage path.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct MusicTrack {
    QString name;
    QString url;  // the audio's address; empty while a song is generated
    QString path; // the storage path; the player's identity of a track
    std::optional<QString> artworkUrl;
    std::optional<QString> title;
    std::optional<QString> storedArtist;
    std::optional<QString> storedAvatarName;
    std::optional<QString> avatarId;
    QStringList tags;
    std::optional<qint64> durationMs;
    std::optional<QString> musicId;
    std::optional<QString> globalMusicId;
    std::optional<QString> status;
    std::optional<QDateTime> createdAt;
    bool hasLyrics = false;
    bool hasWordLyrics = false;
    bool isPublished = false;
    std::optional<QString> documentId;

    bool isGenerating() const { return status == QStringLiteral("generating"); }
    bool isFailed() const { return status == QStringLiteral("failed"); }
    // Neither generating nor failed, and it has an address.
    bool isReady() const { return !isGenerating() && !isFailed() && !url.isEmpty(); }
    // The stored artist unless it only repeats the avatar's name; else the avatar's
    // name, else the stored artist.
    QString artist() const;

    // One song of a stored library document ("songs" entry, snake_case keys); none for a
    // song without an address that is neither generating nor failed.
    static std::optional<MusicTrack> fromSong(const QVariantMap &song, int position, const QString &documentId);

    bool operator==(const MusicTrack &) const = default;
};

} // namespace qm
