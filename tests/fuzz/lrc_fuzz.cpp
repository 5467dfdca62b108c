// Fuzz target: lyrics as a track or a tag carries them, timed (LRC) or plain. Any
// text must read without undefined behaviour, and the timed words come out in order of
// their times.

#include "services/music/library/lyrics.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qm::LyricsData timed = qm::LyricsParser::parseLrc(text);
    for (qsizetype i = 1; i < timed.allWords.size(); ++i)
        if (timed.allWords[i - 1].timestampMs > timed.allWords[i].timestampMs)
            std::abort();
    qm::LyricsParser::parseAny(text);
    qm::LyricsParser::parsePlainText(text);
    return 0;
}
