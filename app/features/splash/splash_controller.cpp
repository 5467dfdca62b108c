#include "features/splash/splash_controller.h"

#include "core/log_redaction.h"
#include "core/screen_requests.h"
#include "features/auth/sign_in_routing.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "models/journal/user_document.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/auth/device_auth_loopback.h"
#include "services/avatar/avatar_pointer_healing.h"
#include "services/location/location_service.h"
#include "services/notification/notification_service.h"
#include "services/session/app_state_service.h"

#include <QQmlEngine>

#include <stdexcept>

namespace qm {

namespace {

void splashLog(const QString &message) { log::print(message); }

platform::AuthService &platformAuth() { return platform::Platform::instance().auth(); }

// The user document, or an error when it cannot be read within timeoutMs.
QCoro::Task<platform::DocumentSnapshot> readWithin(QString uid, qint64 timeoutMs) {
    Completer<platform::DocumentSnapshot> outcome;
    auto reader = [](QString id, Completer<platform::DocumentSnapshot> done) -> QCoro::Task<void> {
        try {
            const platform::DocumentSnapshot snap = co_await platform::Platform::instance().documents().get(
                platform::DocumentStore::doc(UserDocument::path(id)));
            done.complete(snap);
        } catch (...) {
            done.completeError(std::current_exception());
        }
    };
    spawn(reader(uid, outcome));
    auto guard = std::make_unique<QObject>();
    Timer::singleShot(timeoutMs, guard.get(), [outcome]() mutable {
        outcome.completeError(std::runtime_error("the user document could not be read in time"));
    });
    const platform::DocumentSnapshot snap = co_await outcome;
    co_return snap;
}

QCoro::Task<void> updateLocationQuietly() {
    QString failure;
    try {
        co_await LocationService::updateUserLocation();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        splashLog(QStringLiteral("Error updating location on app launch: ") + failure);
}

} // namespace

SplashController::SplashController(QObject *parent) : QObject(parent) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    m_startMs = Clock::instance().elapsedMs();
}

SplashController *SplashQml::controllerFor(QObject *owner) const {
    auto controller = std::make_shared<SplashController>();
    if (owner)
        Services::instance().putOwned(controller, owner);
    else
        Services::instance().put(controller, {}, true);
    return controller.get();
}

void SplashController::setDestination(const QString &screen) {
    m_destination = screen;
    Q_EMIT destinationChanged();
}

void SplashController::goHome() {
    const QString last = AppStateService::getLastScreen();
    Q_UNUSED(last);
    setDestination(screens::homeScreen());
}

void SplashController::start() {
    if (m_started)
        return;
    m_started = true;
    spawn(run());
}

QCoro::Task<void> SplashController::run() {
    auto keep = shared_from_this();
    m_started = true;
    if (!AppStateService::isColdStart) {
        co_await handleWarmStart();
        co_return;
    }
    splashLog(QStringLiteral("Cold start detected - showing splash"));
    co_await determineOrWelcome();
    co_await navigateWhenReady(false);
}

QCoro::Task<void> SplashController::determineOrWelcome() {
    QString failure;
    try {
        co_await determineDestination();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        splashLog(QStringLiteral("Error in splash controller: ") + failure);
        setDestination(QString::fromLatin1(kWelcome));
    }
}

QCoro::Task<void> SplashController::handleWarmStart() {
    splashLog(QStringLiteral("Warm start detected - fast path navigation"));
    const std::optional<platform::AuthUser> signedIn = co_await verifiedOnly(platformAuth().currentUser());
    if (!signedIn) {
        co_await determineOrWelcome();
        co_await navigateWhenReady(true);
        co_return;
    }
    splashLog(QStringLiteral("Warm start: restoring screen: ") + AppStateService::getLastScreen());
    setDestination(screens::homeScreen());
    markSessionStarted();
    openDestination();
    NotificationService::checkPendingNavigationWithRetry();
}

QCoro::Task<std::optional<platform::AuthUser>> SplashController::waitForAuthRestore() {
    // The wait is for a kept sign-in that comes back after the start. The embedded
    // account service reads it back before the first screen, so a fresh home (or a
    // signed-out one) has nothing to wait for and goes on at once.
    if (platformAuth().storedSessionRestored())
        co_return platformAuth().currentUser();
    Completer<std::optional<platform::AuthUser>> restored;
    auto context = std::make_unique<QObject>();
    QObject::connect(&platformAuth(), &platform::AuthService::authStateChanged, context.get(),
                     [restored](const std::optional<platform::AuthUser> &user) mutable {
                         if (user)
                             restored.complete(user);
                     });
    Timer::singleShot(kAuthRestoreWaitMs, context.get(),
                      [restored]() mutable { restored.complete(platform::Platform::instance().auth().currentUser()); });
    const std::optional<platform::AuthUser> user = co_await restored;
    co_return user;
}

QCoro::Task<std::optional<platform::AuthUser>> SplashController::restoreDesktopSession() {
    auto restoring = DesktopGoogleSignIn::restoreSession();
    const std::optional<platform::AuthResult> result = co_await std::move(restoring);
    if (!result)
        co_return std::nullopt;
    co_return result->user;
}

// An e-mail account whose address is not verified never counts as signed in (the
// program may have ended while its registration dialog was up): it is signed out.
QCoro::Task<std::optional<platform::AuthUser>> SplashController::verifiedOnly(std::optional<platform::AuthUser> user) {
    if (!user || !user->hasProvider(QStringLiteral("password")) || user->emailVerified)
        co_return user;
    std::optional<platform::AuthUser> reloaded;
    try {
        reloaded = co_await platformAuth().reload();
    } catch (const std::exception &) {
        reloaded.reset();
    }
    if (reloaded && reloaded->emailVerified)
        co_return reloaded;
    splashLog(QStringLiteral("User email not verified, signing out"));
    co_await platformAuth().signOut();
    co_return std::nullopt;
}

QCoro::Task<std::optional<platform::AuthUser>> SplashController::resolveUser() {
    const std::optional<platform::AuthUser> current = co_await verifiedOnly(platformAuth().currentUser());
    if (current)
        co_return current;
    const std::optional<platform::AuthUser> waited = co_await waitForAuthRestore();
    if (waited)
        co_return waited;
    const std::optional<platform::AuthUser> restored = co_await restoreDesktopSession();
    if (restored)
        co_return restored;
    co_return platformAuth().currentUser();
}

QCoro::Task<void> SplashController::determineDestination() {
    QString failure;
    try {
        const std::optional<platform::AuthUser> user = co_await resolveUser();
        auto &prefs = platform::Platform::instance().preferences();
        if (!prefs.containsKey(QString::fromLatin1(AppStateService::kAppInitializedKey))) {
            prefs.setBool(QString::fromLatin1(AppStateService::kAppInitializedKey), true);
            prefs.flush();
        }
        if (!user)
            setDestination(QString::fromLatin1(kOnboarding));
        else
            co_await checkUserAndSetDestination(user->uid);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        splashLog(QStringLiteral("Error determining destination: ") + failure);
        setDestination(QString::fromLatin1(kWelcome));
    }
}

QCoro::Task<void> SplashController::ensureRecoverableUserDocument(QString uid) {
    const auto user = platformAuth().currentUser();
    UserDocument::Account account;
    account.uid = uid;
    account.email = user ? user->email : QString();
    account.emailVerified = user && user->emailVerified;
    co_await platform::Platform::instance().documents().set(
        platform::DocumentStore::doc(UserDocument::path(uid)),
        UserDocument::creationFields(UserDocument::Road::Repair, account), platform::SetOptions::mergeAll());
}

QCoro::Task<void> SplashController::checkUserAndSetDestination(QString uid) {
    QString failure;
    try {
        const platform::DocumentSnapshot snap = co_await readWithin(uid, kUserDocTimeoutMs);
        if (!snap.exists || snap.data.isEmpty()) {
            co_await ensureRecoverableUserDocument(uid);
            bool owns = false;
            try {
                owns = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, std::nullopt);
            } catch (...) {
                owns = false;
            }
            if (owns)
                goHome();
            else
                setDestination(QString::fromLatin1(kFirstRun));
            const QString prefix =
                snap.exists ? QStringLiteral("User data was null")
                            : QStringLiteral("Document ") + accountForLog(uid) + QStringLiteral(" was missing");
            splashLog(prefix + QStringLiteral("; recovered doc, ownsAvatar=") +
                      QString::fromLatin1(owns ? "true" : "false") + QStringLiteral("."));
            co_return;
        }
        const bool complete = UserDocument::onboardingComplete(snap.data);
        const bool hasAvatar = UserDocument::hasAvatarPointer(snap.data);
        if (complete && hasAvatar) {
            spawn(updateLocationQuietly());
            splashLog(QStringLiteral("Restoring last screen: ") + AppStateService::getLastScreen());
            goHome();
            co_return;
        }
        bool owns = false;
        bool pending = false;
        try {
            owns = co_await AvatarPointerHealing::hasAvatarHealingPointer(uid, snap.data);
        } catch (...) {
            owns = false;
        }
        if (owns) {
            spawn(updateLocationQuietly());
            goHome();
            co_return;
        }
        try {
            pending = UserDocument::hasPendingAvatarTask(snap.data);
        } catch (...) {
            pending = false;
        }
        splashLog(QStringLiteral("User needs onboarding/avatar. onboardingComplete=") +
                  QString::fromLatin1(complete ? "true" : "false") + QStringLiteral(" hasAvatar=") +
                  QString::fromLatin1(hasAvatar ? "true" : "false") + QStringLiteral(" hasPendingTask=") +
                  QString::fromLatin1(pending ? "true" : "false"));
        if (pending) {
            FirstTimeFlowController::registered();
            setDestination(QString::fromLatin1(kConfirmation));
        } else {
            setDestination(QString::fromLatin1(kFirstRun));
        }
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    goHome();
    splashLog(QStringLiteral("Error occurred while checking user data (kept session): ") + failure);
}

void SplashController::markSessionStarted() {
    AppStateService::isColdStart = false;
    AppStateService::markSessionActive();
    NotificationService::startupNavigationComplete = true;
}

void SplashController::openDestination() {
    if (m_navigated)
        return;
    m_navigated = true;
    QString target = m_destination;
    if (target.isEmpty())
        target = QString::fromLatin1(kWelcome);
    SignInRouting::replaceAll(target, false);
}

QCoro::Task<void> SplashController::navigateWhenReady(bool warm) {
    auto keep = shared_from_this();
    qint64 minimum = warm ? kWarmMinimumMs : kColdMinimumMs;
    if (NotificationService::hasPendingNavigation())
        minimum = 0;
    const auto remaining = [this, minimum] { return minimum - (Clock::instance().elapsedMs() - m_startMs); };
    if (remaining() > 0) {
        // The signed-out screens are plain pages that start nothing when made: the
        // page is made while the splash still shows, so the minimum time ends on it.
        // The workspace and the first run start their work when made, so they are made
        // when opened.
        const QString target = m_destination.isEmpty() ? QString::fromLatin1(kWelcome) : m_destination;
        if (target == QLatin1String(kOnboarding) || target == QLatin1String(kWelcome))
            SignInRouting::prepare(target);
        // Making the page takes a while: that time is part of the minimum, not added
        // to it.
        if (const qint64 left = remaining(); left > 0)
            co_await delay(left);
    }
    markSessionStarted();
    openDestination();
    NotificationService::checkPendingNavigationWithRetry();
}

} // namespace qm
