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
    load(np.currentTrack());
}

NowPlayingLyrics::~NowPlayingLyrics() { *m_alive = false; }

void NowPlayingLyrics::setView(SynchronizedLyricsState *view) {
    if (view == m_view)
        return;
    m_view = view;
    show();
    Q_EMIT viewChanged();
}

void NowPlayingLyrics::show() {
    if (!m_view)
        return;
    m_view->setLyrics(m_lyrics.value_or(LyricsData()));
    m_view->setPosition(qint64(NowPlayingController::to().positionMs()));
}

void NowPlayingLyrics::load(std::optional<MusicTrack> track) {
    if (!track) {
        m_lyrics.reset();
        m_loading = false;
        m_key.reset();
        Q_EMIT changed();
        show();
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
    try {
        if (!track.lyricsLrc.value_or(QString()).isEmpty()) {
            result = LyricsParser::parseLrc(*track.lyricsLrc);
        } else if (!track.lyricsPlain.value_or(QString()).isEmpty()) {
            result = LyricsParser::parsePlainText(*track.lyricsPlain);
        } else if (extractor()) {
            result = co_await extractor()(track.url);
        } else {
            result = co_await LyricsExtractor::extractLyrics(track.url);
        }
    } catch (...) {
        result = LyricsData();
    }
    if (!*alive || !m_key || *m_key != track.url)
        co_return;
    m_lyrics = result.hasLyrics() ? std::optional<LyricsData>(result) : std::nullopt;
    m_loading = false;
    Q_EMIT changed();
    show();
}

} // namespace qm
