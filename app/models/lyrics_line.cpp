#include "models/lyrics_line.h"

namespace qm {

QString LyricsLine::formattedTimestamp() const {
    const qint64 ms = timestampMs < 0 ? 0 : timestampMs;
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms / 1000) % 60;
    const qint64 hundredths = (ms % 1000) / 10;
    return QStringLiteral("[%1:%2.%3]")
        .arg(minutes)
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(hundredths, 2, 10, QLatin1Char('0'));
}

QString LyricsLine::toString() const { return formattedTimestamp() + QLatin1Char(' ') + text; }

} // namespace qm
