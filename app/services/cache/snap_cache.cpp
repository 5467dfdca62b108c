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

namespace {

void snapCacheReadFailed(const QString &key, const QString &error) {
    log::debug(QStringLiteral("SnapCache read failed for ") + key + QStringLiteral(": ") + error);
}

} // namespace

std::optional<QVariantMap> SnapCache::read(const QString &key) {
    try {
        platform::SettingsBox &box = platform::Platform::instance().settings();
        if (!box.isOpen())
            return std::nullopt;
        const QVariant stored = box.get(fullKey(key));
        if (!stored.isValid() || stored.isNull())
            return std::nullopt;
        if (stored.typeId() != QMetaType::QString) {
            snapCacheReadFailed(key, QStringLiteral("the stored value is not text"));
            return std::nullopt;
        }
        json::DecodeError error;
        const std::optional<QVariant> entry = json::decode(stored.toString().toUtf8(), &error);
        if (!entry) {
            snapCacheReadFailed(key, error.message.isEmpty() ? QStringLiteral("not valid JSON") : error.message);
            return std::nullopt;
        }
        if (!isMap(*entry) || !isMap(mapOf(*entry).value(QStringLiteral("data"))))
            return std::nullopt;
        return mapOf(mapOf(*entry).value(QStringLiteral("data")));
    } catch (const std::exception &error) {
        snapCacheReadFailed(key, QString::fromUtf8(error.what()));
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
        log::debug(QStringLiteral("SnapCache write failed for ") + key + QStringLiteral(": ") +
                   QString::fromUtf8(error.what()));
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
