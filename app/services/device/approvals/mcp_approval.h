#pragma once
// The approval guard of tool-server (MCP) app calls: the device tool dispatcher runs
// every such call through McpApproval::guard before it is sent. Calls that need no
// approval go ahead at once; the others pass through the approval gate like every
// other action on this computer (kind "app", place "app://<app>").

#include "foundation/run_context.h"
#include "services/device/approvals/approval_gate.h"
#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The guard's result.
struct McpApprovalOutcome {
    bool allowed = false;     // the call may go ahead
    bool asked = false;       // the person was asked (the gate's outcome has an answer)
    bool unreachable = false; // nobody could be asked
    bool timedOut = false;    // nobody answered in time
    std::optional<QString> approvalId;

    bool operator==(const McpApprovalOutcome &) const = default;
};

// The mark the activity runner puts into the run context of the agent work of a post
// card the person has already approved. Browser-app calls that only send something
// out then go ahead without a second question.
struct ApprovedScheduledPost {
    bool approved = true;
};

// One tool-server call as the dispatcher hands it to the guard.
struct McpCall {
    QString app;
    QString tool;
    QVariantMap args;
    // The server's annotations of the tool and its description (from the MCP registry).
    std::optional<QVariantMap> annotations;
    QString description;
    // The browser's page and the text of the element the call targets (browser apps).
    QString pageUrl;
    QString targetText;
    // The turn the call comes in.
    bool attended = true;
    bool tainted = false;
    QStringList personsMessages;
    std::optional<QString> conversationId;
    std::optional<QVariantMap> requester;
    std::optional<QString> agentId;
    // How long a card waits; none for the gate's 300 s (requests from another device
    // pass 165 s).
    std::optional<qint64> timeoutMs;
    // Told the card's id, what and target just before the card is raised.
    std::function<void(const QString &approvalId, const QString &what, const QString &target)> onAsked;
};

class McpApproval {
public:
    static constexpr qint64 kDefaultTimeoutMs = 300'000;
    static constexpr qint64 kOtherDeviceTimeoutMs = 165'000;

    // Decides whether the call may be sent. `context` is the run context of the tool
    // call (its stop token ends a waiting question; it may carry ApprovedScheduledPost).
    static QCoro::Task<McpApprovalOutcome> guard(McpCall call, RunContext context);

    // The app is the agent's browser host ("BrowserOS", "browser-claw" ...).
    static bool isBrowserApp(const QString &app);
    // The run context carries the approved-post mark.
    static bool hasApprovedPostMark(const RunContext &context);
    // The outcome for the caller, from the gate's outcome.
    static McpApprovalOutcome outcomeOf(const GateOutcome &gate);

    // The gate the guard asks; tests put in their own (null puts back ApprovalGate::check).
    using GateCheck =
        std::function<QCoro::Task<GateOutcome>(ApprovalFacts, ApprovalRun, QString, RunContext, GateOptions)>;
    static void setGateForTests(GateCheck check);
};

} // namespace qm
