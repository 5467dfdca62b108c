#include "services/update/update_info.h"

#include "foundation/values.h"

namespace qm {

std::optional<UpdateInfo> UpdateInfo::fromJson(const QVariantMap &json) {
    UpdateInfo info;
    info.version = stringText(json.value(QStringLiteral("version"))).trimmed();
    info.url = stringText(json.value(QStringLiteral("url"))).trimmed();
    info.sha256 = stringText(json.value(QStringLiteral("sha256"))).trimmed().toLower();
    info.notes = stringText(json.value(QStringLiteral("notes"))).trimmed();
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty())
        return std::nullopt;
    return info;
}

QVariantMap UpdateInfo::toMap() const {
    return QVariantMap{{QStringLiteral("version"), version},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("sha256"), sha256},
                       {QStringLiteral("notes"), notes}};
}

} // namespace qm
