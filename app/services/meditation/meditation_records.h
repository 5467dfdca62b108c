#pragma once
// The records of guided meditations: the words with their times, the session being
// played, the history items, the voices and the speech status, and the readers of
// the "x-meditation-" response headers that the generation and replay answers carry.

#include "foundation/ordered_map.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stdexcept>

namespace qm {

// One spoken word, in seconds from the start of the audio.
struct WordTimestamp {
    QString word;
    double start = 0;
    double end = 0;

    // Reads one element of a word list: "word" made text, "start"/"end" as reals (0 when absent).
    static WordTimestamp fromJson(const QVariantMap &map);
    OrderedMap toJson() const;
    bool operator==(const WordTimestamp &other) const = default;
};

// Encodes a word list as the JSON list the cache file and the backend use.
QByteArray encodeWordTimestamps(const QList<WordTimestamp> &words);

struct MeditationSession {
    QString docId;
    QString title;
    std::optional<QString> script;
    std::optional<QString> goal;
    double durationSeconds = 0;
    QStringList chakrasTargeted;
    std::optional<QStringList> chakraColors;
    std::optional<QString> audioPath;
    QList<WordTimestamp> wordTimestamps;
    std::optional<QDateTime> createdAt;
    QString voice;
    double speed = 0;

    struct Changes {
        std::optional<QString> audioPath;
        std::optional<double> durationSeconds;
        std::optional<QList<WordTimestamp>> wordTimestamps;
    };
    MeditationSession copyWith(const Changes &changes) const;

    // The word being spoken at a playback position: the word the position falls in;
    // in a gap the word before it (0 before the first word); past every word's start
    // the last word. None without word timings.
    std::optional<int> getCurrentWordIndex(qint64 positionMs) const;

    OrderedMap toJson() const;
    bool operator==(const MeditationSession &other) const = default;
};

struct MeditationHistoryItem {
    QString docId;
    QString title;
    std::optional<QString> goal;
    QStringList chakrasTargeted;
    QStringList chakraColors;
    std::optional<QDateTime> createdAt;
    std::optional<double> durationSeconds;
    QString voice = QStringLiteral("nathaniel");
    double speed = 0.8;

    static MeditationHistoryItem fromJson(const QVariantMap &map);
    OrderedMap toJson() const;
};

struct VoiceOption {
    QString id;
    QString name;
    QString description;
    bool recommended = false;

    static VoiceOption fromJson(const QVariantMap &map);
    OrderedMap toJson() const;
    bool operator==(const VoiceOption &other) const = default;

    // The five voices offered when the backend gives none.
    static QList<VoiceOption> defaults();
};

struct TTSStatus {
    bool ready = false;
    int maxConcurrent = 5;
    int currentQueueSize = 0;
    int totalGenerations = 0;
    double totalAudioSeconds = 0;
    int availableVoices = 0;

    // Throws std::invalid_argument when a key holds a value of another kind.
    static TTSStatus fromJson(const QVariantMap &map);
};

// Failures of the header readers (malformed percent-encoding).
class MeditationFormatError : public std::runtime_error {
public:
    explicit MeditationFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

namespace meditation {

// Whether id may name a cache file and a path segment: 1 to 128 of A-Z a-z 0-9 _ -.
// Ids come from response headers and history answers, so anything else is refused.
bool isSafeId(const QString &id);

// Decodes a URI component strictly: every "%" must start two hex digits and the bytes
// must be UTF-8; throws MeditationFormatError otherwise.
QString decodeUriComponent(const QByteArray &encoded);

// "x-meditation-duration": a real; unparsable gives 0; on generation a value not
// above 0 gives 0 too (replay keeps a negative value).
double readDuration(const QByteArray &value, bool clampToPositive);

// "x-meditation-chakras": split at every ",", parts untrimmed; empty gives none.
QStringList readChakras(const QByteArray &value);

// Word timings given as JSON text. "", "[]" and "null" give none; text that is not a
// list of objects gives none too. Never fails.
QList<WordTimestamp> parseTimestamps(const QString &text, const std::function<void(const QString &)> &log = {});

// Lenient ISO 8601 text to a time; none when absent or unparsable.
std::optional<QDateTime> parseIsoTime(const QVariant &value);

} // namespace meditation

} // namespace qm
