#include "services/device/presence/qm_device.h"

#include "foundation/values.h"

namespace qm {

namespace {

// Each element as text, empty ones dropped.
QStringList texts(const QVariant &value) {
    QStringList out;
    for (const QVariant &element : listOf(value)) {
        const QString text = scalarText(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

// Service and capability names: an object gives its "name".
QStringList names(const QVariant &value) {
    QStringList out;
    for (const QVariant &element : listOf(value))
        out.append(isMap(element) ? scalarText(mapOf(element).value(QStringLiteral("name"))) : scalarText(element));
    return out;
}

// "best_for": a list of kinds, or an object whose keys set to true are the kinds.
QStringList kindsOf(const QVariant &value) {
    QStringList out;
    if (isList(value)) {
        for (const QVariant &element : listOf(value)) {
            const QString kind = scalarText(element).trimmed();
            if (!kind.isEmpty())
                out.append(kind);
        }
    } else if (isMap(value)) {
        const QVariantMap map = mapOf(value);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (it.value().typeId() == QMetaType::Bool && it.value().toBool() && !it.key().trimmed().isEmpty())
                out.append(it.key().trimmed());
        }
    }
    return out;
}

QString textOr(const QVariantMap &map, const QString &key, const QString &fallback) {
    const QVariant value = map.value(key);
    return isNull(value) ? fallback : scalarText(value);
}

} // namespace

QmDevice QmDevice::fromJson(const QVariantMap &map, const QString &selfId) {
    QmDevice d;
    d.id = textOr(map, QStringLiteral("id"), QString());
    const QString name = textOr(map, QStringLiteral("name"), QString());
    d.name = name.trimmed().isEmpty() ? QStringLiteral("Unknown device") : name;
    d.ids = texts(map.value(QStringLiteral("ids")));
    d.machineId = textOr(map, QStringLiteral("machineId"), QString());
    d.facts = mapOf(map.value(QStringLiteral("facts")));
    d.kinds = kindsOf(map.value(QStringLiteral("best_for")));
    d.platform = textOr(map, QStringLiteral("platform"), QStringLiteral("unknown"));
    d.form = textOr(map, QStringLiteral("form"), QStringLiteral("desktop"));
    d.apps = texts(map.value(QStringLiteral("apps")));
    const QVariant skills = map.value(QStringLiteral("skills"));
    d.skills = isNumber(skills) ? truncatedNumber(skills).value_or(0) : 0;
    const QVariant target = map.value(QStringLiteral("target"));
    d.target = target.typeId() == QMetaType::Bool && target.toBool();
    d.isSelf = !d.id.isEmpty() && d.id == selfId;
    d.services = names(map.value(QStringLiteral("services")));
    d.capabilities = names(map.value(QStringLiteral("capabilities")));
    return d;
}

bool QmDevice::isThisMachine(const QString &deviceId, const QString &machine) const {
    const QString wanted = deviceId.trimmed();
    if (!wanted.isEmpty() && (wanted == id || ids.contains(wanted)))
        return true;
    const QString m = machine.trimmed().toLower();
    return !m.isEmpty() && m == machineId.trimmed().toLower();
}

bool QmDevice::opensEditors() const {
    return services.contains(QStringLiteral("open_editor")) || capabilities.contains(QStringLiteral("open_editor"));
}

bool QmDevice::canCoordinateActivity() const {
    const QString coordinator = QStringLiteral("activity_coordinator");
    if (services.contains(coordinator) || capabilities.contains(coordinator))
        return true;
    static const QStringList desktops{QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("linux")};
    if (!desktops.contains(platform))
        return false;
    const QStringList offered = services + capabilities;
    return offered.contains(QStringLiteral("open_editor")) && offered.contains(QStringLiteral("notify_user"));
}

} // namespace qm
