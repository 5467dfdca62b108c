#include "services/cache/snap_cache.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"

namespace qm {

QString SnapCache::fullKey(const QString &key) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return QStringLiteral("snap:") + (user ? user->uid : QStringLiteral("anon")) + QLatin1Char(':') + key;
}

std::optional<QVariantMap> SnapCache::read(const QString &key) {
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        if (!box.isOpen())
            return std::nullopt;
        const QVariant stored = box.get(fullKey(key));
        if (stored.typeId() != QMetaType::QString)
            return std::nullopt;
        const std::optional<QVariantMap> entry = json::decodeMap(stored.toString().toUtf8());
        if (!entry || !isMap(entry->value(QStringLiteral("data"))))
            return std::nullopt;
        return mapOf(entry->value(QStringLiteral("data")));
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[snap]"), QStringLiteral("unreadable: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

void SnapCache::write(const QString &key, const QVariantMap &data) {
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        if (!box.isOpen())
            return;
        const QVariantMap entry{{QStringLiteral("savedAt"), Clock::instance().nowMs()}, {QStringLiteral("data"), data}};
        box.put(fullKey(key), QString::fromUtf8(json::encode(entry)));
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[snap]"), QStringLiteral("not written: ") + QString::fromUtf8(error.what()));
    }
}

void SnapCache::writeList(const QString &key, const QVariantList &items) {
    write(key, QVariantMap{{QStringLiteral("items"), items}});
}

std::optional<QVariantList> SnapCache::readList(const QString &key) {
    const std::optional<QVariantMap> data = read(key);
    if (!data || !isList(data->value(QStringLiteral("items"))))
        return std::nullopt;
    QVariantList out;
    for (const QVariant &item : listOf(data->value(QStringLiteral("items"))))
        if (isMap(item))
            out << mapOf(item);
    return out;
}

void SnapCache::remove(const QString &key) {
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        if (box.isOpen())
            box.remove(fullKey(key));
    } catch (const std::exception &) {
        // Nothing to remove.
    }
}

} // namespace qm
