#pragma once
// The one dispatcher of device tools on this computer, for this computer's agent and
// for requests from the person's other devices, with the run state the approval
// engine reads.

#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qm {

// What a device tool call answers. A refusal is not a failed call: it comes back
// with ok true and a result whose "ok" is false and whose "refused" or "approval"
// key says why; callers read both.
struct DeviceToolResult {
    bool ok = false;
    QVariantMap result;
    QString error;
    std::optional<Failure> failure;

    static DeviceToolResult answer(QVariantMap result) { return {true, std::move(result), {}, std::nullopt}; }
    static DeviceToolResult failed(QString error) { return {false, {}, std::move(error), std::nullopt}; }
};

// A progress report of a running tool: "summary", "detail" and "status" ("running",
// "completed" or "approval_required"); approval reports add "approval_id",
// "approval_action" and "approval_detail".
using DeviceToolProgress = std::function<void(const QVariantMap &)>;

class DeviceTools {
public:
    explicit DeviceTools(bool attended = true) : attended(attended) {}

    bool attended = true;
    bool coordinator = false;
    std::optional<bool> productionMode;
    QString agentId;
    QStringList personsMessages;
    bool outsideWordsSeen = false;

    // Runs one device tool. agentId is the agent on whose behalf the call runs (none:
    // the active profile), grantName the name under which its scope grants the tool
    // (none: the tool's own name), remote marks a request from another device.
    QCoro::Task<DeviceToolResult> execute(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                          std::optional<QString> agentId = std::nullopt,
                                          std::optional<QString> grantName = std::nullopt, bool remote = false);

    // The services this computer offers on the device channel, and the device tools it
    // offers to the person's other devices: fixed lists less what this computer's
    // device policy switches off. Empty until the policy's filter is installed, so
    // nothing is offered before the policy is known.
    QStringList services() const;
    QStringList advertisedCapabilities() const;
    // The device policy's filter of what may be offered. The device channel installs it
    // (the approval engine that holds the policy sits beside the dispatcher's callers,
    // so the dispatcher takes the filter rather than reaching for the policy).
    using AdvertisedFilter = std::function<QStringList(const QStringList &names)>;
    static void setAdvertisedFilter(AdvertisedFilter filter);

    // Starts the dispatcher's run for one agent turn.
    void beginRun(const QString &previousReply, const QString &personMessage, const QStringList &personsWords);
    // The (tool name, arguments) of every call of a round, in call order. Hands the
    // file deletions of the round to the mass-delete guard as one plan.
    void planRound(const QList<QPair<QString, QVariantMap>> &calls);
    // Forgets what belongs to the conversation.
    void newConversation();

    // A claimed card turn: the run context carries a non-empty claim id.
    static bool inClaimedTurn(const RunContext &ctx) { return !ctx.claimId.trimmed().isEmpty(); }

    QString previousReply() const { return m_previousReply; }
    QString personMessage() const { return m_personMessage; }
    // The current time in microseconds, as text, when the run began.
    QString runStamp() const { return m_runStamp; }
    // The deletions of the last round handed to the mass-delete guard.
    QStringList plannedDeletes() const { return m_plannedDeletes; }

private:
    QString m_previousReply;
    QString m_personMessage;
    QString m_runStamp;
    QStringList m_plannedDeletes;
};

} // namespace qm
