#pragma once
// Makes one of the person's songs public and takes it back: the public copy
// music/{id} (the song's own id), the recommendation index of the main backend, and
// the song's published flags in its day document users/{uid}/music/{day}. Publishing
// writes the public copy first, then asks for the index, then marks the song; a
// failure before the song is marked undoes only what this publish wrote (a song
// published before keeps its earlier copy and counters). An index that fails never
// fails a publish.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicPublishRequest {
    QString artist;
    std::optional<QString> artworkUrl;
    QString dateKey; // YYYY-MM-DD of the song's day document
    std::optional<qint64> durationMs;
    bool hasLyrics = false;
    QString lyricsLrc;
    QString lyricsPlain;
    QString mood;
    QString musicId;
    QString musicUrl;
    QString style;
    QString title;
    QString userId;
};

// A failure with the words shown to the person.
class MusicPublishError : public std::runtime_error {
public:
    explicit MusicPublishError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class MusicPublishingService {
public:
    static constexpr const char *kEmbeddingPath = "/api/music/embedding/generate";
    static constexpr const char *kEmbeddingDeletePrefix = "/api/music/embedding/";
    static constexpr qint64 kEmbeddingTimeoutMs = 15'000;
    static constexpr qint64 kEmbeddingDeleteTimeoutMs = 10'000;

    // The public id (the song's id). Throws MusicPublishError.
    static QCoro::Task<QString> publishMusic(MusicPublishRequest request);
    // Removes the public copy with its likes and comments, the index entry, and the
    // song's flags. Throws MusicPublishError.
    static QCoro::Task<void> unpublishMusic(QString dateKey, QString publicId, QString musicId, QString userId);

    // The counters a new public copy starts from: likes, views and comments carried
    // when they are numbers (else 0), shares only when a number.
    static QVariantMap carriedEngagementCounters(const QVariantMap &earlier);
    // The message a publish failure reaches the person with.
    static QString failureMessage(const QString &error);
    // The body of the index request.
    static QVariantMap embeddingBody(const MusicPublishRequest &request, const QString &publicId);

    // Marks the song published (a transaction over its day document). Throws.
    static QCoro::Task<void> updateUserMusicDocument(QString dateKey, QString publicId, QString musicId,
                                                     QString userId);
};

} // namespace qm
