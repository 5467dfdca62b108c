#pragma once
// Lyrics: the parser of timed (LRC) and plain lyrics text, and the extractor that finds
// the lyrics inside a track's audio file (its ID3v2 tag), parses them and keeps them in
// memory and on disk (music_lyrics in the product folder, one file per storage key;
// a file marks a track without lyrics too, so its audio is not fetched again).

#include "models/lyrics_line.h"

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class LyricsParser {
public:
    // Timed lyrics when the text holds a time tag such as [01:02.50], else plain.
    static LyricsData parseAny(const QString &text);
    static LyricsData parseLrc(const QString &text);
    // One line a line of text, 3 s apart, without words.
    static LyricsData parsePlainText(const QString &text);
    // Consecutive groups of 8 words, one line each.
    static QList<LyricsLine> groupWordsIntoLines(const QList<LyricsWord> &words);
    // Drops a piece with brackets or parentheses (a note such as (chorus)); removes
    // commas, full stops, semicolons and double quotes of any kind.
    static QString cleanWordText(const QString &text);
};

class LyricsExtractor {
public:
    static constexpr qint64 kDownloadTimeoutMs = 30'000;

    // The lyrics of the audio at the address or storage path; empty when it has none or
    // on any failure (a failed download is not remembered, so a later call tries again).
    static QCoro::Task<LyricsData> extractLyrics(QString address);
    // Forgets the memory copies; the files stay.
    static void clearCache();
    static QCoro::Task<LyricsData> extractLyricsFromBytes(QByteArray bytes);
    static QString lyricsFileNameForKey(const QString &key);
    static QString lyricsCacheDir();

private:
    static inline QHash<QString, LyricsData> s_cache;
};

} // namespace qm
