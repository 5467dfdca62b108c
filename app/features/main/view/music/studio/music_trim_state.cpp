#include "features/main/view/music/studio/music_trim_state.h"

#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/music/player/player_engine.h"

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

double clampTo(double value, double low, double high) {
    if (high < low)
        return low;
    return std::clamp(value, low, high);
}

} // namespace

MusicTrimState::MusicTrimState(QObject *parent) : QObject(parent), m_factory([] { return createAudioEngine(); }) {}

MusicTrimState::~MusicTrimState() {
    *m_alive = false;
    release();
}

bool MusicTrimState::open(const QString &musicId) {
    auto controller = MusicLibraryController::getOrCreate();
    const QString id = musicId.trimmed();
    for (const QList<MusicTrack> *list : {&controller->avatarTracks(), &controller->tracks()}) {
        for (const MusicTrack &t : *list) {
            if (!id.isEmpty() && t.musicId && t.musicId->trimmed() == id) {
                openTrack(t);
                return true;
            }
        }
    }
    return false;
}

void MusicTrimState::openTrack(const MusicTrack &track) {
    release();
    m_track = track;
    m_open = true;
    ++m_generation;
    m_positionMs = 0;
    m_durationMs = 0;
    m_startRatio = 0.0;
    m_endRatio = 1.0;
    m_minTrimRatio = 0.0;
    m_playing = false;
    m_brief.clear();
    m_engine = m_factory();
    connect(m_engine.get(), &PlayerEngine::positionChanged, this, &MusicTrimState::onPosition);
    connect(m_engine.get(), &PlayerEngine::stateChanged, this, &MusicTrimState::onState);
    Q_EMIT openChanged();
    spawn(initAudio());
}

void MusicTrimState::close() {
    if (!m_open)
        return;
    release();
    m_open = false;
    ++m_generation;
    Q_EMIT openChanged();
    Q_EMIT changed();
}

void MusicTrimState::release() {
    if (!m_engine)
        return;
    disconnect(m_engine.get(), nullptr, this, nullptr);
    m_engine->stop();
    // The engine may still be finishing an open; it goes once that returns.
    m_engine.release()->deleteLater();
    m_playing = false;
}

QCoro::Task<void> MusicTrimState::initAudio() {
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = m_generation;
    PlayerEngine *engine = m_engine.get();
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();
    QString failure;
    std::optional<qint64> duration;
    try {
        auto opening = engine->open(m_track.url, false);
        co_await std::move(opening);
        if (!*alive || generation != m_generation)
            co_return;
        duration = engine->durationMs();
        if (!duration || *duration <= 0) {
            // The engine names the duration with its first events after the open.
            Completer<void> known;
            auto connection = connect(engine, &PlayerEngine::durationChanged, this, [known]() mutable {
                if (!known.isCompleted())
                    known.complete();
            });
            Timer::singleShot(kDurationWaitMs, this, [known]() mutable {
                if (!known.isCompleted())
                    known.complete();
            });
            co_await known;
            if (!*alive || generation != m_generation)
                co_return;
            disconnect(connection);
            duration = engine->durationMs();
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!*alive || generation != m_generation)
        co_return;
    m_loading = false;
    if (!failure.isEmpty()) {
        m_error = QStringLiteral("Error loading audio: ") + failure;
        Q_EMIT changed();
        co_return;
    }
    if (!duration || *duration <= 0) {
        m_error = QStringLiteral("Could not load audio duration");
        Q_EMIT changed();
        co_return;
    }
    m_durationMs = *duration;
    const double total = static_cast<double>(m_durationMs);
    m_minTrimRatio = static_cast<double>(kMinTrimMs) / total;
    m_endRatio = std::min(1.0, static_cast<double>(kDefaultClipMs) / total);
    if (m_endRatio - m_startRatio < m_minTrimRatio)
        m_endRatio = clampTo(m_startRatio + m_minTrimRatio, 0.0, 1.0);
    Q_EMIT changed();
}

void MusicTrimState::onPosition(qint64 positionMs) {
    if (!m_open)
        return;
    m_positionMs = positionMs;
    if (m_playing && m_durationMs > 0 && positionMs >= endMs())
        m_engine->seek(startMs());
    Q_EMIT changed();
}

void MusicTrimState::onState() {
    if (!m_open || !m_engine)
        return;
    const bool playing = m_engine->playing();
    if (playing == m_playing)
        return;
    m_playing = playing;
    Q_EMIT changed();
}

qint64 MusicTrimState::startMs() const { return static_cast<qint64>(m_startRatio * static_cast<double>(m_durationMs)); }

qint64 MusicTrimState::endMs() const { return static_cast<qint64>(m_endRatio * static_cast<double>(m_durationMs)); }

double MusicTrimState::playheadRatio() const {
    if (m_durationMs <= 0)
        return -1.0;
    return std::clamp(static_cast<double>(m_positionMs) / static_cast<double>(m_durationMs), 0.0, 1.0);
}

QString MusicTrimState::trackTitle() const {
    if (m_track.title && !m_track.title->isEmpty())
        return *m_track.title;
    return m_track.name;
}

QString MusicTrimState::artist() const {
    const QString a = m_track.artist().value_or(QString());
    return a.trimmed().isEmpty() ? QStringLiteral("Unknown Artist") : a;
}

void MusicTrimState::setBrief(const QString &brief) {
    const QString limited = brief.left(kBriefLimit);
    if (limited == m_brief)
        return;
    m_brief = limited;
    Q_EMIT changed();
}

QVariantMap MusicTrimState::result() const {
    if (!canGenerate())
        return {};
    return {{QStringLiteral("start_ms"), startMs()},
            {QStringLiteral("end_ms"), endMs()},
            {QStringLiteral("duration_ms"), selectedMs()},
            {QStringLiteral("creative_brief"), m_brief.trimmed()}};
}

// ---------------------------------------------------------------- playback

void MusicTrimState::togglePlayPause() {
    if (!m_engine || m_durationMs <= 0)
        return;
    if (m_playing) {
        m_engine->pause();
        return;
    }
    m_engine->seek(startMs());
    m_engine->play();
}

void MusicTrimState::skipBack() {
    if (m_engine && m_durationMs > 0)
        m_engine->seek(std::max<qint64>(0, m_positionMs - kSkipMs));
}

void MusicTrimState::skipForward() {
    if (m_engine && m_durationMs > 0)
        m_engine->seek(std::min(m_durationMs, m_positionMs + kSkipMs));
}

// ---------------------------------------------------------------- the selection

void MusicTrimState::updateEndTrim(double ratio) {
    m_endRatio = clampTo(ratio, m_minTrimRatio, 1.0);
    if (m_endRatio - m_startRatio < m_minTrimRatio)
        m_startRatio = clampTo(m_endRatio - m_minTrimRatio, 0.0, 1.0);
    Q_EMIT changed();
    if (m_playing && m_positionMs >= endMs())
        m_engine->seek(startMs());
}

void MusicTrimState::updateStartTrim(double ratio) {
    m_startRatio = clampTo(ratio, 0.0, 1.0 - m_minTrimRatio);
    if (m_endRatio - m_startRatio < m_minTrimRatio)
        m_endRatio = clampTo(m_startRatio + m_minTrimRatio, 0.0, 1.0);
    Q_EMIT changed();
    if (m_playing && (m_positionMs < startMs() || m_positionMs >= endMs()))
        m_engine->seek(startMs());
}

void MusicTrimState::dragEnd(double dx, double width) {
    if (width <= 0 || m_durationMs <= 0)
        return;
    updateEndTrim(clampTo(m_endRatio + dx / width, m_startRatio + m_minTrimRatio, 1.0));
}

void MusicTrimState::dragStart(double dx, double width) {
    if (width <= 0 || m_durationMs <= 0)
        return;
    updateStartTrim(clampTo(m_startRatio + dx / width, 0.0, m_endRatio - m_minTrimRatio));
}

void MusicTrimState::dragBox(double dx, double width) {
    if (width <= 0 || m_durationMs <= 0)
        return;
    const double d = dx / width;
    const double length = m_endRatio - m_startRatio;
    double start = m_startRatio + d;
    double end = m_endRatio + d;
    if (start < 0.0) {
        start = 0.0;
        end = length;
    } else if (end > 1.0) {
        end = 1.0;
        start = 1.0 - length;
    }
    m_startRatio = std::clamp(start, 0.0, 1.0);
    m_endRatio = std::clamp(end, 0.0, 1.0);
    Q_EMIT changed();
}

void MusicTrimState::setDurationPreset(int seconds) {
    if (m_durationMs <= 0)
        return;
    double ratio = seconds < 0 ? 1.0 : static_cast<double>(seconds) * 1000.0 / static_cast<double>(m_durationMs);
    if (ratio >= 1.0) {
        m_startRatio = 0.0;
        m_endRatio = 1.0;
        Q_EMIT changed();
        return;
    }
    ratio = std::max(ratio, m_minTrimRatio);
    if (m_startRatio + ratio > 1.0) {
        m_startRatio = clampTo(1.0 - ratio, 0.0, 1.0);
        m_endRatio = 1.0;
    } else {
        m_endRatio = m_startRatio + ratio;
    }
    Q_EMIT changed();
}

QVariantList MusicTrimState::presets() const {
    const qint64 minMs = m_durationMs > 0 ? kMinTrimMs : 0;
    const double selectedSeconds = static_cast<double>(selectedMs()) / 1000.0;
    QVariantList list;
    const std::pair<QString, int> chips[] = {
        {QStringLiteral("Min (") + QString::number(minMs / 1000) + QStringLiteral("s)"), 10},
        {QStringLiteral("15s"), 15},
        {QStringLiteral("30s"), 30},
        {QStringLiteral("60s"), 60},
        {QStringLiteral("Full Song"), -1}};
    for (const auto &[label, value] : chips) {
        const bool selected =
            value < 0 ? (m_startRatio == 0.0 && m_endRatio == 1.0) : std::abs(selectedSeconds - value) < 0.5;
        list.append(QVariantMap{{QStringLiteral("label"), label},
                                {QStringLiteral("value"), value},
                                {QStringLiteral("selected"), selected}});
    }
    return list;
}

QString MusicTrimState::formatDuration(qint64 ms) {
    const qint64 totalSeconds = std::max<qint64>(0, ms) / 1000;
    const qint64 h = totalSeconds / 3600;
    const qint64 m = (totalSeconds / 60) % 60;
    const qint64 s = totalSeconds % 60;
    if (h == 0)
        return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace qm
