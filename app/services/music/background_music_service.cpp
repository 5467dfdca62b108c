#include "services/music/background_music_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QRandomGenerator>

namespace qm {

namespace {

void note(const QString &message) { log::print(QStringLiteral("\U0001F3B5 BMS: ") + message); }

} // namespace

QString repeatModeName(RepeatMode mode) {
    switch (mode) {
    case RepeatMode::none:
        return QStringLiteral("none");
    case RepeatMode::single:
        return QStringLiteral("single");
    case RepeatMode::all:
        break;
    }
    return QStringLiteral("all");
}

BackgroundMusicService &BackgroundMusicService::instance() {
    return StaticService<BackgroundMusicService>::instance([] { return new BackgroundMusicService(); });
}

BackgroundMusicService::BackgroundMusicService() = default;
BackgroundMusicService::~BackgroundMusicService() = default;

AudioEngine &BackgroundMusicService::engine() {
    if (!m_engine) {
        m_engine = std::make_unique<AudioEngine>();
        connect(m_engine.get(), &AudioEngine::stateChanged, this, [this] { onEngineState(); });
        connect(m_engine.get(), &AudioEngine::durationChanged, this, [this] { Q_EMIT changed(); });
    }
    return *m_engine;
}

QCoro::Task<void> BackgroundMusicService::onInit() {
    if (m_initialised) {
        log::debug(QStringLiteral("[music]"), QStringLiteral("player already initialised"));
        co_return;
    }
    m_initialised = true;
}

qint64 BackgroundMusicService::positionMs() const { return m_engine ? m_engine->positionMs() : 0; }

std::optional<qint64> BackgroundMusicService::durationMs() const {
    return m_engine ? m_engine->durationMs() : std::nullopt;
}

ProcessingState BackgroundMusicService::processingState() const {
    return m_engine ? m_engine->state() : ProcessingState::idle;
}

void BackgroundMusicService::onEngineState() {
    const bool enginePlaying = m_engine->playing();
    const ProcessingState state = m_engine->state();
    if (enginePlaying) {
        m_confirmed = true;
        m_playing = true;
    } else if (state == ProcessingState::completed) {
        m_playing = false;
        m_confirmed = false;
    } else if (state == ProcessingState::ready && m_confirmed) {
        m_playing = false;
    }
    Q_EMIT changed();
    if (state == ProcessingState::completed)
        onCompleted();
}

void BackgroundMusicService::onCompleted() {
    if (m_completionMark == static_cast<qint64>(m_listen))
        return;
    m_completionMark = static_cast<qint64>(m_listen);
    switch (m_repeat) {
    case RepeatMode::all:
        spawn(playNext(true));
        break;
    case RepeatMode::single:
        m_confirmed = false;
        m_playing = true;
        ++m_listen;
        seek(0);
        play();
        break;
    case RepeatMode::none:
        if (m_index < m_playlist.size() - 1)
            spawn(playNext(true));
        else
            pause();
        break;
    }
}

void BackgroundMusicService::silence() {
    if (m_engine && m_engine->playing()) {
        m_confirmed = false;
        m_engine->pause();
    }
}

int BackgroundMusicService::randomOtherIndex() const {
    if (m_playlist.size() < 2)
        return 0;
    int pick = static_cast<int>(QRandomGenerator::global()->bounded(m_playlist.size() - 1));
    return pick >= m_index ? pick + 1 : pick;
}

QCoro::Task<void> BackgroundMusicService::loadTrack(MusicTrack track, bool autoplay, quint64 operation) {
    bool loaded = false;
    QString error;
    for (int attempt = 1; attempt <= 2 && !loaded; ++attempt) {
        if (m_operation != operation)
            co_return; // a newer command took over
        try {
            auto opening = engine().open(track.url, autoplay);
            co_await std::move(opening);
            loaded = true;
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
            note(QStringLiteral("\u26A0\uFE0F Load attempt ") + QString::number(attempt) + QStringLiteral(" failed: ") +
                 error);
        }
        if (!loaded && attempt == 1) {
            auto waiting = delay(200);
            co_await std::move(waiting);
        }
    }
    if (m_operation != operation)
        co_return;
    if (loaded) {
        m_failures = 0;
        m_userInitiated = false;
        m_current = track;
        note(QStringLiteral("Track loaded successfully: ") + track.name);
    } else {
        note(QStringLiteral("Error loading track: ") + error);
        ++m_failures;
        if (m_failures < kFailureLimit) {
            if (m_playlist.size() > 1 && !m_userInitiated)
                spawn(playNext(true));
        } else {
            m_failures = 0;
        }
        m_userInitiated = false;
    }
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> BackgroundMusicService::playTrack(MusicTrack track) {
    note(QStringLiteral("Playing track: ") + track.name);
    m_failures = 0;
    m_confirmed = false;
    m_playing = true;
    const quint64 operation = ++m_operation;
    m_userInitiated = true;
    ++m_listen;
    m_current = track;
    m_loading = true;
    int index = -1;
    for (int i = 0; i < m_playlist.size(); ++i) {
        if (m_playlist.at(i).path == track.path) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        m_playlist.append(track);
        index = static_cast<int>(m_playlist.size()) - 1;
    }
    m_index = index;
    Q_EMIT changed();
    silence();
    auto loading = loadTrack(track, true, operation);
    co_await std::move(loading);
}

QCoro::Task<void> BackgroundMusicService::setPlaylist(QList<MusicTrack> tracks, int startIndex) {
    note(QStringLiteral("Setting playlist with ") + QString::number(tracks.size()) +
         QStringLiteral(" tracks, starting at index ") + QString::number(startIndex) +
         QStringLiteral(" (autoPlay=true)"));
    m_playlist = tracks;
    m_index = tracks.isEmpty() ? 0 : std::clamp(startIndex, 0, static_cast<int>(tracks.size()) - 1);
    if (tracks.isEmpty()) {
        Q_EMIT changed();
        co_return;
    }
    const quint64 operation = ++m_operation;
    m_userInitiated = true;
    ++m_listen;
    m_failures = 0;
    m_confirmed = false;
    m_playing = true;
    m_current = m_playlist.at(m_index);
    m_loading = true;
    Q_EMIT changed();
    auto loading = loadTrack(m_playlist.at(m_index), true, operation);
    co_await std::move(loading);
}

QCoro::Task<void> BackgroundMusicService::playNext(bool autoAdvance) {
    if (m_playlist.isEmpty())
        co_return;
    if (!autoAdvance) {
        m_failures = 0;
        m_userInitiated = true;
    }
    const bool debounce = m_loading && !autoAdvance;
    const quint64 operation = ++m_operation;
    ++m_listen;
    m_index = m_shuffle && !autoAdvance ? randomOtherIndex() : (m_index + 1) % static_cast<int>(m_playlist.size());
    m_current = m_playlist.at(m_index);
    m_loading = true;
    const bool autoplay = autoAdvance || m_playing;
    Q_EMIT changed();
    silence();
    if (debounce) {
        auto waiting = delay(kDebounceMs);
        co_await std::move(waiting);
        if (m_operation != operation)
            co_return;
    }
    auto loading = loadTrack(m_playlist.at(m_index), autoplay, operation);
    co_await std::move(loading);
}

QCoro::Task<void> BackgroundMusicService::playPrevious() {
    if (m_playlist.isEmpty())
        co_return;
    m_failures = 0;
    m_userInitiated = true;
    const bool wasLoading = m_loading;
    if (!wasLoading && m_current && positionMs() > 3'000) {
        seek(0);
        co_return;
    }
    const quint64 operation = ++m_operation;
    ++m_listen;
    const int count = static_cast<int>(m_playlist.size());
    m_index = m_shuffle ? randomOtherIndex() : (m_index + count - 1) % count;
    m_current = m_playlist.at(m_index);
    m_loading = true;
    const bool autoplay = m_playing;
    Q_EMIT changed();
    silence();
    if (wasLoading) {
        auto waiting = delay(kDebounceMs);
        co_await std::move(waiting);
        if (m_operation != operation)
            co_return;
    }
    auto loading = loadTrack(m_playlist.at(m_index), autoplay, operation);
    co_await std::move(loading);
}

void BackgroundMusicService::play() {
    m_completionMark = -1;
    engine().play();
}

void BackgroundMusicService::pause() {
    if (m_engine)
        m_engine->pause();
}

void BackgroundMusicService::seek(qint64 positionMs) {
    m_completionMark = -1;
    engine().seek(positionMs);
}

QCoro::Task<void> BackgroundMusicService::togglePlayPause() {
    m_failures = 0;
    if (m_playing) {
        m_playing = false;
        pause();
        Q_EMIT changed();
        co_return;
    }
    if (!m_current) {
        if (m_playlist.isEmpty())
            co_return;
        m_playing = true;
        auto playing = playTrack(m_playlist.at(std::clamp(m_index, 0, static_cast<int>(m_playlist.size()) - 1)));
        co_await std::move(playing);
        co_return;
    }
    m_playing = true;
    if (processingState() == ProcessingState::idle) {
        auto playing = playTrack(*m_current);
        co_await std::move(playing);
        co_return;
    }
    play();
    Q_EMIT changed();
}

QCoro::Task<void> BackgroundMusicService::setPlaying(bool playing) {
    if (!playing) {
        if (!m_playing && !(m_engine && m_engine->playing()))
            co_return;
        m_playing = false;
        pause();
        Q_EMIT changed();
        co_return;
    }
    m_failures = 0;
    if (processingState() == ProcessingState::idle) {
        std::optional<MusicTrack> track = m_current;
        if (!track && !m_playlist.isEmpty())
            track = m_playlist.at(std::clamp(m_index, 0, static_cast<int>(m_playlist.size()) - 1));
        if (track) {
            m_playing = true;
            auto starting = playTrack(*track);
            co_await std::move(starting);
        }
        co_return;
    }
    // The engine's report of a pause may still be on its way: what the person saw last
    // decides as well.
    if (!m_playing || !(m_engine && m_engine->playing())) {
        m_playing = true;
        play();
        Q_EMIT changed();
    }
}

void BackgroundMusicService::toggleShuffle() {
    m_shuffle = !m_shuffle;
    note(QStringLiteral("Shuffle ") + (m_shuffle ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    Q_EMIT changed();
}

void BackgroundMusicService::toggleRepeatMode() {
    m_repeat = m_repeat == RepeatMode::none     ? RepeatMode::single
               : m_repeat == RepeatMode::single ? RepeatMode::all
                                                : RepeatMode::none;
    note(QStringLiteral("Repeat mode changed to: RepeatMode.") + repeatModeName(m_repeat));
    Q_EMIT changed();
}

QCoro::Task<void> BackgroundMusicService::loadThenSeek(MusicTrack track, qint64 positionMs,
                                                       std::function<QCoro::Task<void>()> load) {
    if (positionMs <= 0) {
        auto loading = load();
        co_await std::move(loading);
        co_return;
    }
    // Ready after a state other than ready marks the load as done.
    Completer<void> ready;
    auto sawOther = std::make_shared<bool>(false);
    engine();
    const QMetaObject::Connection watch =
        connect(m_engine.get(), &AudioEngine::stateChanged, this, [this, ready, sawOther]() mutable {
            if (m_engine->state() != ProcessingState::ready)
                *sawOther = true;
            else if (*sawOther)
                ready.complete();
        });
    try {
        auto loading = load();
        co_await std::move(loading);
        const Clock::TimerId timer = Clock::instance().schedule(kReadyWaitMs, [ready]() mutable { ready.complete(); });
        co_await ready;
        Clock::instance().cancel(timer);
        if (m_current && m_current->path == track.path && processingState() == ProcessingState::ready)
            seek(positionMs);
    } catch (const std::exception &) {
        // A failed load ends the wait quietly, without seeking.
    }
    disconnect(watch);
}

void BackgroundMusicService::stopAndClear() {
    if (m_engine)
        m_engine->stop();
    m_current.reset();
    m_playlist.clear();
    m_playing = false;
    m_index = 0;
    Q_EMIT changed();
}

void BackgroundMusicService::reset() {
    ++m_operation;
    m_engine.reset();
    m_current.reset();
    m_playlist.clear();
    m_index = 0;
    m_playing = false;
    m_loading = false;
    m_repeat = RepeatMode::none;
    m_shuffle = false;
    m_failures = 0;
    m_completionMark = -1;
    Q_EMIT changed();
}

} // namespace qm
