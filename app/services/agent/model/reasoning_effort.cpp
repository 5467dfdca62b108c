#include "services/agent/model/reasoning_effort.h"

namespace qm {

QStringList reasoningEffortLevels() {
    return {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"), QStringLiteral("xhigh"),
            QStringLiteral("max")};
}

ReasoningEffort reasoningEffortLevel(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString level = value.toString().trimmed().toLower();
    if (reasoningEffortLevels().contains(level))
        return level;
    return std::nullopt;
}

QStringList reasoningEffortsOf(const std::optional<QVariantMap> &modelEntry) {
    if (!modelEntry)
        return {};
    const QVariant raw = modelEntry->value(QStringLiteral("reasoning_efforts"));
    if (raw.typeId() != QMetaType::QVariantList && raw.typeId() != QMetaType::QStringList)
        return {};
    QStringList found;
    for (const QVariant &item : raw.toList()) {
        if (const ReasoningEffort level = reasoningEffortLevel(item))
            found.append(*level);
    }
    QStringList out;
    for (const QString &level : reasoningEffortLevels()) {
        if (found.contains(level))
            out.append(level);
    }
    return out;
}

ReasoningEffort defaultReasoningEffortOf(const std::optional<QVariantMap> &modelEntry) {
    if (!modelEntry)
        return std::nullopt;
    const ReasoningEffort level = reasoningEffortLevel(modelEntry->value(QStringLiteral("default_reasoning_effort")));
    if (level && reasoningEffortsOf(modelEntry).contains(*level))
        return level;
    return std::nullopt;
}

ReasoningEffort reasoningEffortToSend(const QVariant &chosen, const QVariant &modelDefault,
                                      const QStringList &offered) {
    const ReasoningEffort level = reasoningEffortLevel(chosen);
    if (!level || !offered.contains(*level))
        return std::nullopt;
    if (level == reasoningEffortLevel(modelDefault))
        return std::nullopt;
    return level;
}

ReasoningEffort reasoningEffortShown(const QVariant &chosen, const QVariant &modelDefault, const QStringList &offered) {
    const ReasoningEffort level = reasoningEffortLevel(chosen);
    if (level && offered.contains(*level))
        return level;
    const ReasoningEffort fallback = reasoningEffortLevel(modelDefault);
    if (fallback && offered.contains(*fallback))
        return fallback;
    return std::nullopt;
}

QList<ReasoningEffort> reasoningEffortChoices(const QVariant &modelDefault, const QStringList &offered) {
    QList<ReasoningEffort> out;
    const ReasoningEffort level = reasoningEffortLevel(modelDefault);
    if (!level || !offered.contains(*level))
        out.append(std::nullopt);
    for (const QString &o : offered)
        out.append(o);
    return out;
}

QString reasoningEffortLabel(const QVariant &value) {
    const ReasoningEffort level = reasoningEffortLevel(value);
    if (!level)
        return QStringLiteral("Default");
    static const QStringList labels = {QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High"),
                                       QStringLiteral("Extra high"), QStringLiteral("Max")};
    return labels.at(reasoningEffortLevels().indexOf(*level));
}

} // namespace qm
