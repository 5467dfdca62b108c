#include "services/avatar/social/avatar_privacy.h"

#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <optional>

namespace qm::avatar_privacy {

namespace {

struct PrivacyFeatureAnswer {
    bool on = false;
    qint64 atMs = 0;
};
std::optional<PrivacyFeatureAnswer> g_privacyFeatureAnswer;

} // namespace

bool isPrivateProfile(const QVariantMap &avatar) {
    const QVariant settings = avatar.value(QStringLiteral("profileSettings"));
    if (settings.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariant flag = settings.toMap().value(QStringLiteral("privateProfile"));
    return flag.typeId() == QMetaType::Bool && flag.toBool();
}

QString avatarOwnerOf(const QVariantMap &avatar) {
    for (const char *key : {"userId", "ownerId", "uid", "user_id", "ownerUid"}) {
        const QVariant value = avatar.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    }
    return {};
}

bool privateProfileHiddenFrom(const QVariantMap &avatar, const QString &viewerUid) {
    if (!isPrivateProfile(avatar))
        return false;
    const QString owner = avatarOwnerOf(avatar);
    if (owner.isEmpty() || viewerUid.isEmpty())
        return true;
    return owner != viewerUid;
}

bool isPermissionDenied(const std::exception &error) {
    const auto *storeError = dynamic_cast<const platform::DocumentStoreError *>(&error);
    return storeError && storeError->code() == QLatin1String("permission-denied");
}

bool privateProfileFlagOn(const QVariantMap &featureDoc) {
    const QVariant flag = featureDoc.value(QStringLiteral("private_profile"));
    return flag.typeId() == QMetaType::Bool && flag.toBool();
}

QCoro::Task<bool> privateProfileSupported() {
    const qint64 now = Clock::instance().elapsedMs();
    if (g_privacyFeatureAnswer && now - g_privacyFeatureAnswer->atMs < kFeatureAnswerMs)
        co_return g_privacyFeatureAnswer->on;
    bool on = false;
    try {
        auto reading =
            platform::Platform::instance().documents().get(platform::DocumentStore::doc("site_config/app_features"));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        on = snapshot.exists && privateProfileFlagOn(snapshot.data);
    } catch (const std::exception &) {
        on = false;
    }
    g_privacyFeatureAnswer = PrivacyFeatureAnswer{on, Clock::instance().elapsedMs()};
    co_return on;
}

void forgetPrivacyFeatureAnswer() { g_privacyFeatureAnswer.reset(); }

} // namespace qm::avatar_privacy
