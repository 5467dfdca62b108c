#pragma once
// The questions of activity cards whose agent run waits on the person and belongs to
// the open chat thread, as flow gates the chat draws inside the conversation: a run in
// "needs_input" (phase empty or "waiting_for_user") whose conversation is the thread,
// not already drawn by the turn itself, oldest question first.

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
};

} // namespace qm
