#include "services/notification/notification_preferences.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/notification/interactive_envelope.h"

#include <exception>

namespace qm {

NotificationPreferences NotificationPreferences::fromJson(const QVariantMap &map) {
    NotificationPreferences prefs;
    const QVariant limit = map.value(QStringLiteral("daily_limit"));
    if (limit.isValid() && !isNull(limit)) {
        if (!isWholeNumber(limit))
            throw NotificationRecordError("\"daily_limit\" must be an integer");
        prefs.dailyLimit = limit.toLongLong();
    }
    const QVariant prompt = map.value(QStringLiteral("custom_prompt"));
    if (prompt.isValid() && !isNull(prompt)) {
        if (prompt.typeId() != QMetaType::QString)
            throw NotificationRecordError("\"custom_prompt\" must be a text");
        prefs.customPrompt = prompt.toString();
    }
    const QVariant updated = map.value(QStringLiteral("updated_at"));
    if (updated.isValid() && !isNull(updated)) {
        if (updated.typeId() != QMetaType::QString)
            throw NotificationRecordError("\"updated_at\" must be a text");
        prefs.updatedAt = updated.toString();
    }
    const QString checkIn = textForm(map.value(QStringLiteral("check_in_preference"))).toLower();
    if (checkIn == QLatin1String("rarely") || checkIn == QLatin1String("often") ||
        checkIn == QLatin1String("sometimes"))
        prefs.checkInPreference = checkIn;
    return prefs;
}

QVariantMap NotificationPreferences::toJson() const {
    return {{QStringLiteral("daily_limit"), dailyLimit},
            {QStringLiteral("custom_prompt"), customPrompt},
            {QStringLiteral("updated_at"), updatedAt ? QVariant(*updatedAt) : QVariant::fromValue(nullptr)},
            {QStringLiteral("check_in_preference"), checkInPreference}};
}

QCoro::Task<NotificationPreferences> NotificationPreferencesService::getPreferences() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return NotificationPreferences::defaults();
    std::exception_ptr failure;
    try {
        auto getting =
            ApiClient::get(QString::fromLatin1(kPath) + QLatin1Char('/') + user->uid, HeaderMap(), kTimeoutMs);
        const ApiResponse answer = co_await std::move(getting);
        log::print(QStringLiteral("Get preferences response: ") + QString::number(answer.statusCode) +
                   QStringLiteral(" - ") + answer.text());
        const QVariantMap body = answer.jsonMap();
        const QVariant prefs = body.value(QStringLiteral("preferences"));
        if (answer.statusCode == 200 && body.value(QStringLiteral("success")) == QVariant(true) && isMap(prefs))
            co_return NotificationPreferences::fromJson(mapOf(prefs));
        co_return NotificationPreferences::defaults();
    } catch (...) {
        failure = std::current_exception();
    }
    log::print(QStringLiteral("Error getting notification preferences: ") + log::describe(failure));
    co_return NotificationPreferences::defaults();
}

QCoro::Task<bool> NotificationPreferencesService::savePreferences(QString checkIn, QString prompt, qint64 dailyLimit) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        log::print(QStringLiteral("Error: No user logged in"));
        co_return false;
    }
    std::exception_ptr failure;
    try {
        const QVariantMap body{{QStringLiteral("user_id"), user->uid},
                               {QStringLiteral("daily_limit"), dailyLimit},
                               {QStringLiteral("custom_prompt"), prompt},
                               {QStringLiteral("check_in_preference"), checkIn}};
        auto posting = ApiClient::post(QString::fromLatin1(kPath), body, HeaderMap(), kTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        log::print(QStringLiteral("Save preferences response: ") + QString::number(answer.statusCode) +
                   QStringLiteral(" - ") + answer.text());
        co_return answer.statusCode == 200 && answer.jsonMap().value(QStringLiteral("success")) == QVariant(true);
    } catch (...) {
        failure = std::current_exception();
    }
    log::print(QStringLiteral("Error saving notification preferences: ") + log::describe(failure));
    co_return false;
}

} // namespace qm
