#pragma once
// The questions of activity cards whose agent run waits on the person and belongs to
// the open chat thread, as flow gates the chat draws inside the conversation: a run in
// "needs_input" (phase empty or "waiting_for_user") whose conversation is the thread,
// not already drawn by the turn itself, oldest question first.
//
// A question answered anywhere (in the chat, on the board, on another device) leaves
// the waiting list as the run goes on; the thread keeps it as one answered line: what
// was seen waiting here is kept per account with how it settled, and forgotten at
// sign-out.

#include "features/loops/model/loop.h"
#include "models/agent/search_agent_stream_models.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace qm {

class WaitingJobQuestions {
public:
    // The gates of the cards that wait on the person in this thread (ids in `drawn`
    // left out), sorted by asked time; a gate without one sorts first.
    static QList<FlowGateEvent> questionsFor(const QString &threadId, const QSet<QString> &drawn,
                                             const QList<Loop> &cards);
    // The gate of one waiting card.
    static FlowGateEvent gateOf(const Loop &card);
    // When the card's run asked: its "asked_at", else since when it waits.
    static std::optional<QDateTime> askedAt(const Loop &card);
    // The stored conversation id of a card's thread: its own conversation, else its
    // run's, with "c_legacy_" before an app chat id.
    static QString threadOf(const Loop &card);

    // The gate of a question seen waiting once its card's run moved on: answered with
    // the run's last answer, stopped when the run was stopped or failed, else settled
    // elsewhere. None while the run still waits on it.
    static std::optional<FlowGateEvent> settledGate(const FlowGateEvent &waiting, const std::optional<Loop> &card);

    // The signed-in account's memory of the questions seen waiting in a thread.
    // Remembers the waiting gates; gives the ids seen waiting before that wait no more.
    static QStringList rememberWaiting(const QString &threadId, const QList<FlowGateEvent> &waiting);
    // The gate of a question seen waiting in the thread and not settled yet, or none.
    static std::optional<FlowGateEvent> seenWaiting(const QString &threadId, const QString &activityId);
    // Keeps how a question settled (settledGate); the thread shows it from then on.
    static void rememberSettled(const QString &threadId, const FlowGateEvent &settled);
    // The settled questions of a thread (a thread of either spelling), oldest first.
    static QList<FlowGateEvent> settledIn(const QString &threadId);
    // Forgets every account's memory (tests; sign-out forgets it too).
    static void resetForTests();
};

} // namespace qm
