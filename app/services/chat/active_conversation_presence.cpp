#include "services/chat/active_conversation_presence.h"

#include "foundation/clock.h"

namespace qm {

namespace {
qint64 nowUs() { return Clock::instance().nowUs(); }
} // namespace

ActiveConversationPresence::ActiveConversationPresence(WriteAction write, ClearAction clear, qint64 minGapUs)
    : m_write(std::move(write)), m_clear(std::move(clear)), m_minGapUs(minGapUs) {}

bool ActiveConversationPresence::due(qint64 now) const { return !m_lastWriteUs || now - *m_lastWriteUs >= m_minGapUs; }

QCoro::Task<void> ActiveConversationPresence::write(QString conversationId, qint64 now) {
    m_lastWriteUs = now;
    if (m_write)
        co_await m_write(conversationId);
}

QCoro::Task<void> ActiveConversationPresence::open(QString conversationId) {
    const qint64 now = nowUs();
    if (m_active != conversationId) {
        m_active = conversationId;
        m_lastWriteUs.reset();
        co_await write(conversationId, now);
        co_return;
    }
    if (due(now))
        co_await write(conversationId, now);
}

QCoro::Task<void> ActiveConversationPresence::tick(QString conversationId, bool appInForeground, bool screenOnTop) {
    if (!screenOnTop)
        co_return;
    const qint64 now = nowUs();
    if (!m_active) {
        m_active = conversationId;
        m_lastWriteUs.reset();
        if (appInForeground)
            co_await write(conversationId, now);
        co_return;
    }
    if (*m_active == conversationId && appInForeground && due(now))
        co_await write(conversationId, now);
}

QCoro::Task<void> ActiveConversationPresence::activity(bool appInForeground) {
    if (!appInForeground || !m_active)
        co_return;
    const qint64 now = nowUs();
    if (due(now)) {
        const QString active = *m_active;
        co_await write(active, now);
    }
}

QCoro::Task<void> ActiveConversationPresence::close(QString conversationId) {
    if (m_active != conversationId)
        co_return;
    const bool written = m_lastWriteUs.has_value();
    m_active.reset();
    m_lastWriteUs.reset();
    if (written && m_clear)
        co_await m_clear();
}

} // namespace qm
