#include "services/requests/server_approvals.h"

#include "foundation/clock.h"

namespace qm {

namespace {
FlowGateEvent pendingGate(const QString &approvalId, const QString &question) {
    FlowGateEvent gate = ServerApprovals::pendingReview(approvalId);
    gate.title = question.trimmed().isEmpty() ? ServerApprovals::fallbackQuestion() : question;
    return gate;
}
} // namespace

FlowGateEvent ServerApprovals::pendingReview(const QString &approvalId) {
    FlowGateEvent gate;
    gate.status = QStringLiteral("pending");
    gate.flow = QStringLiteral("editor-review");
    gate.editor = QStringLiteral("primary");
    gate.approvalId = approvalId;
    gate.askedAt = Clock::instance().now();
    return gate;
}

QString ServerApprovals::fallbackQuestion() { return QStringLiteral("Quillmere needs your OK to go on."); }

std::optional<FlowGateEvent> ServerApprovals::fromToolResult(const QVariantMap &result) {
    const QString id = result.value(QStringLiteral("approval_id")).toString().trimmed();
    if (id.isEmpty())
        return std::nullopt;
    QString question = result.value(QStringLiteral("question")).toString();
    if (question.trimmed().isEmpty())
        question = result.value(QStringLiteral("error")).toString();
    FlowGateEvent gate = pendingGate(id, question);
    const QString reason = result.value(QStringLiteral("reason")).toString().trimmed();
    if (!reason.isEmpty())
        gate.brief = reason;
    for (const QVariant &option : result.value(QStringLiteral("options")).toList()) {
        const QString text = option.toString();
        if (!text.trimmed().isEmpty())
            gate.options.append(text);
    }
    QString eventId = result.value(QStringLiteral("event_id")).toString();
    if (eventId.trimmed().isEmpty())
        eventId = result.value(QStringLiteral("eventId")).toString();
    if (!eventId.trimmed().isEmpty())
        gate.eventId = eventId;
    if (const QVariant preview = result.value(QStringLiteral("preview")); preview.typeId() == QMetaType::QVariantMap)
        gate.preview = preview.toMap();
    return gate;
}

std::optional<FlowGateEvent> ServerApprovals::fromJobQuestion(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QString id = map.value(QStringLiteral("approval_id")).toString().trimmed();
    if (id.isEmpty() || map.value(QStringLiteral("reason")).toString() == QLatin1String("denied"))
        return std::nullopt;
    return pendingGate(id, map.value(QStringLiteral("question")).toString());
}

} // namespace qm
