#include "services/avatars/automation_policy.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <cmath>

namespace qm {

namespace {

bool policySwitch(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// false when the value is of a kind a count cannot be read from.
bool policyCount(const QVariantMap &map, const char *key, qint64 *out) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull()) {
        *out = 0;
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *out = value.toLongLong();
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return false;
        *out = static_cast<qint64>(std::trunc(number));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

AutoApprovePolicy AutoApprovePolicy::fromJson(const QVariantMap &map) {
    return {policySwitch(map, "video"), policySwitch(map, "music"), policySwitch(map, "image"),
            policySwitch(map, "text"), policySwitch(map, "journalEntries")};
}

QVariantMap AutoApprovePolicy::toJson() const {
    return {{QStringLiteral("video"), video},
            {QStringLiteral("music"), music},
            {QStringLiteral("image"), image},
            {QStringLiteral("text"), text},
            {QStringLiteral("journalEntries"), journalEntries}};
}

std::optional<AutomationPolicy> AutomationPolicy::fromJson(const QVariantMap &map) {
    AutomationPolicy policy;
    policy.autoVideo = policySwitch(map, "autoVideo");
    policy.autoMusic = policySwitch(map, "autoMusic");
    policy.autoImage = policySwitch(map, "autoImage");
    policy.autoText = policySwitch(map, "autoText");
    policy.autoJournalEntries = policySwitch(map, "autoJournalEntries");
    if (!policyCount(map, "videosPerDay", &policy.videosPerDay) ||
        !policyCount(map, "musicPerDay", &policy.musicPerDay) ||
        !policyCount(map, "imagesPerDay", &policy.imagesPerDay) ||
        !policyCount(map, "textPostsPerDay", &policy.textPostsPerDay) ||
        !policyCount(map, "journalEntriesPerDay", &policy.journalEntriesPerDay))
        return std::nullopt;
    const QVariant approve = map.value(QStringLiteral("autoApprove"));
    if (approve.isValid() && !approve.isNull()) {
        if (approve.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        policy.autoApprove = AutoApprovePolicy::fromJson(approve.toMap());
    }
    return policy;
}

QVariantMap AutomationPolicy::toJson() const {
    return {{QStringLiteral("autoVideo"), autoVideo},
            {QStringLiteral("videosPerDay"), videosPerDay},
            {QStringLiteral("autoMusic"), autoMusic},
            {QStringLiteral("musicPerDay"), musicPerDay},
            {QStringLiteral("autoImage"), autoImage},
            {QStringLiteral("imagesPerDay"), imagesPerDay},
            {QStringLiteral("autoText"), autoText},
            {QStringLiteral("textPostsPerDay"), textPostsPerDay},
            {QStringLiteral("autoJournalEntries"), autoJournalEntries},
            {QStringLiteral("journalEntriesPerDay"), journalEntriesPerDay},
            {QStringLiteral("autoApprove"), autoApprove.toJson()}};
}

AutomationPolicy AutomationPolicy::clone() const { return fromJson(toJson()).value_or(AutomationPolicy{}); }

QString AutomationPolicy::policyPath(const QString &uid, const QString &avatarId) {
    return QStringLiteral("/api/v1/automation/avatars/") + uid + QLatin1Char('/') + avatarId +
           QStringLiteral("/policy");
}

QCoro::Task<std::optional<AutomationPolicy>> AutomationPolicy::load(QString uid, QString avatarId) {
    if (uid.isEmpty())
        co_return std::nullopt;
    try {
        auto asking = ApiClient::get(policyPath(uid, avatarId));
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode != 200) {
            log::debug(QStringLiteral("[avatars] automation policy not read: status ") +
                       QString::number(response.statusCode));
            co_return std::nullopt;
        }
        const auto decoded = json::decodeMap(response.body);
        if (!decoded)
            co_return std::nullopt;
        const QVariant policy = decoded->value(QStringLiteral("policy"));
        if (!policy.isValid() || policy.isNull())
            co_return fromJson({});
        if (policy.typeId() != QMetaType::QVariantMap)
            co_return std::nullopt;
        co_return fromJson(policy.toMap());
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("[avatars] automation policy not read: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
