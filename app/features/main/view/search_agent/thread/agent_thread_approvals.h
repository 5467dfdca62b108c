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
#include "features/approvals/thread_approvals.h"
#include "features/loops/model/loop.h"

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

    // The pending standing-permission requests of the thread (by stored id) among the
    // pending action-required items, as records ("id", "conversationId", "createdAt",
    // "title", "body").
    static QVariantList recordsOf(const QList<ActionRequiredItem> &pendingItems, const QString &threadId);
    // The server-held requests in a window: ids already drawn by the turn's own gates
    // left out, records without a time last.
    static QVariantList serverCardsIn(const QVariantList &records, const QString &threadId,
                                      const ApprovalsWindow &window, const QSet<QString> &drawn);
    // The followed thread's server approvals (its `agent_approvals` records, then the
    // extra records: its standing permissions) in a window as gate rows
    // (ThreadServerCards::rowOf): in older mode only those still waiting.
    QVariantList serverGatesIn(const QVariantList &extra, const ApprovalsWindow &window, bool older,
                               const QSet<QString> &drawn) const;
    const QVariantList &serverRecords() const { return m_serverRecords; }
    // The questions of the followed thread's waiting activity cards, and those seen
    // waiting here that settled since (WaitingJobQuestions), as rows of kind "gate"
    // keyed "job_question_" + the card id, oldest first; cards in `drawn` left out.
    QVariantList jobQuestions(const QSet<QString> &drawn) const;
    // Takes the account's waiting-run cards as the store gives them.
    void setWaitingCards(const QList<Loop> &cards);

    // Follows the approval cards of that thread (the account's waiting ones as well)
    // and the approvals the server holds for it.
    void follow(const QString &threadId);
    QString followed() const { return m_threadId; }
    const QVariantList &cards() const { return m_cards; }
    // The device asks of the followed thread in a window, as cards (ThreadApprovals):
    // in older mode only those still waiting.
    QVariantList cardsIn(const ApprovalsWindow &window, bool streaming, bool older) const;
    // A waiting card's answer ("allowed" or "denied") was stored on its ask (the card
    // writes it): an ask without a conversation stays in the thread with that answer.
    void answered(const QString &approvalId, const QString &answer);

Q_SIGNALS:
    void changed();

private:
    void settleGone(const QStringList &gone);

    QString m_threadId;
    QString m_account;
    bool m_following = false;
    StreamSubscription m_subscription;
    StreamSubscription m_serverSubscription;
    StreamSubscription m_waitingSubscription;
    QList<Loop> m_waitingCards;
    QVariantList m_cards;
    QVariantList m_serverRecords;
};

} // namespace qm
