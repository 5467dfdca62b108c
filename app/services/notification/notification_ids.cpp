#include "services/notification/notification_ids.h"

#include "foundation/values.h"

namespace qm {

bool NotificationIds::isClose(const QVariantMap &data) {
    return textForm(data.value(QStringLiteral("type"))) == QLatin1String("approval_closed");
}

bool NotificationIds::isSilent(const QVariantMap &data, const std::optional<QString> &body,
                               const std::optional<QString> &title) {
    if (isClose(data))
        return true;
    if (textForm(data.value(QStringLiteral("type"))) == QLatin1String("context_probe"))
        return true;
    if ((title && !title->trimmed().isEmpty()) || (body && !body->trimmed().isEmpty()))
        return false;
    if (!textForm(data.value(QStringLiteral("title"))).trimmed().isEmpty())
        return false;
    return textForm(data.value(QStringLiteral("body"))).trimmed().isEmpty();
}

} // namespace qm
