#include "services/update/update_info.h"

namespace qm {

namespace {
QString textOf(const QVariantMap &json, const char *key) {
    const QVariant value = json.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return QString();
    return value.toString().trimmed();
}
} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QVariantMap &json) {
    UpdateInfo info;
    info.version = textOf(json, "version");
    info.url = textOf(json, "url");
    info.sha256 = textOf(json, "sha256").toLower();
    info.notes = textOf(json, "notes");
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
