#include "features/onboarding/onboarding_permissions.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/life_signals/context_signals_service.h"
#include "services/location/location_sharing.h"

#include <QPointer>

namespace qm {

namespace {
void permissionsLog(const QString &message) { log::debug(QStringLiteral("[onboarding-permissions] ") + message); }
} // namespace

void OnboardingPermissions::markShown() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (!user || user->uid.isEmpty())
            return;
        auto &prefs = platform::Platform::instance().preferences();
        prefs.setBool(QStringLiteral("onboarding_permissions_shown_") + user->uid, true);
        prefs.setBool(QStringLiteral("notifications_asked_in_step"), true);
    } catch (const std::exception &e) {
        permissionsLog(QStringLiteral("could not record that the step was shown: ") + QString::fromUtf8(e.what()));
    }
}

void OnboardingPermissions::enter() {
    if (m_leaving)
        return;
    m_leaving = true;
    Q_EMIT enterApp();
}

void OnboardingPermissions::allow() {
    if (m_busy || m_leaving)
        return;
    spawn(allowTask());
}

QCoro::Task<void> OnboardingPermissions::allowTask() {
    QPointer<OnboardingPermissions> self(this);
    m_busy = true;
    Q_EMIT changed();
    QString failure;
    try {
        const LocationSharingResult result = co_await LocationSharing::turnOn();
        permissionsLog(QStringLiteral("location: ") + QString::fromLatin1(LocationSharing::name(result)));
        co_await ContextSignalsService::noteMotionAskHandled();
        permissionsLog(QStringLiteral("notifications: not a phone"));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        permissionsLog(QStringLiteral("allow: ") + failure);
    if (self)
        self->enter();
}

void OnboardingPermissions::notNow() {
    if (m_busy || m_leaving)
        return;
    spawn(notNowTask());
}

QCoro::Task<void> OnboardingPermissions::notNowTask() {
    QPointer<OnboardingPermissions> self(this);
    permissionsLog(QStringLiteral("not now"));
    co_await ContextSignalsService::noteMotionAskHandled();
    co_await ContextSignalsService::noteHealthAskHandled();
    if (self)
        self->enter();
}

} // namespace qm
