#include "services/agent/loop/activity_coordinators.h"

#include "core/account_scope.h"

namespace qm {

namespace {

QHash<QString, QString> &entries() {
    static QHash<QString, QString> map;
    return map;
}

} // namespace

QString ActivityCoordinators::keyOf(const QString &conversationId) {
    const QString trimmed = conversationId.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("__desktop_default__") : trimmed;
}

std::optional<QString> ActivityCoordinators::find(const QString &conversationId) {
    const auto found = entries().constFind(keyOf(conversationId));
    if (found == entries().constEnd())
        return std::nullopt;
    return *found;
}

void ActivityCoordinators::remember(const QString &conversationId, const QString &activityId) {
    clearAtSignOut(QStringLiteral("activity-coordinators"), [] { entries().clear(); });
    entries().insert(keyOf(conversationId), activityId);
}

void ActivityCoordinators::forget(const QString &conversationId, const QString &activityId) {
    const QString key = keyOf(conversationId);
    if (activityId.trimmed().isEmpty() || entries().value(key) == activityId.trimmed())
        entries().remove(key);
}

void ActivityCoordinators::clear() { entries().clear(); }

} // namespace qm
