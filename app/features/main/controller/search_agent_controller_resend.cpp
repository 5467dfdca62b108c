// The agent chat controller's second sends: editing one of the person's messages
// and sending it again, retrying a failed turn, retrying a message that never got
// an answer, and the retry of a failed media step. All of them cut the open
// conversation back and send through one guard, so a second tap cannot send twice.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/conversations/turn_recovery.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/run_process.h"

namespace qm {

namespace {

// An attachment goes again only when it has a link (not one still uploading).
QList<ChatMediaAttachment> goingAgain(const QList<ChatMediaAttachment> &attachments) {
    QList<ChatMediaAttachment> out;
    for (const ChatMediaAttachment &a : attachments) {
        if (!a.url.trimmed().isEmpty())
            out.append(a);
    }
    return out;
}

QList<ChatMediaAttachment> attachmentsOf(const AgentChatMessage &message) {
    return message.mediaAttachments.value_or(QList<ChatMediaAttachment>());
}

} // namespace

QCoro::Task<bool> SearchAgentController::resend(QString text, QList<ChatMediaAttachment> attachments) {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_resendGuard.running)
        co_return false;
    m_resendGuard.running = true;
    Q_EMIT turnChanged();
    // The send ends when its turn has ended and been saved; the guard holds till then.
    try {
        auto sending = submitQuery(text, attachments);
        co_await std::move(sending);
    } catch (...) {
        if (*alive) {
            m_resendGuard.running = false;
            Q_EMIT turnChanged();
        }
        throw;
    }
    if (*alive) {
        m_resendGuard.running = false;
        Q_EMIT turnChanged();
    }
    co_return true;
}

QList<ChatMediaAttachment>
SearchAgentController::attachmentsForResend(const std::optional<AgentChatConversation> &conversation, qsizetype index) {
    if (!conversation || index < 0 || index >= conversation->messages.size() ||
        !conversation->messages.at(index).isUser())
        return {};
    return goingAgain(attachmentsOf(conversation->messages.at(index)));
}

QCoro::Task<bool> SearchAgentController::editAndResendAt(qsizetype index, QString newText) {
    const QString text = newText.trimmed();
    if (text.isEmpty() || m_resendGuard.running || m_isLoading || m_isStreaming || !m_conversation || index < 0 ||
        index >= m_conversation->messages.size())
        co_return false;
    const QList<ChatMediaAttachment> attachments = attachmentsForResend(m_conversation, index);
    // The stored slots from the edited message on are written again by the next save.
    ConversationBlocksAdapter::rewindBefore(m_conversation->id, m_conversation->messages.at(index));
    setConversation(m_conversation->truncateAt(index));
    clearAllResponses();
    updateUIFromConversation();
    auto sending = resend(text, attachments);
    co_return co_await std::move(sending);
}

void SearchAgentController::editAndResendMessage(int index, const QString &newText) {
    spawn([](SearchAgentController *self, qsizetype at, QString text) -> QCoro::Task<void> {
        auto editing = self->editAndResendAt(at, text);
        co_await std::move(editing);
    }(this, index, newText));
}

QCoro::Task<bool> SearchAgentController::editAndResend(QString messageId, QString newText) {
    if (!m_conversation)
        co_return false;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_conversation->messages.size(); ++i) {
        if (m_conversation->messages.at(i).id == messageId)
            index = i;
    }
    if (index < 0)
        co_return false;
    auto editing = editAndResendAt(index, newText);
    co_return co_await std::move(editing);
}

QPair<QList<ChatMediaAttachment>, QList<AgentChatMessage>>
SearchAgentController::planRetry(const QList<AgentChatMessage> &messages, const QString &prompt,
                                 const QList<ChatMediaAttachment> &fallback) {
    QList<AgentChatMessage> kept = messages;
    const QString wanted = prompt.trimmed();
    if (!kept.isEmpty() && kept.last().role == QLatin1String("assistant")) {
        // The failed turn's answer: empty, or the answer to this very prompt.
        const bool empty = kept.last().content.isEmpty();
        const bool answersPrompt = kept.size() >= 2 && kept.at(kept.size() - 2).isUser() &&
                                   kept.at(kept.size() - 2).content.trimmed() == wanted;
        if (empty || answersPrompt)
            kept.removeLast();
    }
    QList<ChatMediaAttachment> taken;
    if (!kept.isEmpty() && kept.last().isUser() && kept.last().content.trimmed() == wanted) {
        taken = goingAgain(attachmentsOf(kept.last()));
        kept.removeLast();
    }
    return {taken.isEmpty() ? goingAgain(fallback) : taken, kept};
}

QList<AgentChatMessage> SearchAgentController::droppedByRetry(const QList<AgentChatMessage> &messages,
                                                              const QList<AgentChatMessage> &kept) {
    if (kept.size() >= messages.size())
        return {};
    return messages.mid(kept.size());
}

qsizetype SearchAgentController::lastUserMessageIndex(const std::optional<AgentChatConversation> &conversation) {
    if (!conversation)
        return -1;
    for (qsizetype i = conversation->messages.size() - 1; i >= 0; --i) {
        const AgentChatMessage &m = conversation->messages.at(i);
        if (m.isUser() && !m.content.trimmed().isEmpty())
            return i;
    }
    return -1;
}

QCoro::Task<void> SearchAgentController::retryLastTurn() {
    const std::shared_ptr<bool> alive = m_alive;
    const QString prompt = m_failedQuery.trimmed();
    const QList<AgentChatMessage> messages = m_conversation ? m_conversation->messages : QList<AgentChatMessage>();
    if (prompt.isEmpty() && m_lastFailedAttachments.isEmpty() && planRetry(messages, prompt, {}).first.isEmpty())
        co_return;
    if (m_resendGuard.running || m_isStreaming || m_isLoading)
        co_return;
    QList<ChatMediaAttachment> attachments = m_lastFailedAttachments;
    if (m_conversation && !messages.isEmpty()) {
        // A reply that only holds the failure's own words is the failed answer: it goes
        // with the retry rather than staying above the new answer.
        QList<AgentChatMessage> planned = messages;
        if (m_errorText && !planned.last().isUser() && planned.last().content == *m_errorText)
            planned.removeLast();
        const auto [sent, kept] = planRetry(planned, prompt, m_lastFailedAttachments);
        const QList<AgentChatMessage> dropped = droppedByRetry(messages, kept);
        // The next save rewrites the conversation from the first dropped message's slot.
        if (!dropped.isEmpty())
            ConversationBlocksAdapter::takeBack(m_conversation->id, dropped);
        setConversation(m_conversation->truncateAt(kept.size()));
        attachments = sent;
    }
    m_errorText.reset();
    m_lastErrorEvent.reset();
    m_failedQuery.clear();
    m_lastFailedAttachments.clear();
    // Attachments still in the composer that the retry sends leave it.
    QSet<QString> sending;
    for (const ChatMediaAttachment &a : attachments)
        sending.insert(a.url);
    QList<ChatMediaAttachment> pending;
    for (const ChatMediaAttachment &a : m_pendingAttachments) {
        if (!sending.contains(a.url))
            pending.append(a);
    }
    if (pending.size() != m_pendingAttachments.size())
        setPendingAttachments(pending);
    updateUIFromConversation();
    Q_EMIT turnChanged();
    auto resending = resend(prompt, attachments);
    co_await std::move(resending);
}

QCoro::Task<void> SearchAgentController::retryLastFailed() {
    auto retrying = retryLastTurn();
    co_await std::move(retrying);
}

std::optional<AgentChatMessage> SearchAgentController::unansweredTailOf(const QList<AgentChatMessage> &messages,
                                                                        bool localLive, bool remoteLive,
                                                                        const QDateTime &now) {
    return turn_recovery::unansweredTail(messages, localLive, remoteLive, now, false);
}

std::optional<AgentChatMessage> SearchAgentController::unansweredMessage() const {
    if (!m_conversation || m_errorText)
        return std::nullopt;
    const QString stored = storedId();
    bool runElsewhere = false;
    for (const AgentRunInfo &run : AgentRunsWatcher::instance().runs())
        runElsewhere = runElsewhere || AgentRunsWatcher::sameChat(run.conversationId, stored);
    bool endedHere = false;
    for (const QString &id : m_endedHereConversationIds)
        endedHere = endedHere || isSameThread(id, m_conversation->id);
    // The question's own record of its sender, for a crash that came before the marker
    // was on disk.
    if (!endedHere) {
        const QString sender = turn_recovery::lastQuestionSender(m_conversation->messages);
        endedHere = !sender.isEmpty() && sender != run_process::current() && run_process::goneHere(sender);
    }
    auto tail = turn_recovery::unansweredTail(m_conversation->messages, m_isStreaming || m_isLoading, runElsewhere,
                                              Clock::instance().now(), endedHere);
    if (!tail || tail->id == m_retryingMessageId)
        return std::nullopt;
    return tail;
}

QVariantMap SearchAgentController::unansweredMessageMap() const {
    const auto message = unansweredMessage();
    if (!message)
        return {};
    return {{QStringLiteral("id"), message->id},
            {QStringLiteral("text"), message->content},
            {QStringLiteral("timestamp"), message->timestamp}};
}

QCoro::Task<void> SearchAgentController::retryUnansweredMessage() {
    const auto message = unansweredMessage();
    if (!message || m_resendGuard.running)
        co_return;
    // The card hides from the moment its retry begins.
    m_retryingMessageId = message->id;
    m_failedQuery = message->content.trimmed();
    m_lastFailedAttachments = goingAgain(attachmentsOf(*message));
    Q_EMIT turnChanged();
    auto retrying = retryLastTurn();
    co_await std::move(retrying);
}

QCoro::Task<std::optional<QString>> SearchAgentController::resolveRetryOrGetPrompt(QString executionId,
                                                                                   QString toolName) {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isLoading || m_isStreaming)
        co_return std::nullopt;
    const QString execution = executionId.trimmed();
    const QString tool = toolName.trimmed().isEmpty() ? QStringLiteral("image_generation") : toolName.trimmed();
    const auto uid = userId();
    if (!execution.isEmpty() && uid) {
        try {
            auto &store = platform::Platform::instance().documents();
            // The generated-media ledger knows whether the media was made after all.
            auto readingLedger = store.get(
                platform::DocumentStore::doc(QStringLiteral("users/%1/generated_media/%2").arg(*uid, execution)));
            const platform::DocumentSnapshot ledger = co_await std::move(readingLedger);
            if (!*alive)
                co_return std::nullopt;
            const QString status = readString(ledger.data, {"status"}).trimmed().toLower();
            const QString url = readString(ledger.data, {"url"}).trimmed();
            if (ledger.exists && status == QLatin1String("completed") && !url.isEmpty()) {
                handleMediaGenerationComplete(execution, tool, ledger.data);
                co_return std::nullopt;
            }
            if (status != QLatin1String("failed")) {
                auto readingProcess =
                    store.get(platform::DocumentStore::doc(QStringLiteral("generation_processes/") + execution));
                const platform::DocumentSnapshot process = co_await std::move(readingProcess);
                if (!*alive)
                    co_return std::nullopt;
                static const QSet<QString> ended{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
                const QString processStatus = readString(process.data, {"status"}).trimmed().toLower();
                if (process.exists && !ended.contains(processStatus)) {
                    // Still running: the step shows that and is followed again.
                    upsertMediaToolPlaceholder(execution, QStringLiteral("Checking on your generation…"),
                                               QStringLiteral("running"), tool);
                    startListeningToReviewsCollection(execution, tool);
                    co_return std::nullopt;
                }
            }
        } catch (...) {
            // A ledger that cannot be read counts as a confirmed failure.
        }
    }
    if (!*alive)
        co_return std::nullopt;
    QString prompt;
    if (const qsizetype last = lastUserMessageIndex(m_conversation); last >= 0)
        prompt = m_conversation->messages.at(last).content.trimmed();
    if (prompt.isEmpty())
        prompt = m_currentQuery.trimmed();
    if (prompt.isEmpty())
        co_return std::nullopt;
    co_return prompt;
}

} // namespace qm
