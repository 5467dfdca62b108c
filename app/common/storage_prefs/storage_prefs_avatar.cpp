// The cached current avatar of each account: its map under
// "currentAvatarData_<uid>" and its name under "currentAvatarName_<uid>".
#include "common/storage_prefs/storage_prefs.h"

#include "common/storage_prefs/storage_prefs_log.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"

namespace qm::StoragePrefs {

namespace {

QString mapKey(const QString &uid) { return QString::fromUtf8("currentAvatarData_") + uid; }
QString nameKey(const QString &uid) { return QString::fromUtf8("currentAvatarName_") + uid; }

} // namespace

QCoro::Task<std::optional<QVariantMap>> getCachedCurrentAvatarMap() {
    try {
        const auto uid = userId();
        if (!uid)
            co_return std::nullopt;
        const auto text = prefs().getString(mapKey(*uid));
        if (!text || text->isEmpty())
            co_return std::nullopt;
        const auto decoded = json::decode(text->toUtf8());
        if (!decoded || !isMap(*decoded))
            co_return std::nullopt;
        co_return decoded->toMap();
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("getCachedCurrentAvatarMap failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> cacheCurrentAvatarMap(QVariantMap avatar, QString uid) {
    try {
        const auto current = userId();
        if (!current || avatar.isEmpty() || *current != uid)
            co_return;
        prefs().setString(mapKey(uid), QString::fromUtf8(json::encode(QVariant(toJsonSafeMap(avatar)))));
        const QVariant name = avatar.value(QString::fromUtf8("name"));
        if (isNull(name))
            co_return;
        if (name.typeId() != QMetaType::QString)
            throw StoragePrefsError(QString::fromUtf8("\"name\" is not text"));
        if (!name.toString().trimmed().isEmpty())
            co_await cacheCurrentAvatarName(name.toString(), uid);
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("cacheCurrentAvatarMap failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> cacheCurrentAvatarName(QString name, std::optional<QString> forUid) {
    try {
        const auto current = userId();
        const QString trimmed = name.trimmed();
        if (!current || (forUid && *forUid != *current) || trimmed.isEmpty())
            co_return;
        const QString uid = *current;
        prefs().setString(nameKey(uid), trimmed);
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("cacheCurrentAvatarName failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::optional<QString>> getCachedCurrentAvatarName() {
    try {
        const auto uid = userId();
        if (!uid)
            co_return std::nullopt;
        const auto name = prefs().getString(nameKey(*uid));
        if (!name || name->trimmed().isEmpty())
            co_return std::nullopt;
        co_return name->trimmed();
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("getCachedCurrentAvatarName failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<void> clearCurrentAvatarCache(QString uid) {
    try {
        prefs().remove(mapKey(uid));
        prefs().remove(nameKey(uid));
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("clearCurrentAvatarCache failed: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}

QCoro::Task<std::optional<QString>> currentAvatarName() {
    try {
        if (auto cached = co_await getCachedCurrentAvatarName())
            co_return cached;
        const auto uid = userId();
        if (!uid) {
            slog::warning(QString::fromUtf8("currentAvatarName: No authenticated user"));
            co_return std::nullopt;
        }
        const auto userRef = platform::DocumentStore::doc(QString::fromUtf8("users/") + *uid);
        const auto userDoc = co_await documents().get(userRef);
        if (!userDoc.exists) {
            slog::warning(QString::fromUtf8("currentAvatarName: User document not found"));
            co_return std::nullopt;
        }
        if (userDoc.data.isEmpty())
            co_return std::nullopt;
        const QVariant current = userDoc.data.value(QString::fromUtf8("currentAvatar"));
        if (isNull(current)) {
            slog::warning(QString::fromUtf8("currentAvatarName: No currentAvatar field in user doc"));
            co_return std::nullopt;
        }
        if (!isMap(current))
            throw StoragePrefsError(QString::fromUtf8("\"currentAvatar\" is not a map"));
        const QVariantMap avatar = current.toMap();
        const QVariant name = avatar.value(QString::fromUtf8("name"));
        if (name.typeId() == QMetaType::QString && !name.toString().isEmpty()) {
            co_await cacheCurrentAvatarName(name.toString(), *uid);
            co_return name.toString();
        }
        const QVariant idValue = avatar.value(QString::fromUtf8("id"));
        if (isNull(idValue))
            co_return std::nullopt;
        const QString id = idValue.toString().trimmed();
        if (id.isEmpty())
            co_return std::nullopt;
        const auto avatarRef = platform::DocumentStore::doc(QString::fromUtf8("users/%1/avatars/%2").arg(*uid, id));
        const auto avatarDoc = co_await documents().get(avatarRef);
        if (!avatarDoc.exists) {
            slog::warning(QString::fromUtf8("currentAvatarName: Avatar doc not found for ID: ") + id);
            co_return std::nullopt;
        }
        const QVariant avatarName = avatarDoc.data.value(QString::fromUtf8("name"));
        if (isNull(avatarName))
            co_return std::nullopt;
        if (avatarName.typeId() != QMetaType::QString)
            throw StoragePrefsError(QString::fromUtf8("avatar \"name\" is not text"));
        if (!avatarName.toString().trimmed().isEmpty())
            co_await cacheCurrentAvatarName(avatarName.toString(), *uid);
        co_return avatarName.toString();
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Error getting current avatar name: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

} // namespace qm::StoragePrefs
