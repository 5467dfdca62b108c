#pragma once
// The cloud mark of which avatar thread the person has open and in front. The chat
// screen reports opening and leaving a thread, its 5-second heartbeat and message
// activity; the mark is written at most once per gap (15 s) while the thread is
// open, the app in the foreground and the thread's screen on top, and cleared when
// the person leaves a thread that was marked.

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ActiveConversationPresence {
public:
    using WriteAction = std::function<QCoro::Task<void>(QString conversationId)>;
    using ClearAction = std::function<QCoro::Task<void>()>;

    static constexpr qint64 kDefaultGapUs = 15'000'000;

    ActiveConversationPresence(WriteAction write, ClearAction clear, qint64 minGapUs = kDefaultGapUs);

    // The person opened the thread: written at once when it was not the active one,
    // else when due.
    QCoro::Task<void> open(QString conversationId);
    // The heartbeat of a shown thread.
    QCoro::Task<void> tick(QString conversationId, bool appInForeground, bool screenOnTop);
    // A message was sent or received in the active thread.
    QCoro::Task<void> activity(bool appInForeground);
    // The person left the thread.
    QCoro::Task<void> close(QString conversationId);

    // No write yet, or at least the gap has passed since the last one (times in
    // microseconds on the process clock).
    bool due(qint64 nowUs) const;
    // Records the write time first, then runs the write action.
    QCoro::Task<void> write(QString conversationId, qint64 nowUs);

    const std::optional<QString> &activeConversationId() const { return m_active; }
    const std::optional<qint64> &lastWriteUs() const { return m_lastWriteUs; }

private:
    WriteAction m_write;
    ClearAction m_clear;
    qint64 m_minGapUs;
    std::optional<QString> m_active;
    std::optional<qint64> m_lastWriteUs;
};

} // namespace qm
