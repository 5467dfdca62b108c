#pragma once
// The agent chat's entry to its stored conversations for the signed-in person:
// saving a conversation (with the live events of its last reply turned into their
// saved form) and the per-conversation reads, each with the person's user id.
//
// Every operation is static and asynchronous where it reaches the store; without a
// signed-in person each answers its fallback.

#include "models/agent/agent_chat_models.h"
#include "models/agent/search_agent_stream_models.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentChatStorageService {
public:
    AgentChatStorageService() = delete;

    // The signed-in person's user id, none when signed out.
    static std::optional<QString> userId();

    // Saves the conversation. When events are given and the last message is the
    // assistant's, that message keeps them in their saved form. True when saved or
    // when nothing was to be saved here; false on failure or without a person.
    static QCoro::Task<bool>
    saveConversation(AgentChatConversation conversation,
                     std::optional<QList<AnswerEventPtr>> streamingEventsForLastMessage = std::nullopt);
    // Why the last save that failed failed (the store's words, "database or disk is
    // full"); empty after a save that landed.
    static QString lastSaveError();

    // Called with the conversation as saved (its stored chat id and messages) after
    // every successful save; the chat list merges it into its local copy.
    using SavedListener = std::function<void(const AgentChatConversation &)>;
    static void setSavedListener(SavedListener listener);

    // Per-conversation reads for the signed-in person.
    static QCoro::Task<std::optional<AgentChatConversation>> loadConversation(QString chatId);
    static QCoro::Task<QList<AgentChatMessage>> loadOpeningMessages(QString chatId);
    static QCoro::Task<QList<AgentChatMessage>> loadOlderMessages(QString oldestMessageId, QString chatId,
                                                                  int limit = 24);
    static QCoro::Task<std::optional<QPair<bool, QList<AgentChatMessage>>>> loadMessagesSince(QString chatId,
                                                                                              QDateTime since);
    static QCoro::Task<bool> threadChangedSinceRead(QString chatId);
    static QCoro::Task<std::optional<bool>> conversationIsGone(QString chatId);

    // Drops this computer's copy of the chat list (the signed-in person's; signed out,
    // every account's, and the copy older versions shared). A failure is only logged.
    // The copy itself is kept by AgentChatListService.
    static void clearCache();

    // The live events of one reply in the form a message keeps them, with the final
    // answer added as "final_response" and a time on every entry.
    static QVariantList convertEventsToJson(const QList<AnswerEventPtr> &events, const QString &content);

    // "chat_" + (9999999999999 - now in ms), zero-padded to 13 digits.
    static QString generateTimestampUID();

    // The host of the outside image service's temporary files; media there expire.
    static QString temporaryImageHost();
};

} // namespace qm
