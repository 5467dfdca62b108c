#pragma once
// Approvals that the backend holds, not this computer. When a server tool or job needs
// the person's OK during a turn, the backend keeps a record under the person's
// `agent_approvals` and reports the waiting approval in the turn's stream (a tool
// result, a job question, or an approval card on a thinking step, a tool call or the
// final response). These operations turn each of those into a flow gate that names the
// held approval, follow the stored record live, and fold the record's state into the
// gate, so that the chat's card shows it waiting, answered, lapsed or stopped.
//
// The records are only read here. The thread streams are shared per account and
// thread and forgotten at sign-out, so the next person on this computer never reads
// the previous one's approvals.

#include "core/shared_stream.h"
#include "models/agent/search_agent_stream_models.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

namespace qm {

class ServerApprovals {
public:
    static constexpr const char *kCollection = "agent_approvals";
    static constexpr const char *kLegacyPrefix = "c_legacy_";
    // The thread streams: kept 30 s after their last listener, reconnected after 2 s
    // doubled per failure, at most 120 s.
    static constexpr qint64 kThreadGraceMs = 30'000;
    static constexpr qint64 kThreadRetryMs = 2'000;
    static constexpr qint64 kThreadRetryMaxMs = 120'000;

    // The stored preview of a publishing step, as the request views read it: a tool's
    // arguments read into a preview, and a stored preview cleaned. Installed by the
    // screens that show the previews (services cannot read them); without them a gate
    // carries no preview.
    using PreviewOfCall = std::function<std::optional<QVariantMap>(const QString &tool, const QVariantMap &args)>;
    using PreviewCleaner = std::function<std::optional<QVariantMap>(const QVariant &stored)>;
    static void installPreviews(PreviewOfCall ofCall, PreviewCleaner clean);

    // Shown when an approval names no question of its own: the contract's device
    // fallback question ("Allow this step?").
    static QString fallbackQuestion();
    // A pending editor-review gate for the approval, asked now; nothing else set.
    static FlowGateEvent pendingReview(const QString &approvalId);

    // The gate of one stored record ("id" its approval id), merged with the record.
    static FlowGateEvent fromRecord(const QVariantMap &record, const QDateTime &now);
    // The gate with the record's state folded in; none leaves the gate as it is.
    static FlowGateEvent merge(const FlowGateEvent &gate, const std::optional<QVariantMap> &record,
                               const QDateTime &now);
    // The gate of an approval card ("approval_id" not blank), or none.
    static std::optional<FlowGateEvent> fromCard(const QVariant &card);
    // The gate of the approval card a thinking step, tool call or final response
    // carries; none for other events or without a card.
    static std::optional<FlowGateEvent> fromStreamEvent(const AnswerEventPtr &event);
    // A pending gate for the result's "approval_id", or none when it has none.
    static std::optional<FlowGateEvent> fromToolResult(const QVariantMap &result);
    // A pending gate for a job's question ("approval_id" not empty, "reason" not
    // "denied"), or none.
    static std::optional<FlowGateEvent> fromJobQuestion(const QVariant &value);
    // Appends a stream event to a live turn's events, keeping one gate per approval id:
    // a gate already there is not added again, and an event's card adds its gate after
    // it unless one with that id is there.
    static void addTo(QList<AnswerEventPtr> &events, const AnswerEventPtr &event);
    // The approval ids already drawn: the live gates' and the stored "flow_gate" events'.
    static QSet<QString> drawnIn(const QList<AnswerEventPtr> &live, const QList<QVariantMap> &stored);

    // Follows one approval of the signed-in person: its record at every change, none
    // while it does not exist. Nobody signed in or a blank id: one none, then nothing.
    // Standing-permission and ads ids are followed through their own services. A
    // failing listener is swallowed.
    using RecordHandler = std::function<void(const std::optional<QVariantMap> &)>;
    static StreamSubscription watch(const QString &approvalId, RecordHandler onRecord);

    // Follows the approval records of one chat thread (stored under the thread id or
    // "c_legacy_" and it), each with "id" first; one shared stream per account and
    // thread. Nobody signed in or a blank id: one empty list, then nothing. A failing
    // query reaches onError and is tried again.
    using ListHandler = std::function<void(const QVariantList &)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    static StreamSubscription ofThread(const QString &threadId, ListHandler onList, ErrorHandler onError = {});
    // How many thread streams are kept (for the signed-in account and in all).
    static int threadStreamCount();

    // Forgets every thread stream (tests; sign-out forgets them too).
    static void resetForTests();
};

} // namespace qm
