#include "desktop/player/now_playing_lyrics.h"

#include "desktop/player/now_playing_controller.h"
#include "foundation/async.h"
#include "services/music/library/lyrics.h"

namespace qm {

namespace {

NowPlayingLyrics::Extractor &extractor() {
    static NowPlayingLyrics::Extractor fn;
    return fn;
}

} // namespace

void NowPlayingLyrics::setExtractor(Extractor fn) { extractor() = std::move(fn); }

NowPlayingLyrics::NowPlayingLyrics(QObject *parent) : QObject(parent) {
    NowPlayingController::ensureRegistered();
    NowPlayingController &np = NowPlayingController::to();
    connect(&np, &NowPlayingController::trackChanged, this,
            [this] { load(NowPlayingController::to().currentTrack()); });
    connect(&np, &NowPlayingController::positionChanged, this, [this] { followPosition(); });
    load(np.currentTrack());
}

NowPlayingLyrics::~NowPlayingLyrics() { *m_alive = false; }

QVariantList NowPlayingLyrics::lines() const {
    QVariantList rows;
    if (!m_lyrics)
        return rows;
    for (const LyricsLine &line : m_lyrics->lines)
        rows << QVariantMap{{QStringLiteral("time"), double(line.timestampMs)}, {QStringLiteral("text"), line.text}};
    return rows;
}

void NowPlayingLyrics::load(std::optional<MusicTrack> track) {
    if (!track) {
        m_lyrics.reset();
        m_loading = false;
        m_key.reset();
        m_currentLine = -1;
        Q_EMIT changed();
        return;
    }
    if (m_key && *m_key == track->url)
        return;
    m_key = track->url;
    m_loading = true;
    Q_EMIT changed();
    spawn(loadFrom(*track));
}

QCoro::Task<void> NowPlayingLyrics::loadFrom(MusicTrack track) {
    const std::shared_ptr<bool> alive = m_alive;
    LyricsData result;
    bool timed = false;
    try {
        if (!track.lyricsLrc.value_or(QString()).isEmpty()) {
            result = LyricsParser::parseLrc(*track.lyricsLrc);
            timed = true;
        } else if (!track.lyricsPlain.value_or(QString()).isEmpty()) {
            result = LyricsParser::parsePlainText(*track.lyricsPlain);
        } else if (extractor()) {
            result = co_await extractor()(track.url);
            timed = true;
        } else {
            result = co_await LyricsExtractor::extractLyrics(track.url);
            timed = true;
        }
    } catch (...) {
        result = LyricsData();
    }
    if (!*alive || !m_key || *m_key != track.url)
        co_return;
    m_lyrics = result.hasLyrics() ? std::optional<LyricsData>(result) : std::nullopt;
    m_timed = timed;
    m_loading = false;
    m_currentLine = -1;
    Q_EMIT changed();
    followPosition();
}

void NowPlayingLyrics::followPosition() {
    if (!m_lyrics || !m_timed)
        return;
    const qint64 position = qint64(NowPlayingController::to().positionMs());
    int current = -1;
    for (int i = 0; i < m_lyrics->lines.size(); ++i) {
        if (m_lyrics->lines.at(i).timestampMs > position)
            break;
        current = i;
    }
    if (current != m_currentLine) {
        m_currentLine = current;
        Q_EMIT currentLineChanged();
    }
}

} // namespace qm
