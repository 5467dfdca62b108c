#include "services/music/player/player_engine.h"

#include "core/loadable_module.h"

#include <stdexcept>

namespace qm {

namespace {

// Stands in for the engine when its module cannot be loaded: nothing plays, and every
// open fails with the reason, which the player shows as its error.
class UnavailableEngine final : public PlayerEngine {
public:
    explicit UnavailableEngine(QString reason) : m_reason(std::move(reason)) {}

    QCoro::Task<void> open(QString, bool) override {
        throw std::runtime_error(("Audio playback is unavailable: " + m_reason).toStdString());
        co_return;
    }
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void stop() override {}
    void setVolume(double) override {}
    bool playing() const override { return false; }
    ProcessingState state() const override { return ProcessingState::idle; }
    qint64 positionMs() const override { return 0; }
    std::optional<qint64> durationMs() const override { return std::nullopt; }

private:
    QString m_reason;
};

} // namespace

std::unique_ptr<PlayerEngine> createAudioEngine() {
    const auto entry = loadModuleEntry(QStringLiteral("qm_audio_engine"), "qm_audio_engine_create");
    if (const auto *create = std::get_if<ModuleEntry>(&entry))
        return std::unique_ptr<PlayerEngine>(static_cast<PlayerEngine *>((*create)()));
    return std::make_unique<UnavailableEngine>(std::get<QString>(entry));
}

} // namespace qm
