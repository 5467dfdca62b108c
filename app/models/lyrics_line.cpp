#include "models/lyrics_line.h"

#include <QStringList>

namespace qm {

QString LyricsWord::toString() const {
    return QLatin1Char('[') + QString::number(timestampMs) + QLatin1Char(']') + text;
}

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

QString LyricsData::plainText() const {
    QStringList texts;
    for (const LyricsLine &line : lines)
        texts << line.text;
    return texts.join(QLatin1Char('\n'));
}

QString LyricsData::lrcText() const {
    QStringList texts;
    for (const LyricsLine &line : lines)
        texts << line.toString();
    return texts.join(QLatin1Char('\n'));
}

QString LyricsData::toString() const {
    const auto orNull = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("null")); };
    return QStringLiteral("LyricsData(lines: ") + QString::number(lines.size()) + QStringLiteral(", words: ") +
           QString::number(allWords.size()) + QStringLiteral(", title: ") + orNull(title) +
           QStringLiteral(", artist: ") + orNull(artist) + QLatin1Char(')');
}

} // namespace qm
