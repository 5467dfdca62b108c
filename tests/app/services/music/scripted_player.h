#pragma once
// The app-wide player with a scripted engine in place of libmpv: the engine opens
// what it is given at once (or when the test lets it), fails the addresses it is told
// to, and reports positions and the end when the test says. ScriptedPlayerTest starts
// the player on it over the embedded stores with the virtual clock.

#include "foundation/async.h"
#include "models/music_track.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/music/library/music_history.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "support/store_test.h"

#include <QSet>
#include <QStringList>

#include <stdexcept>

namespace qm::test {

class ScriptedEngine : public PlayerEngine {
public:
    QStringList opened;
    QSet<QString> failing;
    bool holdOpens = false;
    QList<Completer<void>> held;
    qint64 nextDurationMs = 60'000;

    QCoro::Task<void> open(QString url, bool autoplay) override {
        opened << url;
        m_position = 0;
        setState(ProcessingState::loading);
        if (holdOpens) {
            Completer<void> gate;
            held << gate;
            co_await gate;
        }
        if (failing.contains(url)) {
            setState(ProcessingState::idle);
            throw std::runtime_error("cannot open " + url.toStdString());
        }
        m_duration = nextDurationMs;
        Q_EMIT durationChanged();
        if (autoplay)
            m_playing = true;
        setState(ProcessingState::ready);
    }
    void play() override {
        if (m_state == ProcessingState::completed)
            seek(0);
        m_playing = true;
        Q_EMIT stateChanged();
    }
    void pause() override {
        m_playing = false;
        Q_EMIT stateChanged();
    }
    void seek(qint64 positionMs) override {
        m_position = positionMs;
        if (m_state == ProcessingState::completed)
            m_state = ProcessingState::ready;
        Q_EMIT positionChanged(positionMs);
    }
    void stop() override {
        m_playing = false;
        setState(ProcessingState::idle);
    }
    void setVolume(double volume) override { lastVolume = volume; }
    bool playing() const override { return m_playing; }
    ProcessingState state() const override { return m_state; }
    qint64 positionMs() const override { return m_position; }
    std::optional<qint64> durationMs() const override { return m_duration; }

    void report(qint64 positionMs) {
        m_position = positionMs;
        Q_EMIT positionChanged(positionMs);
    }
    void finish() {
        m_playing = false;
        setState(ProcessingState::completed);
    }
    // The open source ends with an error, as libmpv ends a file it cannot play on.
    void fail(const QString &reason) {
        m_playing = false;
        setState(ProcessingState::idle);
        Q_EMIT failed(reason);
    }
    void releaseAll() {
        const QList<Completer<void>> gates = std::exchange(held, {});
        for (Completer<void> gate : gates)
            gate.complete();
    }
    double lastVolume = -1;

private:
    void setState(ProcessingState state) {
        m_state = state;
        Q_EMIT stateChanged();
    }
    bool m_playing = false;
    ProcessingState m_state = ProcessingState::idle;
    qint64 m_position = 0;
    std::optional<qint64> m_duration;
};

inline MusicTrack track(const QString &id, const QString &address = {}) {
    MusicTrack t;
    t.name = "Song " + id;
    t.title = "Song " + id;
    t.url = address.isEmpty() ? "https://cdn.example/" + id + ".mp3" : address;
    t.path = t.url;
    t.musicId = id;
    t.status = "completed";
    return t;
}

class ScriptedPlayerTest : public test::StoreTest {
protected:
    ScriptedPlayerTest() : StoreTest(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) {}
    void SetUp() override {
        // The player's saved state (queue, current track, repeat, shuffle) in the case's
        // own preferences, dropped with the platform at its end: nothing a case or an
        // earlier suite saved comes back when the player starts.
        platform::Platform::instance().setPreferences(
            std::make_shared<platform::FilePreferencesStore>(dir.filePath(QStringLiteral("prefs"))));
        MusicService::resetForTests();
        MusicHistory::instance().resetForTests();
        // The player makes its engine when something first plays; the test can script
        // that engine before.
        auto first = std::make_shared<std::unique_ptr<ScriptedEngine>>(std::make_unique<ScriptedEngine>());
        engine = first->get();
        BackgroundMusicService::setEngineFactory([this, first]() -> std::unique_ptr<PlayerEngine> {
            if (*first)
                return std::move(*first);
            auto made = std::make_unique<ScriptedEngine>();
            engine = made.get();
            return made;
        });
        player().reset();
        run(player().onInit());
    }
    void TearDown() override {
        player().reset();
        BackgroundMusicService::setEngineFactory({});
        MusicService::resetForTests();
        StoreTest::TearDown();
    }
    BackgroundMusicService &player() { return BackgroundMusicService::instance(); }
    QStringList queueIds() const {
        QStringList ids;
        for (const MusicTrack &t : BackgroundMusicService::instance().playlist())
            ids << t.musicId.value_or(QString());
        return ids;
    }
    ScriptedEngine *engine = nullptr;
};

} // namespace qm::test
