#include "models/music_track.h"

#include "foundation/values.h"

#include <QRegularExpression>

namespace qm {

namespace {

std::optional<QString> optionalText(const QVariantMap &map, const QStringList &keys) {
    for (const QString &key : keys) {
        const QVariant value = map.value(key);
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return std::nullopt;
}

bool exactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

// A stored duration: whole numbers up to 10,000 are seconds, larger ones milliseconds;
// decimals are seconds.
std::optional<qint64> durationMsOf(const QVariant &value) {
    if (isWholeNumber(value) && value.typeId() != QMetaType::Double) {
        const qint64 n = value.toLongLong();
        return n <= 10'000 ? n * 1000 : n;
    }
    if (isNumber(value))
        return qRound64(value.toDouble() * 1000.0);
    return std::nullopt;
}

} // namespace

QString MusicTrack::artist() const {
    if (storedArtist && storedArtist != storedAvatarName)
        return *storedArtist;
    if (storedAvatarName)
        return *storedAvatarName;
    return storedArtist.value_or(QString());
}

std::optional<MusicTrack> MusicTrack::fromSong(const QVariantMap &song, int position, const QString &documentId) {
    const QString url = song.value(QStringLiteral("music_url")).toString();
    const QString status = song.value(QStringLiteral("status")).toString();
    if (url.isEmpty() && status != QLatin1String("generating") && status != QLatin1String("failed"))
        return std::nullopt;
    MusicTrack track;
    track.url = url;
    track.path = url;
    track.title = optionalText(song, {QStringLiteral("title")});
    if (track.title && !track.title->trimmed().isEmpty()) {
        track.name = *track.title;
    } else if (url.isEmpty()) {
        const QVariant index = song.value(QStringLiteral("track_index"));
        track.name = QStringLiteral("Generating Track ") +
                     (isNumber(index) ? textForm(index) : QString::number(position + 1)) + QStringLiteral("...");
    } else {
        static const QRegularExpression separators(QStringLiteral("[_-]"));
        QString stem = url.section(QLatin1Char('/'), -1);
        const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            stem = stem.left(dot);
        track.name = stem.replace(separators, QStringLiteral(" "));
    }
    if (!status.isEmpty())
        track.status = status;
    track.artworkUrl =
        optionalText(song, {QStringLiteral("image_url"), QStringLiteral("cover_url"), QStringLiteral("artwork_url"),
                            QStringLiteral("thumbnail_url"), QStringLiteral("image")});
    track.storedArtist = optionalText(song, {QStringLiteral("artist")});
    track.storedAvatarName = optionalText(song, {QStringLiteral("avatar_name"), QStringLiteral("avatarName")});
    track.avatarId = optionalText(song, {QStringLiteral("avatar_id"), QStringLiteral("avatarId")});
    for (const QVariant &tag : song.value(QStringLiteral("tags")).toList())
        track.tags << textForm(tag);
    track.durationMs = durationMsOf(song.value(QStringLiteral("duration")));
    track.musicId = optionalText(song, {QStringLiteral("music_id")});
    track.globalMusicId = optionalText(song, {QStringLiteral("globalMusicId")});
    const QVariant created = song.value(QStringLiteral("created_at"));
    if (created.typeId() == QMetaType::QDateTime)
        track.createdAt = created.toDateTime();
    else if (created.typeId() == QMetaType::QString)
        track.createdAt = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
    track.hasLyrics = exactlyTrue(song.value(QStringLiteral("has_lyrics")));
    track.hasWordLyrics = exactlyTrue(song.value(QStringLiteral("has_word_lyrics")));
    track.isPublished = exactlyTrue(song.value(QStringLiteral("isPublished")));
    track.documentId = documentId;
    return track;
}

} // namespace qm
