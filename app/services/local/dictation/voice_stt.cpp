#include "services/local/dictation/voice_stt.h"

#include "core/loadable_module.h"

#include "foundation/diagnostics.h"

namespace qm {

namespace {

QPointer<SttBridge> &installed() {
    static QPointer<SttBridge> bridge;
    return bridge;
}

} // namespace

SttBridge *SttBridge::instance() {
    if (SttBridge *bridge = installed().data())
        return bridge;
    // The desktop's speech page brings the web engine with it: its module is loaded
    // the first time someone dictates.
    const auto entry = loadModuleEntry(QStringLiteral("qm_speech_bridge"), "qm_speech_bridge_instance");
    if (const auto *bridge = std::get_if<ModuleEntry>(&entry))
        installed() = static_cast<SttBridge *>((*bridge)());
    return installed().data();
}

void SttBridge::install(SttBridge *bridge) { installed() = bridge; }

VoiceStt::VoiceStt(QObject *parent) : QObject(parent) {}

bool VoiceStt::initialize(ErrorHandler onError, StatusHandler onStatus) {
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    m_available = true;
    disconnect(m_status);
    if (SttBridge *bridge = SttBridge::instance()) {
        m_lastStatus = bridge->status();
        m_status = connect(bridge, &SttBridge::statusChanged, this, [this](const QString &status) {
            if (status == m_lastStatus)
                return;
            m_lastStatus = status;
            if (m_onStatus)
                m_onStatus(status);
        });
    }
    return true;
}

QCoro::Task<void> VoiceStt::listen(ResultHandler onResult) {
    m_onResult = std::move(onResult);
    disconnect(m_partials);
    disconnect(m_transcripts);
    SttBridge *bridge = SttBridge::instance();
    bool started = false;
    if (bridge) {
        m_partials = connect(bridge, &SttBridge::partial, this, [this](const QString &text) {
            if (m_listening && m_onResult)
                m_onResult(RecognitionResult{text, false});
        });
        m_transcripts = connect(bridge, &SttBridge::transcript, this, [this](const QString &text) {
            m_listening = false;
            if (m_onResult)
                m_onResult(RecognitionResult{text, true});
        });
        // The owner may let go of its front while the page starts (a screen closed).
        QPointer<VoiceStt> self(this);
        auto starting = bridge->start();
        started = co_await std::move(starting);
        if (!self)
            co_return;
    }
    m_listening = started;
    if (!started) {
        log::debug(QStringLiteral("[stt] desktop start failed"));
        if (m_onError)
            m_onError(
                RecognitionError{QStringLiteral("Speech recognition unavailable. Try the microphone again."), true});
    }
}

QCoro::Task<void> VoiceStt::stop() {
    if (!m_listening)
        co_return;
    if (SttBridge *bridge = SttBridge::instance()) {
        QPointer<VoiceStt> self(this);
        auto stopping = bridge->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    m_listening = false;
}

} // namespace qm
