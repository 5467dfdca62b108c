#include "services/music/player/background_music_service.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/retry.h"
#include "foundation/services.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/library/music_history.h"
#include "services/music/music_service.h"
#include "services/publishing/music/music_engagement_service.h"

#include <QRandomGenerator>

namespace qm {

namespace {

void note(const QString &message) { log::print(QStringLiteral("\U0001F3B5 BMS: ") + message); }

BackgroundMusicService::EngineFactory &engineFactory() {
    static BackgroundMusicService::EngineFactory factory;
    return factory;
}

MusicTrack withAddress(const MusicTrack &track, const QString &address) { return track.copyWith({.url = address}); }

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

void BackgroundMusicService::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

PlayerEngine &BackgroundMusicService::engine() {
    if (!m_engine) {
        m_engine = engineFactory() ? engineFactory()() : createAudioEngine();
        bindEngine();
        if (m_volume != 1.0)
            m_engine->setVolume(m_volume);
    }
    return *m_engine;
}

void BackgroundMusicService::bindEngine() {
    connect(m_engine.get(), &PlayerEngine::positionChanged, this, [this](qint64 ms) { onPosition(ms); });
    connect(m_engine.get(), &PlayerEngine::durationChanged, this, [this] {
        m_durationMs = m_engine->durationMs();
        Q_EMIT changed();
    });
    connect(m_engine.get(), &PlayerEngine::stateChanged, this, [this] { onEngineState(); });
    connect(m_engine.get(), &PlayerEngine::failed, this, [this](const QString &reason) { onEngineFailed(reason); });
}

ProcessingState BackgroundMusicService::processingState() const {
    return m_engine ? m_engine->state() : ProcessingState::idle;
}

std::optional<QString> BackgroundMusicService::cachedAddress(const QString &url) const {
    const auto it = m_addressCache.constFind(url);
    return it == m_addressCache.cend() ? std::nullopt : std::optional<QString>(*it);
}

void BackgroundMusicService::setPlaylistTracks(QList<MusicTrack> tracks) {
    m_playlist = std::move(tracks);
    m_playlistDirty = true;
    Q_EMIT changed();
}

void BackgroundMusicService::refreshCurrentTrack(const MusicTrack &track) {
    if (!m_current || !track.musicId || track.musicId->trimmed().isEmpty() ||
        m_current->musicId.value_or(QString()).trimmed() != track.musicId->trimmed())
        return;
    setCurrent(track);
    Q_EMIT changed();
}

void BackgroundMusicService::setCurrent(std::optional<MusicTrack> track) {
    m_current = std::move(track);
    followAvatar();
}

// The playing track shows its avatar's new name as soon as the avatar is renamed.
void BackgroundMusicService::followAvatar() {
    if (!m_initialised && !m_initRun.running())
        return;
    const std::optional<QString> avatar = m_current ? m_current->avatarId : std::nullopt;
    if (avatar == m_followedAvatar)
        return;
    m_followedAvatar = avatar;
    m_avatarWatch.cancel();
    if (!avatar || !LiveAvatarNames::isUsableId(*avatar))
        return;
    StreamSource<QString> source = [avatar](StreamHandlers<QString> handlers) {
        handlers.onValue(*avatar);
        return StreamSubscription();
    };
    m_avatarWatch = LiveAvatarNames::watch<QString>(source, [](const QString &id) { return QStringList{id}; })(
        StreamHandlers<QString>{[this](const QString &) {
                                    if (!m_current)
                                        return;
                                    const QString signature =
                                        m_current->avatarId.value_or(QString()) + QLatin1Char('|') +
                                        m_current->artist().value_or(QString()) + QLatin1Char('|') +
                                        m_current->avatarName().value_or(QString());
                                    if (signature == m_artistSignature)
                                        return;
                                    m_artistSignature = signature;
                                    Q_EMIT changed();
                                },
                                {},
                                {}});
}

QCoro::Task<void> BackgroundMusicService::onInit() {
    if (m_initialised) {
        note(QStringLiteral("BackgroundMusicService already initialized, skipping"));
        co_return;
    }
    auto starting = m_initRun.join([this] { return runInit(); });
    co_await std::move(starting);
}

QCoro::Task<void> BackgroundMusicService::runInit() {
    followAvatar();
    note(QStringLiteral("Initializing BackgroundMusicService"));
    note(QStringLiteral("Audio session setup skipped on desktop"));
    // The engine (libmpv and the media libraries under it) is made when something
    // first plays, not here.
    restoreState();
    m_initialised = true;
    note(QStringLiteral("BackgroundMusicService initialized"));
    co_return;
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
    if (state != m_lastState) {
        m_lastState = state;
        if (state == ProcessingState::buffering)
            note(QStringLiteral("\u23F3 Buffering... Position: ") + QString::number(m_positionMs));
        Q_EMIT processingStateChanged(state);
        if (state == ProcessingState::completed)
            onCompleted();
    }
}

void BackgroundMusicService::onPosition(qint64 positionMs) {
    const qint64 now = Clock::instance().elapsedMs();
    if (std::abs(positionMs - m_positionMs) <= 600 && now - m_lastPositionAt < 200)
        return;
    m_lastPositionAt = now;
    m_positionMs = positionMs;
    Q_EMIT changed();
    checkQualifiedPlay();
}

void BackgroundMusicService::checkQualifiedPlay() {
    if (m_countedListen == static_cast<qint64>(m_listen) || !m_playing || !m_current)
        return;
    qint64 threshold = kQualifiedCapMs;
    if (m_durationMs && *m_durationMs > 0 && *m_durationMs < 2 * kQualifiedCapMs)
        threshold = *m_durationMs / 2;
    if (m_positionMs < threshold)
        return;
    m_countedListen = static_cast<qint64>(m_listen);
    recordPlay(*m_current);
}

void BackgroundMusicService::recordPlay(const MusicTrack &track) {
    if (const std::optional<QString> publicId = MusicEngagementService::publicPlayIdOf(track))
        spawn([](QString id) -> QCoro::Task<void> {
            auto viewing = MusicEngagementService::trackView(id);
            co_await std::move(viewing);
        }(*publicId));
    const QString musicId = track.musicId.value_or(QString());
    if (musicId.isEmpty())
        return;
    std::optional<QString> documentId = track.documentId;
    if (!documentId || documentId->isEmpty())
        documentId = MusicService::cachedDocumentIdFor(musicId);
    if (documentId && !documentId->isEmpty())
        spawn(MusicService::trackPlay(*documentId, musicId));
    spawn([](MusicTrack played) -> QCoro::Task<void> {
        try {
            auto recording = MusicHistory::instance().record(played);
            co_await std::move(recording);
        } catch (const std::exception &) {
            // The history is a courtesy; the play itself stands.
        }
    }(track));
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
        engine().seek(0);
        engine().play();
        Q_EMIT changed();
        break;
    case RepeatMode::none:
        if (m_index < m_playlist.size() - 1)
            spawn(playNext(true));
        else
            pause();
        break;
    }
}

// The engine gave up on the source it had open. While a load is under way the source is
// being replaced, and that load's own result counts instead.
void BackgroundMusicService::onEngineFailed(const QString &reason) {
    if (m_loading) {
        note(QStringLiteral("Playback error of a replaced source ignored: ") + reason);
        return;
    }
    note(QStringLiteral("\u274C Playback failed: ") + reason);
    stopForFailure(reason);
}

// Nothing plays any more: the player shows it stopped and says why, once.
void BackgroundMusicService::stopForFailure(const QString &reason) {
    m_playing = false;
    m_confirmed = false;
    Q_EMIT changed();
    QString title;
    if (m_current)
        title = m_current->title.value_or(QString()).trimmed().isEmpty() ? m_current->name : *m_current->title;
    QColor red(0xE5, 0x39, 0x35);
    red.setAlphaF(0.8f);
    screens::showSnackbar((title.isEmpty() ? QStringLiteral("Couldn't play this track: ")
                                           : QStringLiteral("Couldn't play ") + title + QStringLiteral(": ")) +
                              reason,
                          QStringLiteral("Error"), red);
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
    const int pick = static_cast<int>(QRandomGenerator::global()->bounded(static_cast<int>(m_playlist.size()) - 1));
    return pick >= m_index ? pick + 1 : pick;
}

int BackgroundMusicService::clampedIndex() const {
    return std::clamp(m_index, 0, std::max(0, static_cast<int>(m_playlist.size()) - 1));
}

void BackgroundMusicService::applyFailurePolicy(const QString &error) {
    note(QStringLiteral("Error loading track: ") + error);
    ++m_failures;
    note(QStringLiteral("\u26A0\uFE0F Consecutive failures: ") + QString::number(m_failures) + QStringLiteral(" / ") +
         QString::number(kFailureLimit));
    bool movingOn = false;
    if (m_failures < kFailureLimit) {
        if (m_playlist.size() > 1 && !m_userInitiated) {
            note(QStringLiteral("Auto-skipping to next track..."));
            movingOn = true;
        } else {
            note(QStringLiteral("\u26A0\uFE0F Skipping auto-skip: user-initiated=") +
                 (m_userInitiated ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", playlist=") +
                 QString::number(m_playlist.size()));
        }
    } else {
        note(QStringLiteral("\U0001F6D1 CIRCUIT BREAKER: Too many consecutive failures (") +
             QString::number(m_failures) + QStringLiteral("). Stopping auto-skip."));
        note(QStringLiteral("   Likely network issue - user should retry manually"));
        m_failures = 0;
    }
    m_userInitiated = false;
    if (movingOn)
        spawn(playNext(true));
    else
        stopForFailure(error);
}

QCoro::Task<void> BackgroundMusicService::loadTrackFast(MusicTrack track, bool autoplay, quint64 operation) {
    note(QStringLiteral("Loading track (fast): ") + track.name + QStringLiteral(" [op#") + QString::number(operation) +
         QLatin1Char(']'));
    bool loaded = false;
    QString error;
    // Two tries, the second kRetryDelayMs after the first failed.
    struct LoadFailed {};
    static const RetryPolicy kLoadRetry{
        .attempts = 2, .baseDelayMs = kRetryDelayMs, .factor = 1, .maxDelayMs = kRetryDelayMs};
    const std::function<QCoro::Task<void>(int)> attempt = [&](int n) -> QCoro::Task<void> {
        const int attempt = n + 1;
        if (m_operation != operation) {
            note(QStringLiteral("\u23ED\uFE0F Load operation #") + QString::number(operation) +
                 QStringLiteral(" cancelled - newer operation started"));
            error = QStringLiteral("Load cancelled - newer operation started");
            co_return;
        }
        try {
            auto resolving = MusicService::ensurePlayableUrl(track.url);
            const QString address = co_await std::move(resolving);
            if (m_operation != operation) {
                note(QStringLiteral("\u23ED\uFE0F Load operation #") + QString::number(operation) +
                     QStringLiteral(" cancelled after URL resolve"));
                throw std::runtime_error("Load cancelled - newer operation started");
            }
            m_addressCache.insert(track.url, address);
            note(QStringLiteral("\U0001F517 URL resolved: ") + track.name);
            auto opening = engine().open(address, autoplay);
            co_await std::move(opening);
            if (m_operation != operation) {
                note(QStringLiteral("\u23ED\uFE0F Load operation #") + QString::number(operation) +
                     QStringLiteral(" cancelled after setUrl"));
                throw std::runtime_error("Load cancelled - newer operation started");
            }
            setCurrent(withAddress(track, address));
            note(QStringLiteral("\u2705 Track loaded successfully on attempt ") + QString::number(attempt));
            loaded = true;
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
            note(QStringLiteral("\u26A0\uFE0F Load attempt ") + QString::number(attempt) + QStringLiteral(" failed: ") +
                 error);
        }
        if (!loaded && attempt == 2)
            note(QStringLiteral("\u274C Failed after 2 attempts"));
        if (!loaded && attempt == 1)
            note(QStringLiteral("Retrying in ") + QString::number(kRetryDelayMs) + QStringLiteral("ms..."));
        if (!loaded)
            throw LoadFailed{};
    };
    const RetryPredicate onlyFailedLoads = [](std::exception_ptr failure, int) {
        try {
            std::rethrow_exception(failure);
        } catch (const LoadFailed &) {
            return true;
        } catch (...) {
            return false;
        }
    };
    try {
        co_await retryWithBackoff<void>(kLoadRetry, attempt, onlyFailedLoads);
    } catch (const LoadFailed &) {
    }
    if (m_operation != operation) {
        if (loaded)
            note(QStringLiteral("\u23ED\uFE0F Load operation #") + QString::number(operation) +
                 QStringLiteral(" superseded by #") + QString::number(m_operation) +
                 QStringLiteral(" - ignoring result"));
        else
            note(QStringLiteral("\u23ED\uFE0F Stale load operation #") + QString::number(operation) +
                 QStringLiteral(" failed (superseded) - ignoring error: ") + error);
        co_return;
    }
    if (loaded) {
        m_failures = 0;
        m_userInitiated = false;
        spawn(prefetchLyrics(m_current ? m_current->url : QString()));
        note(QStringLiteral("Track loaded successfully: ") + track.name);
    } else {
        applyFailurePolicy(error);
    }
    m_loading = false;
    Q_EMIT changed();
}

// A track whose playable address is known starts at once; when the engine cannot
// open it the address is forgotten and the ordinary load runs.
QCoro::Task<void> BackgroundMusicService::startCached(MusicTrack track, QString address, quint64 operation) {
    QString failure;
    try {
        auto opening = engine().open(address, true);
        co_await std::move(opening);
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (m_operation != operation)
        co_return;
    note(QStringLiteral("\u26A0\uFE0F Cached URL setUrl failed: ") + failure);
    m_addressCache.remove(track.url);
    m_loading = true;
    Q_EMIT changed();
    auto loading = loadTrackFast(track, true, operation);
    co_await std::move(loading);
}

QCoro::Task<void> BackgroundMusicService::playTrack(MusicTrack track) {
    note(QStringLiteral("Playing track: ") + track.name);
    m_failures = 0;
    m_confirmed = false;
    m_playing = true;
    const quint64 operation = ++m_operation;
    m_userInitiated = true;
    ++m_listen;
    note(QStringLiteral("\U0001F522 Load operation started: #") + QString::number(operation));
    setCurrent(track);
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
        m_playlistDirty = true;
        index = static_cast<int>(m_playlist.size()) - 1;
    }
    m_index = index;
    Q_EMIT changed();
    std::optional<QString> address = MusicService::getCachedPlayableUrl(track.url);
    if (!address)
        address = cachedAddress(track.url);
    if (!address) {
        note(QStringLiteral("\u23F3 URL not cached, resolving..."));
        silence();
        auto loading = loadTrackFast(track, true, operation);
        co_await std::move(loading);
        co_return;
    }
    note(QStringLiteral("\U0001F680 INSTANT PLAYBACK: URL found in cache"));
    m_addressCache.insert(track.url, *address);
    setCurrent(withAddress(track, *address));
    m_loading = false;
    Q_EMIT changed();
    spawn(startCached(track, *address, operation));
}

QCoro::Task<void> BackgroundMusicService::setPlaylist(QList<MusicTrack> tracks, int startIndex) {
    note(QStringLiteral("Setting playlist with ") + QString::number(tracks.size()) +
         QStringLiteral(" tracks, starting at index ") + QString::number(startIndex) +
         QStringLiteral(" (autoPlay=true)"));
    m_playlist = tracks;
    m_playlistDirty = true;
    m_index = tracks.isEmpty() ? 0 : std::clamp(startIndex, 0, static_cast<int>(tracks.size()) - 1);
    if (!tracks.isEmpty()) {
        const quint64 operation = ++m_operation;
        m_userInitiated = true;
        ++m_listen;
        m_failures = 0;
        m_confirmed = false;
        m_playing = true;
        setCurrent(m_playlist.at(m_index));
        m_loading = true;
        Q_EMIT changed();
        auto loading = loadTrackFast(m_playlist.at(m_index), true, operation);
        co_await std::move(loading);
    } else {
        Q_EMIT changed();
    }
    preResolvePlaylistUrls(m_index);
    scheduleSaveState();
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
    note(QStringLiteral("\U0001F522 playNext operation started: #") + QString::number(operation) +
         QStringLiteral(" (autoAdvance=") + (autoAdvance ? QStringLiteral("true") : QStringLiteral("false")) +
         QLatin1Char(')'));
    m_index = m_shuffle && !autoAdvance ? randomOtherIndex() : (m_index + 1) % static_cast<int>(m_playlist.size());
    setCurrent(m_playlist.at(m_index));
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
    auto loading = loadTrackFast(m_playlist.at(m_index), autoplay, operation);
    co_await std::move(loading);
    scheduleSaveState();
}

QCoro::Task<void> BackgroundMusicService::playPrevious() {
    if (m_playlist.isEmpty())
        co_return;
    m_failures = 0;
    m_userInitiated = true;
    const bool wasLoading = m_loading;
    if (!wasLoading && m_current && m_positionMs > kRestartAfterMs) {
        seek(0);
        co_return;
    }
    const quint64 operation = ++m_operation;
    ++m_listen;
    note(QStringLiteral("\U0001F522 playPrevious operation started: #") + QString::number(operation));
    const int count = static_cast<int>(m_playlist.size());
    m_index = m_shuffle ? randomOtherIndex() : (clampedIndex() + count - 1) % count;
    setCurrent(m_playlist.at(m_index));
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
    auto loading = loadTrackFast(m_playlist.at(m_index), autoplay, operation);
    co_await std::move(loading);
    scheduleSaveState();
}

void BackgroundMusicService::play() {
    note(QStringLiteral("Starting playback"));
    m_completionMark = -1;
    engine().play();
}

void BackgroundMusicService::pause() {
    note(QStringLiteral("Pausing playback"));
    if (m_engine)
        m_engine->pause();
}

void BackgroundMusicService::seek(qint64 positionMs) {
    m_completionMark = -1;
    engine().seek(positionMs);
}

void BackgroundMusicService::setVolume(double volume) {
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_engine)
        m_engine->setVolume(m_volume);
    Q_EMIT changed();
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
        auto playing = playTrack(m_playlist.at(clampedIndex()));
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
            track = m_playlist.at(clampedIndex());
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
    spawn(saveState());
    note(QStringLiteral("Shuffle ") + (m_shuffle ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    Q_EMIT changed();
}

void BackgroundMusicService::toggleRepeatMode() {
    m_repeat = m_repeat == RepeatMode::none     ? RepeatMode::single
               : m_repeat == RepeatMode::single ? RepeatMode::all
                                                : RepeatMode::none;
    spawn(saveState());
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
    const QMetaObject::Connection watch = connect(this, &BackgroundMusicService::processingStateChanged, this,
                                                  [ready, sawOther](ProcessingState state) mutable {
                                                      if (state != ProcessingState::ready)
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

QCoro::Task<void> BackgroundMusicService::stopAndClear() {
    note(QStringLiteral("Stopping playback and clearing state"));
    try {
        ++m_operation;
        if (m_engine)
            m_engine->stop();
        setCurrent(std::nullopt);
        m_playlist.clear();
        m_playlistDirty = true;
        m_positionMs = 0;
        m_durationMs = 0;
        m_playing = false;
        m_loading = false;
        m_index = 0;
        Q_EMIT changed();
        auto saving = saveState();
        co_await std::move(saving);
    } catch (const std::exception &error) {
        note(QStringLiteral("Error stopping playback: ") + QString::fromUtf8(error.what()));
    }
}

void BackgroundMusicService::onClose() {
    note(QStringLiteral("Disposing BackgroundMusicService"));
    m_avatarWatch.cancel();
    if (m_saveTimerActive)
        Clock::instance().cancel(m_saveTimer);
    m_saveTimerActive = false;
    m_engine.reset();
    m_addressCache.clear();
}

void BackgroundMusicService::reset() {
    ++m_operation;
    onClose();
    m_current.reset();
    m_playlist.clear();
    m_index = 0;
    m_playing = false;
    m_loading = false;
    m_positionMs = 0;
    m_durationMs.reset();
    m_repeat = RepeatMode::none;
    m_shuffle = false;
    m_volume = 1.0;
    m_failures = 0;
    m_completionMark = -1;
    m_countedListen = -1;
    m_userInitiated = false;
    m_confirmed = false;
    m_initialised = false;
    m_initRun.forget();
    m_playlistDirty = true;
    m_followedAvatar.reset();
    m_artistSignature.reset();
    m_lastState = ProcessingState::idle;
    m_lastPositionAt = 0;
    Q_EMIT changed();
}

} // namespace qm
