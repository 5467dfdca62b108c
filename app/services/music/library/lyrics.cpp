#include "services/music/library/lyrics.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/music/library/audio_tags.h"
#include "services/music/music_service.h"
#include "services/music/storage_key.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

QVariantList wordsJson(const QList<LyricsWord> &words) {
    QVariantList list;
    for (const LyricsWord &word : words)
        list << QVariantMap{{QStringLiteral("t"), word.timestampMs}, {QStringLiteral("w"), word.text}};
    return list;
}

QList<LyricsWord> wordsFrom(const QVariant &value) {
    if (!isNull(value) && value.isValid() && !isList(value))
        throw std::invalid_argument("words must be a list");
    QList<LyricsWord> words;
    for (const QVariant &entry : listOf(value)) {
        const QVariantMap map = mapOf(entry);
        const QVariant t = map.value(QStringLiteral("t"));
        const QVariant w = map.value(QStringLiteral("w"));
        if (!isWholeNumber(t) || w.typeId() != QMetaType::QString)
            throw std::invalid_argument("a word needs \"t\" and \"w\"");
        words << LyricsWord{t.toLongLong(), w.toString()};
    }
    return words;
}

QVariant optionalText(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

std::optional<QString> textOrNone(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    throw std::invalid_argument("metadata must be text");
}

void writeFile(const QString &path, const QByteArray &text) {
    platform::writeFileDurably(path, text, platform::kOwnerOnlyFile);
}

} // namespace

LyricsData LyricsParser::parseAny(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    static const QRegularExpression timeTag(QStringLiteral("\\[\\d+:\\d+\\.?\\d*\\]"));
    return text.contains(timeTag) ? parseLrc(text) : parsePlainText(text);
}

LyricsData LyricsParser::parsePlainText(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    LyricsData data;
    const QStringList pieces = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString piece = pieces.at(i).trimmed();
        if (!piece.isEmpty())
            data.lines << LyricsLine{static_cast<qint64>(i) * 3000, piece, {}};
    }
    return data;
}

LyricsData LyricsParser::parseLrc(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    static const QRegularExpression pattern(QStringLiteral("\\[(\\d+):(\\d+\\.?\\d*)\\]([^\\[\\n]*)"));
    LyricsData data;
    QList<LyricsWord> words;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool minutesOk = false;
        bool secondsOk = false;
        const qint64 minutes = match.captured(1).toLongLong(&minutesOk);
        const double seconds = match.captured(2).toDouble(&secondsOk);
        // A time past what a millisecond count holds exactly cannot be read either
        // ("[999999999999999:00]" would overflow).
        constexpr double kLongestMs = 9e15;
        if (!minutesOk || !secondsOk || double(minutes) > kLongestMs / 60'000 || !(seconds * 1000.0 < kLongestMs))
            continue;
        const QString piece = match.captured(3).trimmed();
        if (piece.isEmpty())
            continue;
        if (piece.startsWith(QLatin1String("ti:"))) {
            data.title = piece.mid(3).trimmed();
            continue;
        }
        if (piece.startsWith(QLatin1String("ar:"))) {
            data.artist = piece.mid(3).trimmed();
            continue;
        }
        if (piece.startsWith(QLatin1String("al:"))) {
            data.album = piece.mid(3).trimmed();
            continue;
        }
        const qint64 ms = minutes * 60'000 + static_cast<qint64>(std::round(seconds * 1000.0));
        const QString cleaned = cleanWordText(piece);
        if (!cleaned.isEmpty())
            words << LyricsWord{ms, cleaned};
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const LyricsWord &a, const LyricsWord &b) { return a.timestampMs < b.timestampMs; });
    data.lines = groupWordsIntoLines(words);
    data.allWords = words;
    return data;
}

QList<LyricsLine> LyricsParser::groupWordsIntoLines(const QList<LyricsWord> &words) {
    QList<LyricsLine> lines;
    for (qsizetype start = 0; start < words.size(); start += 8) {
        const QList<LyricsWord> group = words.mid(start, 8);
        QStringList texts;
        for (const LyricsWord &word : group)
            texts << word.text;
        lines << LyricsLine{group.first().timestampMs, texts.join(QLatin1Char(' ')), group};
    }
    return lines;
}

QString LyricsParser::cleanWordText(const QString &text) {
    QString cleaned = text.trimmed();
    if (cleaned.isEmpty())
        return {};
    for (const QChar c : {u'[', u']', u'(', u')'}) {
        if (cleaned.contains(c))
            return {};
    }
    for (const char16_t c : {u',', u'.', u';', u'"', u'\u201C', u'\u201D', u'\u201E', u'\u201F', u'\u2018', u'\u2019',
                             u'\u00AB', u'\u00BB'})
        cleaned.remove(QChar(c));
    return cleaned.trimmed();
}

void LyricsExtractor::clearCache() { s_cache.clear(); }

QString LyricsExtractor::lyricsFileNameForKey(const QString &key) {
    return music::safeFileName(key) + QStringLiteral(".lrcjson");
}

QString LyricsExtractor::lyricsCacheDir() {
    static QString folder;
    if (folder.isEmpty() || !QFile::exists(folder)) {
        folder = MusicService::documentsDir() + QStringLiteral("/music_lyrics");
        platform::makePrivateFolder(folder);
    }
    return folder;
}

QCoro::Task<LyricsData> LyricsExtractor::extractLyricsFromBytes(QByteArray bytes) {
    auto reading = music::readAudioTagsOfBytes(bytes, QStringLiteral("lyrics_"));
    const music::AudioTags tags = co_await std::move(reading);
    if (!tags.opened || !tags.lyrics || tags.lyrics->trimmed().isEmpty())
        co_return LyricsData();
    LyricsData data = LyricsParser::parseAny(*tags.lyrics);
    if (!data.hasLyrics())
        co_return LyricsData();
    co_return data;
}

QCoro::Task<LyricsData> LyricsExtractor::extractLyrics(QString address) {
    const QString key = music::storageKey(address);
    if (s_cache.contains(key))
        co_return s_cache.value(key);
    const QString file = lyricsCacheDir() + QLatin1Char('/') + lyricsFileNameForKey(key);
    if (QFile::exists(file)) {
        try {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                throw std::runtime_error("unreadable");
            const std::optional<QVariantMap> stored = json::decodeMap(in.readAll());
            in.close();
            if (!stored)
                throw std::runtime_error("not a JSON object");
            if (stored->value(QStringLiteral("empty")) == QVariant(true)) {
                s_cache.insert(key, LyricsData());
                co_return LyricsData();
            }
            LyricsData data;
            data.allWords = wordsFrom(stored->value(QStringLiteral("allWords")));
            if (!data.allWords.isEmpty()) {
                for (const QVariant &entry : listOf(stored->value(QStringLiteral("lines")))) {
                    const QVariantMap line = mapOf(entry);
                    data.lines << LyricsLine{line.value(QStringLiteral("t")).toLongLong(),
                                             line.value(QStringLiteral("l")).toString(),
                                             wordsFrom(line.value(QStringLiteral("words")))};
                }
                data.title = textOrNone(stored->value(QStringLiteral("title")));
                data.artist = textOrNone(stored->value(QStringLiteral("artist")));
                data.album = textOrNone(stored->value(QStringLiteral("album")));
                s_cache.insert(key, data);
                co_return data;
            }
            // Lyrics without word timings are extracted again rather than kept on disk.
            QFile::remove(file);
        } catch (const std::exception &) {
            // A bad file is left as it is; the audio is read instead.
        }
    }
    try {
        auto resolving = MusicService::ensurePlayableUrl(address);
        const QString playable = co_await std::move(resolving);
        auto fetching = music::fetchAudio(playable, std::nullopt, kDownloadTimeoutMs);
        const HttpFetchResult answer = co_await std::move(fetching);
        if (answer.statusCode != 200)
            co_return LyricsData();
        auto extracting = extractLyricsFromBytes(answer.body);
        const LyricsData data = co_await std::move(extracting);
        s_cache.insert(key, data);
        QVariantMap stored;
        if (data.hasLyrics()) {
            QVariantList lines;
            for (const LyricsLine &line : data.lines)
                lines << QVariantMap{{QStringLiteral("t"), line.timestampMs},
                                     {QStringLiteral("l"), line.text},
                                     {QStringLiteral("words"), wordsJson(line.words)}};
            stored = {{QStringLiteral("title"), optionalText(data.title)},
                      {QStringLiteral("artist"), optionalText(data.artist)},
                      {QStringLiteral("album"), optionalText(data.album)},
                      {QStringLiteral("lines"), lines},
                      {QStringLiteral("allWords"), wordsJson(data.allWords)}};
        } else {
            stored = {{QStringLiteral("empty"), true}};
        }
        writeFile(file, json::encode(stored));
        co_return data;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[lyrics]"), QStringLiteral("not extracted: ") + QString::fromUtf8(error.what()));
        co_return LyricsData();
    }
}

} // namespace qm
