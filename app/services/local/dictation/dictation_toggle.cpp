#include "services/local/dictation/dictation_toggle.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "services/local/dictation/mic_permission.h"
#include "services/usage/user_activity_service.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace qm {

DictationToggle::DictationToggle(TextEditingController *field, std::function<void(QString)> onError, QObject *parent)
    : QObject(parent), m_onError(std::move(onError)) {
    m_session = new DictationSession(
        &m_stt, field, [this] { Q_EMIT changed(); }, [this](QString message) { fatal(message); },
        QStringLiteral("en_US"), this);
}

DictationToggle::~DictationToggle() {
    if (!m_disposed)
        discard();
}

QCoro::Task<void> DictationToggle::start() {
    if (m_listening)
        co_return;
    QPointer<DictationToggle> self(this);
    // The answer does not stop the attempt: the recogniser reports what fails.
    auto asking = MicPermission::request();
    co_await std::move(asking);
    if (!self || m_listening)
        co_return;
    m_listening = true;
    m_startedAt = Clock::instance().now();
    Q_EMIT changed();
    auto starting = m_session->start();
    const bool started = co_await std::move(starting);
    if (!self)
        co_return;
    if (started) {
        UserActivityService::trackVoiceRecordingStarted();
        co_return;
    }
    m_listening = false;
    m_startedAt.reset();
    Q_EMIT changed();
    if (m_onError)
        m_onError(QString::fromLatin1(kNotAvailable));
}

QCoro::Task<void> DictationToggle::stop() {
    if (!m_listening && !m_session->isStopping())
        co_return;
    QPointer<DictationToggle> self(this);
    m_listening = false;
    Q_EMIT changed();
    auto stopping = m_session->stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    trackEnd();
    Q_EMIT changed();
}

QCoro::Task<void> DictationToggle::toggleNow() {
    if (m_listening) {
        auto stopping = stop();
        co_await std::move(stopping);
    } else {
        auto starting = start();
        co_await std::move(starting);
    }
}

void DictationToggle::toggle() { spawn(toggleNow()); }

void DictationToggle::stopListening() { spawn(stop()); }

void DictationToggle::discard() {
    if (!m_listening && !m_session->isStopping())
        return;
    m_listening = false;
    m_session->discard();
    trackEnd();
    Q_EMIT changed();
}

void DictationToggle::dispose() {
    discard();
    m_disposed = true;
    disconnect(this, &DictationToggle::changed, nullptr, nullptr);
}

void DictationToggle::fatal(const QString &message) {
    m_listening = false;
    trackEnd();
    Q_EMIT changed();
    if (m_onError)
        m_onError(message);
}

void DictationToggle::trackEnd() {
    const std::optional<QDateTime> startedAt = std::exchange(m_startedAt, std::nullopt);
    if (!startedAt)
        return;
    const qint64 seconds = startedAt->secsTo(Clock::instance().now());
    UserActivityService::trackVoiceRecordingUsed(std::max<qint64>(0, seconds));
}

} // namespace qm
