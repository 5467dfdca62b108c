#pragma once
// A scripted video player for the short-video feed's tests: initialised at once, it
// plays, pauses and seeks in virtual time only, and ends when the test says so.

#include "repositories/reels_repository.h"

namespace qm::test {

class FakeReelPlayer : public ReelPlayer {
public:
    FakeReelPlayer(const QUrl &source, qint64 durationMs = 15'000) : m_source(source), m_duration(durationMs) {}
    QCoro::Task<void> initialize() override {
        m_initialized = true;
        co_return;
    }
    bool isInitialized() const override { return m_initialized; }
    bool isPlaying() const override { return m_playing; }
    qint64 positionMs() const override { return m_position; }
    qint64 durationMs() const override { return m_duration; }
    void play() override {
        ++plays;
        m_playing = true;
        Q_EMIT changed();
    }
    void pause() override {
        m_playing = false;
        Q_EMIT changed();
    }
    void seek(qint64 positionMs) override {
        m_position = positionMs;
        seeks << positionMs;
        Q_EMIT changed();
    }
    void setVolume(double v) override { volume = v; }
    void setLooping(bool l) override { looping = l; }
    QUrl source() const override { return m_source; }
    void setVideoOutput(QObject *output) override { drawnInto = output; }

    // Moves the position on; at the end the video stops, as a player that does not loop.
    void advance(qint64 ms) {
        m_position = std::min(m_duration, m_position + ms);
        if (m_position >= m_duration)
            m_playing = false;
        Q_EMIT changed();
    }
    void playToEnd() { advance(m_duration); }

    int plays = 0;
    QList<qint64> seeks;
    double volume = 0;
    bool looping = true;
    // The output the player was last told to draw into (nullptr: none).
    QObject *drawnInto = nullptr;

private:
    QUrl m_source;
    qint64 m_duration;
    qint64 m_position = 0;
    bool m_initialized = false;
    bool m_playing = false;
};

} // namespace qm::test
