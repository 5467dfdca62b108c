#pragma once
// What waits on the person inside the agent chat's thread, placed by time: the
// approval cards of the chat (asks of this computer's tools, from the shared approval
// cards) and the requests the server holds for the chat (standing permissions from the
// pending action-required list). A reply that closes a turn gets the window of that
// turn (from the person's message to the next one); the cards created inside the
// window are drawn under it, each once, oldest first. The thread's tail draws those of
// the open turn, and those older than the loaded page.
//
// It follows the chat's approval cards while a thread is shown and tells the thread
// when they change; the answers given here show at once, before the store confirms.

#include "core/shared_stream.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct AgentChatMessage;
struct ActionRequiredItem;

// The time span of one turn, in milliseconds since the epoch; an absent end is open,
// an absent start too.
struct ApprovalsWindow {
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    bool operator==(const ApprovalsWindow &) const = default;

    // Whether a creation time lies in the window: not before the start and before the
    // end. With an end given, a card without a creation time is outside.
    bool holds(std::optional<qint64> createdMs) const;
    QVariantMap toMap() const;
    static ApprovalsWindow fromMap(const QVariantMap &map);
};

class AgentThreadApprovals : public QObject {
    Q_OBJECT

public:
    explicit AgentThreadApprovals(QObject *parent = nullptr);

    // The window of the reply at an index: none for a person's message, an index
    // outside the list, or a reply followed by another reply. The end is the next
    // (person's) message's time, else open; the start the nearest earlier person's
    // message, else the first loaded message when older ones exist, else open.
    static std::optional<ApprovalsWindow> approvalsTurnFor(const QList<AgentChatMessage> &messages, qsizetype index,
                                                           bool hasOlderMessages);
    // The turn that follows the person's last message (open at both ends without one).
    static ApprovalsWindow openTurn(const QList<AgentChatMessage> &messages);

    // The approval cards of the thread in a window, as rows ("id", "question", "detail",
    // "agentName", "status", "answerable", "outcome", "createdAt"), oldest first. In older
    // mode only the unanswered ones, and none of the answers given here.
    static QVariantList approvalsIn(const QVariantList &cards, const QString &threadId, bool streaming, bool older,
                                    const ApprovalsWindow &window, const QHash<QString, bool> &answeredHere = {});
    // One approval card as a row; outcome empty while it can be answered.
    static QVariantMap rowOf(const QVariantMap &card, const QString &outcome);
    // The pending standing-permission requests of the thread (by stored id) among the
    // pending action-required items, as records ("id", "conversationId", "createdAt",
    // "title", "body").
    static QVariantList recordsOf(const QList<ActionRequiredItem> &pendingItems, const QString &threadId);
    // The server-held requests in a window: ids already drawn by the turn's own gates
    // left out, records without a time last.
    static QVariantList serverCardsIn(const QVariantList &records, const QString &threadId,
                                      const ApprovalsWindow &window, const QSet<QString> &drawn);

    // Follows the approval cards of that thread (the account's waiting ones as well).
    void follow(const QString &threadId);
    QString followed() const { return m_threadId; }
    const QVariantList &cards() const { return m_cards; }
    const QHash<QString, bool> &answeredHere() const { return m_answered; }
    // Answers a card: shown at once, written to the store.
    void answer(const QString &approvalId, bool approved);

Q_SIGNALS:
    void changed();

private:
    QString m_threadId;
    bool m_following = false;
    StreamSubscription m_subscription;
    QVariantList m_cards;
    QHash<QString, bool> m_answered;
};

} // namespace qm
