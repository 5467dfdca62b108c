#pragma once
// A recogniser of the test's own behind the speech bridge interface: the test says what
// it hears; a stop delivers the configured transcript. A start can be held until the
// test lets it through.

#include "foundation/async.h"
#include "services/local/dictation/voice_stt.h"

#include <optional>

namespace qm::test {

class ScriptedBridge : public SttBridge {
public:
    QCoro::Task<bool> start() override {
        ++starts;
        if (held) {
            Completer<void> gate = *held;
            co_await gate;
        }
        co_return startable;
    }
    QCoro::Task<QString> stop() override {
        ++stops;
        if (transcriptOnStop)
            Q_EMIT transcript(*transcriptOnStop);
        co_return transcriptOnStop.value_or(QString());
    }
    QString status() const override { return m_status; }
    void setStatus(const QString &status) {
        m_status = status;
        Q_EMIT statusChanged(status);
    }
    void hear(const QString &text) { Q_EMIT partial(text); }
    void finish(const QString &text) { Q_EMIT transcript(text); }
    // Starts wait until release().
    void hold() { held.emplace(); }
    void release() {
        if (held)
            held->complete();
        held.reset();
    }

    bool startable = true;
    int starts = 0;
    int stops = 0;
    std::optional<QString> transcriptOnStop;
    std::optional<Completer<void>> held;

private:
    QString m_status = QStringLiteral("idle");
};

} // namespace qm::test
