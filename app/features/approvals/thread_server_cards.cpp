#include "features/approvals/thread_server_cards.h"

#include "core/account_scope.h"
#include "features/requests/review/approval_preview.h"
#include "foundation/values.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/device/approvals/browser_approval_service.h"
#include "services/requests/server_approvals.h"

#include <QHash>

#include <algorithm>

namespace qm {

namespace {

// Account -> the approval ids seen waiting.
QHash<QString, QSet<QString>> &seenByAccount() {
    static QHash<QString, QSet<QString>> seen;
    return seen;
}

QSet<QString> *seenHere() {
    clearAtSignOut(QStringLiteral("thread-server-cards-seen"), [] { seenByAccount().clear(); });
    const QString account = currentAccountId();
    if (account.isEmpty())
        return nullptr;
    return &seenByAccount()[account];
}

std::optional<qint64> createdMs(const QVariantMap &record) {
    const auto when = AgentRunInfo::when(record.value(QStringLiteral("createdAt")));
    if (!when || !when->isValid())
        return std::nullopt;
    return when->toMSecsSinceEpoch();
}

} // namespace

void ThreadServerCards::installPreviews() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    ServerApprovals::installPreviews(
        [](const QString &tool, const QVariantMap &args) {
            return ApprovalPreview::previewJson(ApprovalPreview::approvalPreviewOf(tool, args));
        },
        [](const QVariant &stored) { return ApprovalPreview::previewJson(ApprovalPreview::cleanPreview(stored)); });
}

QList<FlowGateEvent> ThreadServerCards::gatesFor(const QVariantList &records, const QVariantList &extra,
                                                 const QString &threadId, bool pendingOnly,
                                                 const ApprovalsWindow &window, const QSet<QString> &drawn,
                                                 const QDateTime &now) {
    QList<FlowGateEvent> gates;
    if (threadId.trimmed().isEmpty())
        return gates;
    installPreviews();
    QSet<QString> *seen = seenHere();
    QSet<QString> taken;
    const QVariantList all = records + extra;
    for (const QVariant &value : all) {
        const QVariantMap record = value.toMap();
        const QString id = scalarText(record.value(QStringLiteral("id"))).trimmed();
        if (id.isEmpty() || drawn.contains(id) || taken.contains(id))
            continue;
        if (!BrowserApprovalService::sameThread(scalarText(record.value(QStringLiteral("conversationId"))), threadId))
            continue;
        if (!window.holds(createdMs(record)))
            continue;
        const FlowGateEvent gate = ServerApprovals::fromRecord(record, now);
        const bool pending = gate.status == QLatin1String("pending");
        if (pendingOnly && !pending)
            continue;
        if (pending) {
            if (seen)
                seen->insert(id);
        } else if (!seen || !seen->contains(id)) {
            continue;
        }
        taken.insert(id);
        gates.append(gate);
    }
    std::stable_sort(gates.begin(), gates.end(), [](const FlowGateEvent &a, const FlowGateEvent &b) {
        const bool ta = a.askedAt && a.askedAt->isValid();
        const bool tb = b.askedAt && b.askedAt->isValid();
        if (ta != tb)
            return ta;
        return ta && *a.askedAt < *b.askedAt;
    });
    return gates;
}

QVariantMap ThreadServerCards::rowOf(const FlowGateEvent &gate) {
    QVariantMap row = gate.toJson();
    const QString id = gate.approvalId.value_or(QString()).trimmed();
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("key"), QStringLiteral("gate_") + id);
    return row;
}

bool ThreadServerCards::seenWaiting(const QString &approvalId) {
    const QSet<QString> *seen = seenHere();
    return seen && seen->contains(approvalId.trimmed());
}

void ThreadServerCards::resetForTests() { seenByAccount().clear(); }

} // namespace qm
