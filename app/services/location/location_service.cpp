#include "services/location/location_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"

namespace qm {

namespace {

void consentLog(const QString &message) { log::print(message); }

QCoro::Task<void> writeLoginTime(QString uid) {
    std::exception_ptr failure;
    try {
        auto writing = platform::Platform::instance().documents().update(
            platform::DocumentStore::doc(QStringLiteral("users/") + uid),
            QVariantMap{{QStringLiteral("last_login"), platform::FieldValue::serverTimestamp()}});
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::print(QStringLiteral("Error in non-blocking timestamp update: ") + log::describe(failure));
}

// The write runs on without being waited for; an update never creates a missing document.
void updateLoginData(const QString &uid) { spawn(writeLoginTime(uid)); }

} // namespace

QCoro::Task<void> LocationService::updateUserLocation() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (updateInFlight || !user)
        co_return;
    updateInFlight = true;
    try {
        updateLoginData(user->uid);
    } catch (...) {
        log::print(QStringLiteral("Error updating login data: ") + log::describe(std::current_exception()));
    }
    // This computer has no location source, so there is no location refresh to run.
    updateInFlight = false;
}

QCoro::Task<std::optional<QString>> LocationService::freshLocation() {
    try {
        // The settings box (a closed box throws, which gives no location).
        const platform::SettingsBox &box = platform::Platform::instance().settings();
        const QVariant stored = box.get(QStringLiteral("user_current_location"));
        if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty())
            co_return std::nullopt;
        const QString location = stored.toString();
        const QVariant takenAt = box.get(QStringLiteral("user_current_location_at"));
        if (takenAt.typeId() != QMetaType::QString)
            co_return std::nullopt;
        const QDateTime taken = QDateTime::fromString(takenAt.toString().trimmed(), Qt::ISODateWithMs);
        if (!taken.isValid())
            co_return std::nullopt;
        if (taken.toUTC().msecsTo(Clock::instance().now().toUTC()) <= kFreshLocationMs)
            co_return location;
    } catch (...) {
    }
    co_return std::nullopt;
}

LocationConsent LocationConsents::parse(const std::optional<QString> &text) {
    const QString word = text.value_or(QString()).trimmed().toLower();
    if (word == QLatin1String("precise"))
        return LocationConsent::Precise;
    if (word == QLatin1String("off"))
        return LocationConsent::Off;
    return LocationConsent::Approximate;
}

QString LocationConsents::name(LocationConsent consent) {
    switch (consent) {
    case LocationConsent::Precise:
        return QStringLiteral("precise");
    case LocationConsent::Off:
        return QStringLiteral("off");
    case LocationConsent::Approximate:
        break;
    }
    return QStringLiteral("approximate");
}

QCoro::Task<void> LocationService::setConsent(LocationConsent consent) {
    const QString name = LocationConsents::name(consent);
    try {
        platform::Platform::instance().preferences().setString(QLatin1String(kConsentKey), name);
    } catch (const std::exception &error) {
        consentLog(QStringLiteral("Error saving location consent: ") + QString::fromUtf8(error.what()));
    }
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    try {
        auto &store = platform::Platform::instance().documents();
        const platform::DocumentReference doc = platform::DocumentStore::doc(QStringLiteral("users/") + user->uid);
        auto mirroring = store.set(
            doc, QVariantMap{{QStringLiteral("data_consent"), QVariantMap{{QStringLiteral("location_mode"), name}}}},
            platform::SetOptions::mergeAll());
        co_await std::move(mirroring);
        if (consent == LocationConsent::Off) {
            auto removing =
                store.update(doc, QVariantMap{{QStringLiteral("last_location"), platform::FieldValue::deleteField()}});
            co_await std::move(removing);
        }
    } catch (const std::exception &error) {
        consentLog(QStringLiteral("Error mirroring location consent: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<LocationConsent> LocationService::getConsent() {
    try {
        co_return LocationConsents::parse(
            platform::Platform::instance().preferences().getString(QLatin1String(kConsentKey)));
    } catch (...) {
    }
    co_return LocationConsent::Approximate;
}

QCoro::Task<int> LocationService::wipeTrail() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return 0;
    int deleted = 0;
    try {
        auto &store = platform::Platform::instance().documents();
        const QString base = QStringLiteral("users/") + user->uid;
        auto reading = store.query(platform::DocumentStore::collection(base + QStringLiteral("/location_trail")));
        const platform::QuerySnapshot trail = co_await std::move(reading);
        for (const platform::DocumentSnapshot &day : trail.documents) {
            auto removing = store.remove(platform::DocumentStore::doc(day.path));
            co_await std::move(removing);
            ++deleted;
        }
        auto clearing =
            store.update(platform::DocumentStore::doc(base),
                         QVariantMap{{QStringLiteral("last_location"), platform::FieldValue::deleteField()}});
        co_await std::move(clearing);
    } catch (const std::exception &error) {
        consentLog(QStringLiteral("Error wiping location trail: ") + QString::fromUtf8(error.what()));
    }
    co_return deleted;
}

} // namespace qm
