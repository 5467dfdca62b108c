#pragma once
// The splash: decides where a start belongs while its picture shows, then opens
// exactly one destination with the start-up bindings and without a transition:
//  - nobody signed in (after waiting up to 3 s for the stored sign-in to come back
//    and trying to renew a desktop session kept from a browser sign-in): the intro
//    pages, OnboardingView;
//  - signed in and the account complete, or owning an avatar: the desktop workspace;
//  - signed in, no avatar and a pending avatar generation: AvatarConfirmationScreen
//    (the first-run controller registered);
//  - signed in, no avatar: the first-run frame, FirstTimeUserFlow;
//  - deciding failed: the welcome sign-in screen, WelcomeLoginScreen.
// An e-mail account that is signed in but not verified counts as nobody (and is signed
// out). A user document that cannot be read within 4 s, or holds a field of another type,
// sends the person home with the session kept; a missing document is repaired first.
// The picture stays at least 1500 ms on a cold start (500 ms on a warm one), nothing
// when a notification tap is waiting. Navigating makes the start a running session.
//
// One controller per splash screen (the screen makes it and it goes with the page).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/auth/auth_service.h"

namespace qm {

class SplashController : public QObject, public std::enable_shared_from_this<SplashController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The splash controller is made by the splash screen.")
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged)
public:
    static constexpr qint64 kAuthRestoreWaitMs = 3000;
    static constexpr qint64 kUserDocTimeoutMs = 4000;
    static constexpr qint64 kColdMinimumMs = 1500;
    static constexpr qint64 kWarmMinimumMs = 500;

    static constexpr const char *kOnboarding = "OnboardingView";
    static constexpr const char *kWelcome = "WelcomeLoginScreen";
    static constexpr const char *kFirstRun = "FirstTimeUserFlow";
    static constexpr const char *kConfirmation = "AvatarConfirmationScreen";

    explicit SplashController(QObject *parent = nullptr);

    // Runs the whole start: the cold path or the warm path, then the navigation.
    QCoro::Task<void> run();
    // The screen starts it (not awaited); once per controller.
    Q_INVOKABLE void start();

    QString destination() const { return m_destination; }
    bool navigated() const { return m_navigated; }

    // The steps, in calling order.
    QCoro::Task<void> determineDestination();
    // determineDestination, with the welcome screen when it fails.
    QCoro::Task<void> determineOrWelcome();
    QCoro::Task<std::optional<platform::AuthUser>> resolveUser();
    QCoro::Task<std::optional<platform::AuthUser>> waitForAuthRestore();
    QCoro::Task<std::optional<platform::AuthUser>> restoreDesktopSession();
    QCoro::Task<void> checkUserAndSetDestination(QString uid);
    QCoro::Task<void> ensureRecoverableUserDocument(QString uid);
    QCoro::Task<void> navigateWhenReady(bool warm);
    QCoro::Task<void> handleWarmStart();
    static QCoro::Task<std::optional<platform::AuthUser>> verifiedOnly(std::optional<platform::AuthUser> user);

Q_SIGNALS:
    void destinationChanged();

private:
    void setDestination(const QString &screen);
    void goHome();
    void markSessionStarted();
    void openDestination();

    qint64 m_startMs = 0;
    QString m_destination;
    bool m_started = false;
    bool m_navigated = false;
};

// The QML face: the splash screen makes its controller through it.
class SplashQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Splash)
    QML_SINGLETON
public:
    using QObject::QObject;
    // A controller registered for the life of owner (the splash page).
    Q_INVOKABLE qm::SplashController *controllerFor(QObject *owner) const;
};

} // namespace qm
