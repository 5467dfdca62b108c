#pragma once
// The activity coordinator card the agent started for a conversation: the durable
// card of a multi-step job that editor hand-offs and publishing attach to. One entry
// per conversation ("__desktop_default__" for none) until the card completes, fails or
// stops; emptied at sign-out, since the cards belong to the person who started them.

#include <QHash>
#include <QString>

#include <optional>

namespace qm {

class ActivityCoordinators {
public:
    // The trimmed conversation id, or "__desktop_default__" when blank.
    static QString keyOf(const QString &conversationId);
    static std::optional<QString> find(const QString &conversationId);
    static void remember(const QString &conversationId, const QString &activityId);
    // Forgets the entry when the card is the registered one (or no card is named).
    static void forget(const QString &conversationId, const QString &activityId = {});
    static void clear();
};

} // namespace qm
