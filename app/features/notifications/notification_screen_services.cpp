#include "features/notifications/notification_screen_services.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

namespace qm {

namespace {

constexpr qint64 kPreferencesTimeoutMs = 10'000;

QString heldConsent = QStringLiteral("approximate");

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QCoro::Task<QString> heldGetConsent() { co_return QString(heldConsent); }
QCoro::Task<void> heldSetConsent(QString value) {
    heldConsent = value;
    co_return;
}
QCoro::Task<int> nothingToWipe() { co_return 0; }
QCoro::Task<void> logAction(QVariantMap, QVariantMap action) {
    log::debug(QStringLiteral("[notifications] no action service for ") +
               action.value(QStringLiteral("id")).toString());
    co_return;
}

NotificationScreenServices &servicesHeld() {
    static NotificationScreenServices services;
    return services;
}

void fillDefaults(NotificationScreenServices &s) {
    if (!s.getPreferences)
        s.getPreferences = &NotificationScreenServices::defaultGetPreferences;
    if (!s.savePreferences)
        s.savePreferences = &NotificationScreenServices::defaultSavePreferences;
    if (!s.getConsent)
        s.getConsent = &heldGetConsent;
    if (!s.setConsent)
        s.setConsent = &heldSetConsent;
    if (!s.wipeTrail)
        s.wipeTrail = &nothingToWipe;
    if (!s.openChatFromHistory)
        s.openChatFromHistory = [](QVariantMap) { log::debug(QStringLiteral("[notifications] no chat opener")); };
    if (!s.createPostFromHistory)
        s.createPostFromHistory = [](QVariantMap) { log::debug(QStringLiteral("[notifications] no post opener")); };
    if (!s.actionFromHistory)
        s.actionFromHistory = &logAction;
}

} // namespace

CompanionPreferences CompanionPreferences::fromMap(const QVariantMap &map) {
    CompanionPreferences prefs;
    prefs.dailyLimit = int(readInt(map, {QStringLiteral("daily_limit")}, 1));
    prefs.customPrompt = readString(map, {QStringLiteral("custom_prompt")}, QString());
    const QString checkIn = readString(map, {QStringLiteral("check_in_preference")}, QString()).toLower();
    if (checkIn == QLatin1String("rarely") || checkIn == QLatin1String("sometimes") ||
        checkIn == QLatin1String("often"))
        prefs.checkInPreference = checkIn;
    return prefs;
}

NotificationScreenServices &NotificationScreenServices::current() {
    NotificationScreenServices &s = servicesHeld();
    fillDefaults(s);
    return s;
}

void NotificationScreenServices::reset() {
    servicesHeld() = NotificationScreenServices{};
    heldConsent = QStringLiteral("approximate");
}

QCoro::Task<CompanionPreferences> NotificationScreenServices::defaultGetPreferences() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return CompanionPreferences{};
    try {
        const QString path = QStringLiteral("/api/v1/notifications/preferences/") + uid;
        const HeaderMap headers;
        const ApiResponse response = co_await ApiClient::get(path, headers, kPreferencesTimeoutMs);
        const QVariantMap body = response.jsonMap();
        const QVariant prefs = body.value(QStringLiteral("preferences"));
        if (response.statusCode == 200 && body.value(QStringLiteral("success")).toBool() && isMap(prefs))
            co_return CompanionPreferences::fromMap(prefs.toMap());
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error loading notification preferences: ") + QString::fromUtf8(error.what()));
    }
    co_return CompanionPreferences{};
}

QCoro::Task<bool> NotificationScreenServices::defaultSavePreferences(QString checkIn, QString prompt, int dailyLimit) {
    const QString uid = signedInUid();
    if (uid.isEmpty()) {
        log::debug(QStringLiteral("Error: No user logged in"));
        co_return false;
    }
    try {
        const QVariantMap body{{QStringLiteral("user_id"), uid},
                               {QStringLiteral("daily_limit"), dailyLimit},
                               {QStringLiteral("custom_prompt"), prompt},
                               {QStringLiteral("check_in_preference"), checkIn}};
        const QString path = QStringLiteral("/api/v1/notifications/preferences");
        const HeaderMap headers;
        const ApiResponse response = co_await ApiClient::post(path, body, headers, kPreferencesTimeoutMs);
        co_return response.statusCode == 200 && response.jsonMap().value(QStringLiteral("success")).toBool();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("Error saving notification preferences: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace qm
