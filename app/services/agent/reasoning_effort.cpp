#include "services/agent/reasoning_effort.h"

namespace qm {

QStringList reasoningEffortLevels() {
    return {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high"), QStringLiteral("xhigh"),
            QStringLiteral("max")};
}

std::optional<QString> reasoningEffortLevel(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString level = value.toString().trimmed().toLower();
    if (reasoningEffortLevels().contains(level))
        return level;
    return std::nullopt;
}

} // namespace qm
