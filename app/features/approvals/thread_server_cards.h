#pragma once
// The server's approval questions of one chat thread, as flow gates to draw as gate
// cards in the thread: the records of the thread's `agent_approvals` and the thread's
// standing permissions, each within a turn's time window, not already drawn by the
// turn itself, oldest first.
//
// A question already settled when this program first saw it is not drawn; one seen
// waiting stays drawn with its new state. What was seen waiting is kept per account
// and forgotten at sign-out.

#include "features/approvals/thread_approvals.h"
#include "models/agent/search_agent_stream_models.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

namespace qm {

class ThreadServerCards {
public:
    // The gates of the records (the thread stream's, then the extra records) that name
    // the thread and were asked within the window; ids in `drawn` and blank ids left
    // out; with pendingOnly only pending gates. Records the signed-in account never saw
    // waiting are left out unless they wait now (and then are remembered). Sorted by
    // asked time, those without one last.
    static QList<FlowGateEvent> gatesFor(const QVariantList &records, const QVariantList &extra,
                                         const QString &threadId, bool pendingOnly, const ApprovalsWindow &window,
                                         const QSet<QString> &drawn, const QDateTime &now);
    // The row of a gate as the thread draws it: the gate's map with "id", and "key"
    // "gate_" + id.
    static QVariantMap rowOf(const FlowGateEvent &gate);
    // Gives the server's gates the publishing previews the request views read (once).
    static void installPreviews();
    // Whether the signed-in account saw the approval waiting in this program.
    static bool seenWaiting(const QString &approvalId);
    // Forgets what every account saw (tests; sign-out forgets it too).
    static void resetForTests();
};

} // namespace qm
