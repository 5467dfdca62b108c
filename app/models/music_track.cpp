#include "models/music_track.h"

#include "foundation/clock.h"
#include "foundation/values.h"

#include <cmath>

namespace qm {

namespace music {

namespace {

struct Repair {
    QString broken;
    QString fixed;
};

QString chars(std::initializer_list<char16_t> codes) {
    QString text;
    for (char16_t code : codes)
        text += QChar(code);
    return text;
}

// UTF-8 punctuation read as Windows-1252 (first of each pair) and as ISO 8859-1
// (second), in the order they are undone.
const QList<Repair> &repairs() {
    static const QList<Repair> table = {
        {chars({0xE2, 0x20AC, 0xA2}), chars({0x2022})},
        {chars({0xE2, 0x80, 0xA2}), chars({0x2022})},
        {chars({0xE2, 0x20AC, 0x201C}), chars({0x2013})},
        {chars({0xE2, 0x80, 0x93}), chars({0x2013})},
        {chars({0xE2, 0x20AC, 0x201D}), chars({0x2014})},
        {chars({0xE2, 0x80, 0x94}), chars({0x2014})},
        {chars({0xE2, 0x20AC, 0xA6}), chars({0x2026})},
        {chars({0xE2, 0x80, 0xA6}), chars({0x2026})},
        {chars({0xE2, 0x20AC, 0x2122}), QStringLiteral("'")},
        {chars({0xE2, 0x80, 0x99}), QStringLiteral("'")},
        {chars({0xE2, 0x20AC, 0x2DC}), QStringLiteral("'")},
        {chars({0xE2, 0x80, 0x98}), QStringLiteral("'")},
        {chars({0xE2, 0x20AC, 0x153}), QStringLiteral("\"")},
        {chars({0xE2, 0x80, 0x9C}), QStringLiteral("\"")},
        {chars({0xE2, 0x20AC, 0x9D}), QStringLiteral("\"")},
        {chars({0xE2, 0x80, 0x9D}), QStringLiteral("\"")},
        {chars({0xC2, 0xA9}), chars({0xA9})},
        {chars({0xC2, 0xAE}), chars({0xAE})},
        {chars({0xE2, 0x201E, 0xA2}), chars({0x2122})},
        {chars({0xE2, 0x201A, 0xAC}), chars({0x20AC})},
        {chars({0xC2, 0xA3}), chars({0xA3})},
        {chars({0xC2, 0xA5}), chars({0xA5})},
        {chars({0xC2, 0xA2}), chars({0xA2})},
    };
    return table;
}

std::optional<qint64> parseIntegerText(const QString &raw) {
    QString text = raw.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    if (text.isEmpty() || text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toLongLong(&ok, 16);
    else
        value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

qint64 secondsToMs(double seconds) { return static_cast<qint64>(std::round(seconds * 1000.0)); }

// Whether the text holds a character some repair or removal below acts on: every
// broken sequence starts with U+00C2 or U+00E2, and what is removed is U+FFFD, U+00C2
// and the C1 controls. A clean text (nearly every stored one) is handed back as it is,
// sharing its storage with the record it came from.
bool needsRepair(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x80 && u <= 0x9F) || u == 0xC2 || u == 0xE2 || u == 0xFFFD)
            return true;
    }
    return false;
}

} // namespace

QString sanitizeText(QString text) {
    if (text.isEmpty() || !needsRepair(text))
        return text;
    for (const Repair &repair : repairs())
        text.replace(repair.broken, repair.fixed);
    text.remove(QChar(0xFFFD));
    text.remove(QChar(0xC2));
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() < 0x80 || c.unicode() > 0x9F)
            kept += c;
    }
    return kept;
}

std::optional<QString> sanitizeText(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    return sanitizeText(*text);
}

std::optional<qint64> toInt(const QVariant &value) {
    if (isNumber(value))
        return truncatedNumber(value);
    if (value.typeId() == QMetaType::QString)
        return parseIntegerText(value.toString());
    return std::nullopt;
}

std::optional<qint64> toDurationMs(const QVariant &value) {
    const auto fromWhole = [](qint64 n) { return n <= 10'000 ? n * 1000 : n; };
    if (isWholeNumber(value))
        return fromWhole(value.toLongLong());
    if (isNumber(value)) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds))
            return std::nullopt;
        return secondsToMs(seconds);
    }
    if (value.typeId() == QMetaType::QString) {
        if (const std::optional<qint64> whole = parseIntegerText(value.toString()))
            return fromWhole(*whole);
        bool ok = false;
        const double seconds = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds))
            return secondsToMs(seconds);
    }
    return std::nullopt;
}

std::optional<QDateTime> parseIso(const QString &text) {
    QDateTime time = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<QDateTime> toDateTime(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
    }
    if (value.typeId() == QMetaType::QString)
        return parseIso(value.toString());
    return std::nullopt;
}

} // namespace music

namespace {

bool absent(const QVariant &value) { return !value.isValid() || value.isNull(); }

[[noreturn]] void wrongKind(const QString &key, const char *kind) {
    throw MusicTrackFormatError(
        (QStringLiteral("\"") + key + QStringLiteral("\" must be ") + QString::fromLatin1(kind)).toStdString());
}

std::optional<QString> optionalTextOf(const QVariantMap &json, const QString &key) {
    const QVariant value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        wrongKind(key, "text");
    return value.toString();
}

std::optional<qint64> integerOf(const QVariantMap &json, const QString &key) {
    const QVariant value = json.value(key);
    if (absent(value))
        return std::nullopt;
    if (!isWholeNumber(value))
        wrongKind(key, "a whole number");
    return value.toLongLong();
}

bool flagOf(const QVariantMap &json, const QString &key) {
    const QVariant value = json.value(key);
    if (absent(value))
        return false;
    if (value.typeId() != QMetaType::Bool)
        wrongKind(key, "true or false");
    return value.toBool();
}

std::optional<QDateTime> timeOf(const QVariantMap &json, const QString &key) {
    const std::optional<QString> text = optionalTextOf(json, key);
    return text ? music::parseIso(*text) : std::nullopt;
}

QVariant optional(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant optional(const std::optional<qint64> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant optional(const std::optional<QDateTime> &value) {
    return value ? QVariant(value->toString(Qt::ISODateWithMs)) : QVariant();
}

} // namespace

bool MusicTrack::isStalled() const {
    if (!isGenerating() || !createdAt)
        return false;
    return createdAt->msecsTo(Clock::instance().now()) > 1'800'000;
}

MusicTrack::Text MusicTrack::avatarName() const {
    if (avatarId && liveAvatarName) {
        if (std::optional<QString> live = liveAvatarName(*avatarId))
            return live;
    }
    return storedAvatarName;
}

MusicTrack::Text MusicTrack::artist() const {
    if (storedArtist && storedArtist != storedAvatarName)
        return storedArtist;
    if (avatarId && liveAvatarName) {
        if (std::optional<QString> live = liveAvatarName(*avatarId))
            return live;
    }
    if (storedAvatarName)
        return storedAvatarName;
    return storedArtist;
}

MusicTrack MusicTrack::fromJson(const QVariantMap &json) {
    MusicTrack track;
    const QVariant url = json.value(QStringLiteral("url"));
    const QVariant path = json.value(QStringLiteral("path"));
    if (url.typeId() != QMetaType::QString)
        wrongKind(QStringLiteral("url"), "text");
    if (path.typeId() != QMetaType::QString)
        wrongKind(QStringLiteral("path"), "text");
    track.url = url.toString();
    track.path = path.toString();
    const auto cleaned = [&json](const char *key) {
        return music::sanitizeText(optionalTextOf(json, QString::fromLatin1(key)));
    };
    const auto plain = [&json](const char *key) { return optionalTextOf(json, QString::fromLatin1(key)); };
    track.name = cleaned("name").value_or(QString());
    track.size = integerOf(json, QStringLiteral("size"));
    track.contentType = cleaned("contentType");
    track.createdAt = timeOf(json, QStringLiteral("createdAt"));
    track.updatedAt = timeOf(json, QStringLiteral("updatedAt"));
    track.artworkUrl = plain("artworkUrl");
    track.title = cleaned("title");
    track.storedArtist = cleaned("artist");
    track.avatarId = plain("avatarId");
    track.storedAvatarName = cleaned("avatarName");
    track.creatorId = plain("creatorId");
    track.mood = cleaned("mood");
    track.style = cleaned("style");
    track.genre = cleaned("genre");
    track.energy = cleaned("energy");
    const QVariant tags = json.value(QStringLiteral("tags"));
    if (!absent(tags)) {
        if (tags.typeId() != QMetaType::QVariantList && tags.typeId() != QMetaType::QStringList)
            wrongKind(QStringLiteral("tags"), "a list");
        for (const QVariant &tag : tags.toList()) {
            if (tag.typeId() != QMetaType::QString)
                wrongKind(QStringLiteral("tags"), "a list of texts");
            track.tags << tag.toString();
        }
    }
    track.durationMs = integerOf(json, QStringLiteral("durationMs"));
    track.executionId = plain("executionId");
    track.trackIndex = integerOf(json, QStringLiteral("trackIndex"));
    track.type = plain("type");
    track.musicId = plain("musicId");
    track.playCount = music::toInt(json.value(QStringLiteral("playCount")));
    track.lastPlayed = timeOf(json, QStringLiteral("lastPlayed"));
    track.status = plain("status");
    track.stage = plain("stage");
    track.stageLabel = cleaned("stageLabel");
    track.etaSeconds = music::toInt(json.value(QStringLiteral("etaSeconds")));
    track.errorMessage = cleaned("errorMessage");
    track.prompt = cleaned("prompt");
    track.lyricsLrc = cleaned("lyricsLrc");
    track.lyricsPlain = cleaned("lyricsPlain");
    track.lyricsJson = plain("lyricsJson");
    track.hasLyrics = flagOf(json, QStringLiteral("hasLyrics"));
    track.hasWordLyrics = flagOf(json, QStringLiteral("hasWordLyrics"));
    track.styleTags = cleaned("styleTags");
    track.videoUrl = plain("videoUrl");
    track.isPublished = flagOf(json, QStringLiteral("isPublished"));
    track.globalMusicId = plain("globalMusicId");
    track.publishedAt = timeOf(json, QStringLiteral("publishedAt"));
    return track;
}

QVariantMap MusicTrack::toJson() const {
    QVariantList tagList;
    for (const QString &tag : tags)
        tagList << tag;
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("url"), url},
        {QStringLiteral("path"), path},
        {QStringLiteral("size"), optional(size)},
        {QStringLiteral("contentType"), optional(contentType)},
        {QStringLiteral("createdAt"), optional(createdAt)},
        {QStringLiteral("updatedAt"), optional(updatedAt)},
        {QStringLiteral("artworkUrl"), optional(artworkUrl)},
        {QStringLiteral("title"), optional(title)},
        {QStringLiteral("artist"), optional(storedArtist)},
        {QStringLiteral("avatarId"), optional(avatarId)},
        {QStringLiteral("avatarName"), optional(storedAvatarName)},
        {QStringLiteral("creatorId"), optional(creatorId)},
        {QStringLiteral("mood"), optional(mood)},
        {QStringLiteral("style"), optional(style)},
        {QStringLiteral("genre"), optional(genre)},
        {QStringLiteral("energy"), optional(energy)},
        {QStringLiteral("tags"), tagList},
        {QStringLiteral("durationMs"), optional(durationMs)},
        {QStringLiteral("executionId"), optional(executionId)},
        {QStringLiteral("trackIndex"), optional(trackIndex)},
        {QStringLiteral("type"), optional(type)},
        {QStringLiteral("musicId"), optional(musicId)},
        {QStringLiteral("playCount"), optional(playCount)},
        {QStringLiteral("lastPlayed"), optional(lastPlayed)},
        {QStringLiteral("status"), optional(status)},
        {QStringLiteral("stage"), optional(stage)},
        {QStringLiteral("stageLabel"), optional(stageLabel)},
        {QStringLiteral("etaSeconds"), optional(etaSeconds)},
        {QStringLiteral("errorMessage"), optional(errorMessage)},
        {QStringLiteral("prompt"), optional(prompt)},
        {QStringLiteral("lyricsLrc"), optional(lyricsLrc)},
        {QStringLiteral("lyricsPlain"), optional(lyricsPlain)},
        {QStringLiteral("lyricsJson"), optional(lyricsJson)},
        {QStringLiteral("hasLyrics"), hasLyrics},
        {QStringLiteral("hasWordLyrics"), hasWordLyrics},
        {QStringLiteral("styleTags"), optional(styleTags)},
        {QStringLiteral("videoUrl"), optional(videoUrl)},
        {QStringLiteral("isPublished"), isPublished},
        {QStringLiteral("globalMusicId"), optional(globalMusicId)},
        {QStringLiteral("publishedAt"), optional(publishedAt)},
    };
}

MusicTrack MusicTrack::copyWith(const MusicTrackChanges &changes) const {
    MusicTrack copy = *this;
    const auto take = [](auto &field, const auto &value) {
        if (value)
            field = *value;
    };
    const auto takeCleaned = [](auto &field, const std::optional<QString> &value) {
        if (value)
            field = music::sanitizeText(*value);
    };
    takeCleaned(copy.storedArtist, changes.artist);
    take(copy.artworkUrl, changes.artworkUrl);
    take(copy.avatarId, changes.avatarId);
    takeCleaned(copy.storedAvatarName, changes.avatarName);
    take(copy.createdAt, changes.createdAt);
    take(copy.executionId, changes.executionId);
    take(copy.globalMusicId, changes.globalMusicId);
    take(copy.hasLyrics, changes.hasLyrics);
    take(copy.isPublished, changes.isPublished);
    take(copy.lastPlayed, changes.lastPlayed);
    take(copy.lyricsJson, changes.lyricsJson);
    takeCleaned(copy.lyricsLrc, changes.lyricsLrc);
    takeCleaned(copy.lyricsPlain, changes.lyricsPlain);
    takeCleaned(copy.mood, changes.mood);
    if (changes.name)
        copy.name = music::sanitizeText(*changes.name);
    if (changes.path)
        copy.path = *changes.path;
    take(copy.playCount, changes.playCount);
    take(copy.publishedAt, changes.publishedAt);
    take(copy.status, changes.status);
    takeCleaned(copy.style, changes.style);
    takeCleaned(copy.title, changes.title);
    take(copy.trackIndex, changes.trackIndex);
    take(copy.updatedAt, changes.updatedAt);
    if (changes.url)
        copy.url = *changes.url;
    return copy;
}

} // namespace qm
