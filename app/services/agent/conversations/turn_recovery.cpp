#include "services/agent/conversations/turn_recovery.h"

#include "services/agent/conversations/conversation_blocks_adapter.h"

namespace qm::turn_recovery {

namespace {

bool hasAttachmentGoingAgain(const AgentChatMessage &message) {
    for (const ChatMediaAttachment &a : message.mediaAttachments.value_or(QList<ChatMediaAttachment>())) {
        if (!a.url.trimmed().isEmpty())
            return true;
    }
    return false;
}

bool personAsked(const AgentChatMessage &m) { return m.isUser() && !ConversationBlocksAdapter::isSystemTurnStart(m); }

bool recordHoldsWords(const QVariantMap &progress) {
    return !progress.value(QStringLiteral("transcript")).toString().trimmed().isEmpty() ||
           !progress.value(QStringLiteral("events")).toList().isEmpty();
}

} // namespace

QString lastQuestionSender(const QList<AgentChatMessage> &messages) {
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (personAsked(messages.at(i)))
            return messages.at(i).meta(QString::fromLatin1(kSenderField)).toString().trimmed();
    }
    return {};
}

bool isAnswer(const AgentChatMessage &message) {
    if (message.isUser())
        return false;
    return !message.content.trimmed().isEmpty() || !message.streamingEvents.value_or(QVariantList()).isEmpty() ||
           !message.mediaAttachments.value_or(QList<ChatMediaAttachment>()).isEmpty();
}

ProgressPlace placeOf(const QList<AgentChatMessage> &messages, const QVariantMap &progress) {
    if (!recordHoldsWords(progress))
        return ProgressPlace::none;
    qsizetype last = -1;
    for (qsizetype i = messages.size() - 1; i >= 0 && last < 0; --i) {
        if (personAsked(messages.at(i)))
            last = i;
    }
    if (last < 0)
        return ProgressPlace::none;
    bool lastAnswered = false;
    for (qsizetype i = last + 1; i < messages.size(); ++i)
        lastAnswered = lastAnswered || isAnswer(messages.at(i));
    const QString named = progress.value(QString::fromLatin1(kQuestionField)).toString().trimmed();
    // Another question's words: an earlier turn, which a later question followed.
    if (!named.isEmpty() && messages.at(last).content.trimmed() != named)
        return ProgressPlace::answered;
    return lastAnswered ? ProgressPlace::answered : ProgressPlace::lastQuestion;
}

std::optional<AgentChatMessage> unansweredTail(const QList<AgentChatMessage> &messages, bool localLive, bool remoteLive,
                                               const QDateTime &now, bool endedHere) {
    if (localLive || remoteLive || messages.isEmpty())
        return std::nullopt;
    qsizetype at = messages.size() - 1;
    const AgentChatMessage &tail = messages.at(at);
    // A turn that ended with its process before it said a word (its tool rows kept) did
    // not answer either.
    const bool wordless = endedHere && !tail.isUser() && tail.content.trimmed().isEmpty() &&
                          tail.mediaAttachments.value_or(QList<ChatMediaAttachment>()).isEmpty();
    if (!tail.isUser() && (!isAnswer(tail) || wordless))
        --at;
    if (at < 0)
        return std::nullopt;
    const AgentChatMessage &m = messages.at(at);
    if (!personAsked(m))
        return std::nullopt;
    if (m.content.trimmed().isEmpty() && !hasAttachmentGoingAgain(m))
        return std::nullopt;
    if (!endedHere && (!m.timestamp.isValid() || m.timestamp.msecsTo(now) < kUnansweredAfterMs))
        return std::nullopt;
    return m;
}

} // namespace qm::turn_recovery
