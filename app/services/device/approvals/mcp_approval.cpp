#include "services/device/approvals/mcp_approval.h"

#include "services/device/approvals/mcp_approval_rules.h"

#include <QRegularExpression>

namespace qm {

namespace {

McpApproval::GateCheck &gateOverride() {
    static McpApproval::GateCheck check;
    return check;
}

QCoro::Task<GateOutcome> checkWithGate(ApprovalFacts facts, ApprovalRun run, QString kind, RunContext context,
                                       GateOptions options) {
    if (const McpApproval::GateCheck &check = gateOverride())
        return check(std::move(facts), std::move(run), std::move(kind), std::move(context), std::move(options));
    return ApprovalGate::check(std::move(facts), std::move(run), std::move(kind), std::move(context),
                               std::move(options));
}

} // namespace

void McpApproval::setGateForTests(GateCheck check) { gateOverride() = std::move(check); }

bool McpApproval::isBrowserApp(const QString &app) {
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]+"));
    const QString squeezed = app.toLower().remove(notWord);
    return squeezed.contains(QLatin1String("browseros")) || squeezed.contains(QLatin1String("browserclaw"));
}

bool McpApproval::hasApprovedPostMark(const RunContext &context) {
    const std::shared_ptr<ApprovedScheduledPost> mark = context.get<ApprovedScheduledPost>();
    return mark && mark->approved;
}

McpApprovalOutcome McpApproval::outcomeOf(const GateOutcome &gate) {
    McpApprovalOutcome outcome;
    outcome.allowed = gate.allowed;
    outcome.asked = gate.answer.has_value();
    outcome.unreachable = gate.answer == ApprovalAnswer::unreachable;
    outcome.timedOut = gate.answer == ApprovalAnswer::timedOut;
    outcome.approvalId = gate.approvalId;
    return outcome;
}

QCoro::Task<McpApprovalOutcome> McpApproval::guard(McpCall call, RunContext context) {
    const std::optional<ApprovalFacts> facts = McpApprovalRules::facts(call.app, call.tool, call.args, call.annotations,
                                                                       call.description, call.pageUrl, call.targetText);
    McpApprovalOutcome outcome;
    if (!facts) {
        outcome.allowed = true;
        co_return outcome;
    }
    // A post the person already approved: the browser may send it out, nothing more.
    if (hasApprovedPostMark(context) && isBrowserApp(call.app) &&
        McpApprovalRules::isOutboundOnly(call.tool, call.args, call.pageUrl, call.targetText)) {
        outcome.allowed = true;
        co_return outcome;
    }

    ApprovalRun run;
    run.attended = call.attended;
    run.tainted = call.tainted;
    run.personsMessages = call.personsMessages;
    run.conversationId = call.conversationId;
    run.requester = call.requester;
    run.agentId = call.agentId;

    GateOptions options;
    options.where = QString::fromUtf8("app://") + call.app;
    options.timeoutMs = call.timeoutMs.value_or(kDefaultTimeoutMs);
    if (call.onAsked) {
        auto tell = call.onAsked;
        options.onAsked = [tell](const ApprovalRequest &request) {
            tell(request.id, request.facts.what, request.facts.target);
        };
    }
    auto checking =
        checkWithGate(*facts, std::move(run), QString::fromUtf8("app"), std::move(context), std::move(options));
    const GateOutcome gate = co_await std::move(checking);
    co_return outcomeOf(gate);
}

} // namespace qm
