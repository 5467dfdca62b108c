#include "services/meditation/meditation_records.h"

#include "foundation/values.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <cctype>
#include <cmath>
#include <stdexcept>

namespace qm {

namespace {

// A value made into text the way a script would print it: texts as they are,
// numbers in their shortest form, true/false; null and absent give empty text.
QString asText(const QVariant &value) {
    if (!value.isValid() || isNull(value))
        return QString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumber(value))
        return textOrNumber(value);
    return scalarText(value);
}

double asReal(const QVariant &value, double fallback) {
    if (isNumber(value))
        return value.toDouble();
    return fallback;
}

QStringList textList(const QVariant &value) {
    QStringList out;
    for (const QVariant &item : listOf(value))
        out << asText(item);
    return out;
}

std::optional<QString> optionalText(const QVariant &value) {
    if (!value.isValid() || isNull(value))
        return std::nullopt;
    return asText(value);
}

QVariant optionalValue(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

QVariant timeValue(const std::optional<QDateTime> &time) {
    return time ? QVariant(time->toString(Qt::ISODateWithMs)) : QVariant();
}

QVariantList wordsJson(const QList<WordTimestamp> &words) {
    QVariantList out;
    for (const WordTimestamp &w : words)
        out << QVariant::fromValue(w.toJson());
    return out;
}

} // namespace

WordTimestamp WordTimestamp::fromJson(const QVariantMap &map) {
    return WordTimestamp{asText(map.value(QStringLiteral("word"))), asReal(map.value(QStringLiteral("start")), 0),
                         asReal(map.value(QStringLiteral("end")), 0)};
}

OrderedMap WordTimestamp::toJson() const {
    return OrderedMap{{QStringLiteral("word"), word}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

QByteArray encodeWordTimestamps(const QList<WordTimestamp> &words) { return json::encode(wordsJson(words)); }

MeditationSession MeditationSession::copyWith(const Changes &changes) const {
    MeditationSession copy = *this;
    if (changes.audioPath)
        copy.audioPath = changes.audioPath;
    if (changes.durationSeconds)
        copy.durationSeconds = *changes.durationSeconds;
    if (changes.wordTimestamps)
        copy.wordTimestamps = *changes.wordTimestamps;
    return copy;
}

std::optional<int> MeditationSession::getCurrentWordIndex(qint64 positionMs) const {
    if (wordTimestamps.isEmpty())
        return std::nullopt;
    const double t = double(positionMs) / 1000.0;
    for (int i = 0; i < wordTimestamps.size(); ++i) {
        if (wordTimestamps[i].start <= t && t < wordTimestamps[i].end)
            return i;
    }
    for (int i = 0; i < wordTimestamps.size(); ++i) {
        if (wordTimestamps[i].start > t)
            return i == 0 ? 0 : i - 1;
    }
    return int(wordTimestamps.size()) - 1;
}

OrderedMap MeditationSession::toJson() const {
    OrderedMap map;
    map.insert(QStringLiteral("doc_id"), docId);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("script"), optionalValue(script));
    map.insert(QStringLiteral("goal"), optionalValue(goal));
    map.insert(QStringLiteral("duration_seconds"), durationSeconds);
    map.insert(QStringLiteral("chakras_targeted"), chakrasTargeted);
    map.insert(QStringLiteral("chakra_colors"), chakraColors ? QVariant(*chakraColors) : QVariant());
    map.insert(QStringLiteral("audio_path"), optionalValue(audioPath));
    map.insert(QStringLiteral("word_timestamps"), wordsJson(wordTimestamps));
    map.insert(QStringLiteral("created_at"), timeValue(createdAt));
    map.insert(QStringLiteral("voice"), voice);
    map.insert(QStringLiteral("speed"), speed);
    return map;
}

MeditationHistoryItem MeditationHistoryItem::fromJson(const QVariantMap &map) {
    MeditationHistoryItem item;
    item.docId = asText(map.value(QStringLiteral("doc_id")));
    item.title = asText(map.value(QStringLiteral("title")));
    item.goal = optionalText(map.value(QStringLiteral("goal")));
    item.chakrasTargeted = textList(map.value(QStringLiteral("chakras_targeted")));
    item.chakraColors = textList(map.value(QStringLiteral("chakra_colors")));
    item.createdAt = meditation::parseIsoTime(map.value(QStringLiteral("created_at")));
    const QVariant duration = map.value(QStringLiteral("duration_seconds"));
    if (isNumber(duration))
        item.durationSeconds = duration.toDouble();
    const QVariant voice = map.value(QStringLiteral("voice"));
    if (voice.isValid() && !isNull(voice))
        item.voice = asText(voice);
    item.speed = asReal(map.value(QStringLiteral("speed")), 0.8);
    return item;
}

OrderedMap MeditationHistoryItem::toJson() const {
    OrderedMap map;
    map.insert(QStringLiteral("doc_id"), docId);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("goal"), optionalValue(goal));
    map.insert(QStringLiteral("chakras_targeted"), chakrasTargeted);
    map.insert(QStringLiteral("chakra_colors"), chakraColors);
    map.insert(QStringLiteral("created_at"), timeValue(createdAt));
    map.insert(QStringLiteral("duration_seconds"), durationSeconds ? QVariant(*durationSeconds) : QVariant());
    map.insert(QStringLiteral("voice"), voice);
    map.insert(QStringLiteral("speed"), speed);
    return map;
}

VoiceOption VoiceOption::fromJson(const QVariantMap &map) {
    const QVariant recommended = map.value(QStringLiteral("recommended"));
    return VoiceOption{asText(map.value(QStringLiteral("id"))), asText(map.value(QStringLiteral("name"))),
                       asText(map.value(QStringLiteral("description"))),
                       recommended.typeId() == QMetaType::Bool && recommended.toBool()};
}

OrderedMap VoiceOption::toJson() const {
    return OrderedMap{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("description"), description},
                      {QStringLiteral("recommended"), recommended}};
}

QList<VoiceOption> VoiceOption::defaults() {
    return {
        {QStringLiteral("nathaniel"), QStringLiteral("Nathaniel"),
         QStringLiteral("Engaging, British and calm — warm male meditation voice"), true},
        {QStringLiteral("allison"), QStringLiteral("Allison"),
         QStringLiteral("Calm, soothing and meditative — soft feminine voice"), true},
        {QStringLiteral("clara"), QStringLiteral("Clara"),
         QStringLiteral("Relaxing, calm and gentle — great for deep rest"), true},
        {QStringLiteral("emily"), QStringLiteral("Emily"), QStringLiteral("Gentle, soft and meditative"), true},
        {QStringLiteral("theodore"), QStringLiteral("Theodore"), QStringLiteral("Serene and grounded male voice"),
         true},
    };
}

TTSStatus TTSStatus::fromJson(const QVariantMap &map) {
    TTSStatus status;
    const auto wrongKind = [](const char *key) {
        return std::invalid_argument(std::string("TTS status key ") + key + " holds a value of another kind");
    };
    const auto readBool = [&](const char *key, bool &into) {
        const QVariant v = map.value(QString::fromLatin1(key));
        if (!v.isValid() || isNull(v))
            return;
        if (v.typeId() != QMetaType::Bool)
            throw wrongKind(key);
        into = v.toBool();
    };
    const auto readInt = [&](const char *key, int &into) {
        const QVariant v = map.value(QString::fromLatin1(key));
        if (!v.isValid() || isNull(v))
            return;
        if (!isWholeNumber(v))
            throw wrongKind(key);
        into = int(v.toLongLong());
    };
    readBool("ready", status.ready);
    readInt("max_concurrent", status.maxConcurrent);
    readInt("current_queue_size", status.currentQueueSize);
    readInt("total_generations", status.totalGenerations);
    const QVariant seconds = map.value(QStringLiteral("total_audio_seconds"));
    if (seconds.isValid() && !isNull(seconds)) {
        if (!isNumber(seconds))
            throw wrongKind("total_audio_seconds");
        status.totalAudioSeconds = seconds.toDouble();
    }
    readInt("available_voices", status.availableVoices);
    return status;
}

namespace meditation {

bool isSafeId(const QString &id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

QString decodeUriComponent(const QByteArray &encoded) {
    QByteArray bytes;
    bytes.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= encoded.size())
            throw MeditationFormatError(QStringLiteral("URI malformed"));
        bool ok = false;
        const int value = encoded.mid(i + 1, 2).toInt(&ok, 16);
        const auto isHex = [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; };
        if (!ok || !isHex(encoded[i + 1]) || !isHex(encoded[i + 2]))
            throw MeditationFormatError(QStringLiteral("URI malformed"));
        bytes.append(char(value));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw MeditationFormatError(QStringLiteral("URI malformed"));
    return text;
}

double readDuration(const QByteArray &value, bool clampToPositive) {
    bool ok = false;
    const double seconds = QString::fromUtf8(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return 0;
    if (clampToPositive && seconds <= 0)
        return 0;
    return seconds;
}

QStringList readChakras(const QByteArray &value) {
    if (value.isEmpty())
        return {};
    return QString::fromUtf8(value).split(QLatin1Char(','));
}

QList<WordTimestamp> parseTimestamps(const QString &text, const std::function<void(const QString &)> &log) {
    const auto note = [&](const QString &line) {
        if (log)
            log(line);
    };
    if (text.isEmpty() || text == QLatin1String("[]") || text == QLatin1String("null")) {
        note(QStringLiteral("No timestamps provided"));
        return {};
    }
    json::DecodeError error;
    const std::optional<QVariant> decoded = json::decode(text.toUtf8(), &error);
    if (!decoded || !isList(*decoded)) {
        note(QStringLiteral("Error parsing timestamps: not a JSON list; text: ") + text.left(500));
        return {};
    }
    const QVariantList items = decoded->toList();
    if (items.isEmpty()) {
        note(QStringLiteral("Timestamps list is empty"));
        return {};
    }
    QList<WordTimestamp> words;
    words.reserve(items.size());
    for (const QVariant &item : items) {
        if (!isMap(item)) {
            note(QStringLiteral("Error parsing timestamps: an element is not an object; text: ") + text.left(500));
            return {};
        }
        WordTimestamp word = WordTimestamp::fromJson(mapOf(item));
        if (word.word.isEmpty())
            note(QStringLiteral("Empty word at %1-%2").arg(word.start).arg(word.end));
        words << word;
    }
    note(QStringLiteral("Parsed %1 timestamps (%2s to %3s)")
             .arg(words.size())
             .arg(words.first().start)
             .arg(words.last().end));
    return words;
}

std::optional<QDateTime> parseIsoTime(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace meditation

} // namespace qm
