#pragma once
// One timed line of a song's lyrics.

#include <QHash>
#include <QString>

namespace qm {

struct LyricsLine {
    qint64 timestampMs = 0; // from the start of the song
    QString text;

    // "[m:ss.cc]": whole minutes (not padded), seconds within the minute and
    // hundredths of a second (rounded down), each two digits. 65.2 s gives [1:05.20].
    QString formattedTimestamp() const;
    // The formatted timestamp, a space and the text.
    QString toString() const;

    bool operator==(const LyricsLine &other) const = default;
};

inline size_t qHash(const LyricsLine &line, size_t seed = 0) { return qHashMulti(seed, line.timestampMs, line.text); }

} // namespace qm
