#include "features/main/controller/home_controller.h"

namespace qm {

std::optional<std::pair<FlowGateEvent, qsizetype>>
HomeController::pendingTypedGate(const QList<AgentChatMessage> &messages) {
    if (messages.isEmpty() || messages.last().isUser())
        return std::nullopt;
    const QVariantList events = messages.last().streamingEvents.value_or(QVariantList());
    for (qsizetype i = events.size() - 1; i >= 0; --i) {
        const QVariantMap map = events.at(i).toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        const FlowGateEvent gate = FlowGateEvent::fromJson(map);
        const QString status = gate.status.trimmed().toLower();
        if (gate.flow.trimmed() != QLatin1String("editor-review") ||
            !gate.approvalId.value_or(QString()).trimmed().isEmpty() ||
            gate.activityId.value_or(QString()).trimmed().isEmpty() ||
            (status != QLatin1String("pending") && status != QLatin1String("error")))
            return std::nullopt;
        return std::make_pair(gate, messages.size() - 1);
    }
    return std::nullopt;
}

AgentChatMessage HomeController::withGateStatus(const AgentChatMessage &message, const QString &status,
                                                const std::optional<QString> &selectedOption) {
    if (!message.streamingEvents)
        return message;
    QVariantList events = *message.streamingEvents;
    for (QVariant &e : events) {
        QVariantMap map = e.toMap();
        if (map.value(QStringLiteral("type")).toString() != QLatin1String("flow_gate"))
            continue;
        auto settle = [&](QVariantMap &gate) {
            gate.insert(QStringLiteral("status"), status);
            if (selectedOption)
                gate.insert(QStringLiteral("selected_option"), *selectedOption);
        };
        if (map.value(QStringLiteral("gate")).typeId() == QMetaType::QVariantMap) {
            QVariantMap gate = map.value(QStringLiteral("gate")).toMap();
            settle(gate);
            map.insert(QStringLiteral("gate"), gate);
        } else {
            settle(map);
        }
        e = map;
    }
    AgentChatMessage out = message;
    out.streamingEvents = events;
    return out;
}

} // namespace qm
