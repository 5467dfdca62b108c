#include "services/agent/runs/brake_continue_controller.h"

namespace qm {

BrakeContinueController::BrakeContinueController(QObject *parent) : QObject(parent) {}

QString BrakeContinueController::brakeLine(std::optional<int> count) {
    if (count && *count >= 1)
        return QStringLiteral("Stopped after %1 rounds so it would not run on.").arg(*count);
    return QStringLiteral("Stopped here so it would not run on.");
}

void BrakeContinueController::setBrake(const QString &reason, std::optional<int> count) {
    m_reason = reason;
    m_count = count;
    Q_EMIT changed();
}

void BrakeContinueController::clear() { setBrake(QString(), std::nullopt); }

void BrakeContinueController::continueAfterBrake() {
    if (!shown())
        return;
    if (m_continue)
        m_continue();
    Q_EMIT continued();
}

} // namespace qm
