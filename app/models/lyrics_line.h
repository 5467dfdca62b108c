#pragma once
// The lyrics of one song: timed words, the lines they make, and the song's title,
// artist and album when the lyrics name them.

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace qm {

// One timed piece of lyrics.
struct LyricsWord {
    qint64 timestampMs = 0; // from the start of the song
    QString text;

    // "[" whole milliseconds "]" and the text: [12500]Hello.
    QString toString() const;
    bool operator==(const LyricsWord &other) const = default;
};

inline size_t qHash(const LyricsWord &word, size_t seed = 0) { return qHashMulti(seed, word.timestampMs, word.text); }

// One timed line of a song's lyrics.
struct LyricsLine {
    qint64 timestampMs = 0; // from the start of the song
    QString text;
    QList<LyricsWord> words; // empty for plain lyrics

    // "[m:ss.cc]": whole minutes (not padded), seconds within the minute and
    // hundredths of a second (rounded down), each two digits. 65.2 s gives [1:05.20].
    QString formattedTimestamp() const;
    // The formatted timestamp, a space and the text.
    QString toString() const;

    // Lines are equal when their times and texts are; the words take no part.
    bool operator==(const LyricsLine &other) const { return timestampMs == other.timestampMs && text == other.text; }
};

inline size_t qHash(const LyricsLine &line, size_t seed = 0) { return qHashMulti(seed, line.timestampMs, line.text); }

struct LyricsData {
    QList<LyricsLine> lines;
    QList<LyricsWord> allWords; // empty for plain lyrics
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;

    bool hasLyrics() const { return !lines.isEmpty() || !allWords.isEmpty(); }
    // The lines' texts, one a line.
    QString plainText() const;
    // The lines in LRC form, one a line.
    QString lrcText() const;
    QString toString() const;
    bool operator==(const LyricsData &other) const = default;
};

} // namespace qm
