#pragma once
// The device asks of one conversation thread in the agent chat: each ask the approval
// gate of this (or another) computer raised for the thread, as a card with its
// question, the line on who asked and why, the command it would run, and its answer
// buttons while it waits, or its outcome once answered, lapsed or stopped.
//
// ThreadApprovals is the pure part (which records show within a turn's time window,
// and how); the chat thread follows BrowserApprovalService::forThreadView of its
// conversation and places the cards in their turns.

#include "services/device/approvals/device_ask_cards.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

// The time span of one turn, in milliseconds since the epoch; an absent end is open,
// an absent start too.
struct ApprovalsWindow {
    std::optional<qint64> startMs;
    std::optional<qint64> endMs;
    bool operator==(const ApprovalsWindow &) const = default;

    // Whether a time lies in the window: not before the start and before the end. With
    // an end given, a record without a time is outside.
    bool holds(std::optional<qint64> atMs) const;
    QVariantMap toMap() const;
    static ApprovalsWindow fromMap(const QVariantMap &map);
};

class ThreadApprovals {
public:
    // An ask without a conversation id that was answered in a thread: remembered so
    // that it stays in the thread with its answer once it no longer counts as the
    // thread's own.
    struct Answered {
        QVariantMap record;
        ApprovalCardAnswer answer = ApprovalCardAnswer::denied;
        qint64 atMs = 0;
    };

    // The outcome of an ask at nowMs: stopped when it was closed as stopped, else by
    // its status, else lapsed once the device-ask lapse has passed since it was asked.
    static std::optional<ApprovalCardAnswer> approvalOutcome(const QVariantMap &record, qint64 nowMs);
    // Whether an ask belongs to the thread: one with a conversation id when it names
    // the thread; one without only while it waits and the live-turn rule says so.
    static bool mine(const QVariantMap &record, const QString &threadId, bool turnLive, qint64 nowMs);

    // The cards of a thread, oldest first (those without a time last): each a map with
    // "id", "key", "title", "reasonLine", "body", "command", "state" ("waiting",
    // "answered", "lapsed", "stopped"), "answer" (the label of the answer given) and
    // "buttons" (maps with "value", "label", "role") while it waits, "record" (the ask's
    // record, with the answer given here when it came from the thread's memory) and
    // "live" (whether it still waits).
    static QVariantList cards(const QVariantList &records, const QList<Answered> &answered, const QString &threadId,
                              bool turnLive, bool pendingOnly, const ApprovalsWindow &window, qint64 nowMs);
    // The card of one ask.
    static QVariantMap approvalCardFor(const QVariantMap &record, std::optional<ApprovalCardAnswer> answer);

    // The asks without a conversation id answered in a thread by the signed-in account
    // (a thread of the same id with or without "c_legacy_" matches); forgotten at
    // sign-out, so another person signing in on this computer never sees them.
    static QList<Answered> answeredIn(const QString &threadId);
    // Keeps the answer to an ask among records when it has no conversation id: once
    // answered it no longer counts as the thread's own, yet stays there with its answer.
    static void remember(const QVariantList &records, const QString &threadId, const QString &id, bool approved,
                         qint64 nowMs);
    // Forgets every account's answers (tests; sign-out forgets them too).
    static void resetForTests();
};

} // namespace qm
