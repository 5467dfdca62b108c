#include "features/notifications/notification_screen_services.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/location/location_service.h"
#include "services/notification/interactive_envelope.h"
#include "services/notification/notification_preferences.h"
#include "services/notification/notification_service.h"

namespace qm {

namespace {

QCoro::Task<CompanionPreferences> storedPreferences() {
    auto reading = NotificationPreferencesService::getPreferences();
    const NotificationPreferences stored = co_await std::move(reading);
    CompanionPreferences prefs;
    prefs.dailyLimit = int(stored.dailyLimit);
    prefs.customPrompt = stored.customPrompt;
    prefs.checkInPreference = stored.checkInPreference;
    co_return prefs;
}

QCoro::Task<bool> savedPreferences(QString checkIn, QString prompt, int dailyLimit) {
    auto saving = NotificationPreferencesService::savePreferences(checkIn, prompt, dailyLimit);
    co_return co_await std::move(saving);
}

QCoro::Task<QString> storedConsent() {
    auto reading = LocationService::getConsent();
    const LocationConsent consent = co_await std::move(reading);
    co_return LocationConsents::name(consent);
}

QCoro::Task<void> storeConsent(QString value) {
    const LocationConsent consent = LocationConsents::parse(value);
    auto storing = LocationService::setConsent(consent);
    co_await std::move(storing);
}

QCoro::Task<int> deleteTrail() {
    auto wiping = LocationService::wipeTrail();
    co_return co_await std::move(wiping);
}

QCoro::Task<void> reportFromHistory(NotificationActionReport report) {
    auto reporting = NotificationService::reportActionToServer(std::move(report));
    co_await std::move(reporting);
}

// An api call is awaited here (reported to the backend beside it, as the service
// does), so the card stays busy until the call has an answer; every other action goes
// to the notification service as it is.
QCoro::Task<void> runHistoryAction(QVariantMap entry, NotificationActionModel action) {
    if (action.type != NotificationActionType::apiCall) {
        NotificationService::triggerActionFromHistory(entry, action);
        co_return;
    }
    const QVariantMap payload = NotificationService::historyPayload(entry);
    const QVariant id = payload.value(QStringLiteral("notification_id"));
    if (id.typeId() == QMetaType::QString && !id.toString().isEmpty()) {
        NotificationActionReport report;
        report.actionId = action.id;
        report.notificationId = id.toString();
        report.loopId = textForm(payload.value(QStringLiteral("loop_id")));
        report.questionId = textForm(payload.value(QStringLiteral("question_id")));
        report.conversationId = textForm(payload.value(QStringLiteral("conversationId")));
        report.actionLabel = NotificationService::labelForAction(payload, action.id).value_or(QString());
        spawn(reportFromHistory(report));
    }
    if (!action.submitEndpoint || action.submitEndpoint->isEmpty())
        co_return;
    auto firing = NotificationService::fireApiAction(*action.submitEndpoint, payload);
    co_await std::move(firing);
}

NotificationScreenServices &servicesHeld() {
    static NotificationScreenServices services;
    return services;
}

void fillDefaults(NotificationScreenServices &s) {
    if (!s.getPreferences)
        s.getPreferences = &storedPreferences;
    if (!s.savePreferences)
        s.savePreferences = &savedPreferences;
    if (!s.getConsent)
        s.getConsent = &storedConsent;
    if (!s.setConsent)
        s.setConsent = &storeConsent;
    if (!s.wipeTrail)
        s.wipeTrail = &deleteTrail;
    if (!s.openChatFromHistory)
        s.openChatFromHistory = [](QVariantMap entry) { NotificationService::triggerOpenChatFromHistory(entry); };
    if (!s.createPostFromHistory)
        s.createPostFromHistory = [](QVariantMap entry) { NotificationService::triggerCreatePostFromHistory(entry); };
    if (!s.actionFromHistory)
        s.actionFromHistory = &runHistoryAction;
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

void NotificationScreenServices::reset() { servicesHeld() = NotificationScreenServices{}; }

} // namespace qm
