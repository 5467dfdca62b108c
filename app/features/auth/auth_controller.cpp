#include "features/auth/auth_controller.h"

#include "core/failure_words.h"
#include "core/log_redaction.h"
#include "core/translations.h"
#include "features/auth/auth_action_links.h"
#include "features/auth/sign_in_routing.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/user_document.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/auth/device_auth_loopback.h"
#include "services/location/location_service.h"
#include "services/notification/notification_service.h"
#include "services/storage/disk_space_watch.h"
#include "services/usage/attribution_service.h"
#include "services/usage/user_activity_service.h"
#include "widgets/dialogs/custom_dialogs.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QRegularExpression>

namespace qm {

namespace {

namespace errors = platform::auth_errors;

void authLog(const QString &message) { log::print(message); }

platform::AuthService &auth() { return platform::Platform::instance().auth(); }
platform::DocumentStore &documents() { return platform::Platform::instance().documents(); }
platform::DocumentReference userRef(const QString &uid) {
    return platform::DocumentStore::doc(UserDocument::path(uid));
}

// The progress dialog of a road: opened at its start, closed once.
class Progress {
public:
    void show() { m_route = CircleLoader::showLoaderDialog(); }
    void close() {
        if (m_route)
            DialogHost::maybeClose(m_route);
        m_route = nullptr;
    }

private:
    QPointer<DialogRoute> m_route;
};

// Toasts over a screen, skipped once the screen is gone. A null place (no screen
// given) shows them over the current page.
void errorToast(const QPointer<QQuickItem> &place, bool hadPlace, const QString &message) {
    if (hadPlace && !place)
        return;
    QmToast::instance().showErrorToast(message, place.data());
}
void successToast(const QPointer<QQuickItem> &place, bool hadPlace, const QString &message) {
    if (hadPlace && !place)
        return;
    QmToast::instance().showSuccessToast(message, place.data());
}
void infoToast(const QString &message) { QmToast::instance().showInfoToast(message); }

QCoro::Task<void> quietly(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Not awaited: the device record and the log-in time.
void noteSignIn() {
    spawn(quietly(NotificationService::storeDeviceInfo()));
    spawn(quietly(LocationService::updateUserLocation()));
}

bool journalShowcased() {
    try {
        auto &settings = platform::Platform::instance().settings();
        return settings.isOpen() && settings.get(QStringLiteral("journal_input_showcased")).toBool();
    } catch (...) {
        return false;
    }
}

void markFirstLoginAfterOnboarding() {
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setBool(QStringLiteral("firstLoginAfterOnboarding"), true);
    prefs.flush();
}

QString codeOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::AuthError &e) {
        return e.code();
    } catch (...) {
    }
    return {};
}

UserDocument::Account accountOf(const platform::AuthUser &user) {
    UserDocument::Account account;
    account.uid = user.uid;
    if (!user.email.isEmpty())
        account.email = user.email;
    account.emailVerified = user.emailVerified;
    return account;
}

QString phoneFailureMessage(const QString &code) {
    if (code == QLatin1String("invalid-phone-number"))
        return QStringLiteral("The phone number format is invalid. Please check and try again.");
    if (code == QLatin1String("too-many-requests"))
        return QStringLiteral("Too many attempts. Please wait a few minutes and try again.");
    if (code == QLatin1String("quota-exceeded"))
        return QStringLiteral("SMS quota exceeded. Please try again later.");
    if (code == QLatin1String("network-request-failed"))
        return QStringLiteral("Network error. Please check your connection and try again.");
    if (code == QLatin1String("app-not-authorized"))
        return QStringLiteral("This app is not authorized for phone auth. Contact support.");
    if (code == QLatin1String("captcha-check-failed"))
        return QStringLiteral("Security check failed. Please try again.");
    return translate(QStringLiteral("please_enter_a_valid_number"));
}

// The auth's own words where it says why no code can be sent at all (the program's own
// sign-in reaches no phones): "Contact support" would send the person nowhere.
QString phoneFailureMessage(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::AuthError &e) {
        if (e.code() == QLatin1String("app-not-authorized") && !e.message().trimmed().isEmpty())
            return e.message().trimmed() + QStringLiteral(" Sign in with your e-mail address instead.");
    } catch (...) {
    }
    return phoneFailureMessage(codeOf(error));
}

// What a failure says (an auth error's message, else the exception's words).
QString wordsOf(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::AuthError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

// The disk refused the account's files: nothing was changed, the person is told what
// was not done with a Retry that runs the same step again (once there is room it goes
// through), and the window looks at the disk. False when the failure is another one.
bool toldDiskFull(const std::exception_ptr &error, const QString &notDone, std::function<void()> again) {
    const QString words = wordsOf(error);
    if (!DiskSpaceWatch::saysDiskFull(words))
        return false;
    authLog(QStringLiteral("[auth] not saved, the disk is full: ") + notDone);
    DiskSpaceWatch::instance().noteRefusedWrite();
    QmToast::instance().showActionToast(QStringLiteral("Retry"), DiskSpaceWatch::refusedStepText(notDone),
                                        std::move(again), DiskSpaceWatch::kRefusedStepShownMs);
    return true;
}

// Whether the typed address, and the password where one is given, pass their checks;
// the first that fails is told at place.
bool typedFieldsPass(QQuickItem *place, const QString &email, std::optional<QString> password = std::nullopt) {
    if (!AuthController::isValidEmail(email)) {
        QmToast::instance().showErrorToast(translate(QStringLiteral("please_enter_a_valid_email")), place);
        return false;
    }
    if (password && !AuthController::isLongEnoughPassword(*password)) {
        QmToast::instance().showErrorToast(translate(QStringLiteral("password_must_contain_more_than_7_characters")),
                                           place);
        return false;
    }
    return true;
}

// A road of the e-mail sign-in (the place it started from and its two words), as a
// Retry runs it again.
template <class R>
using EmailRoad = QCoro::Task<R> (AuthController::*)(QPointer<QQuickItem>, QString, QString);

// toldDiskFull, with a Retry that runs road again from the same place with the same words.
template <class R>
bool toldDiskFullRetrying(const std::exception_ptr &error, const QString &notDone, std::shared_ptr<AuthController> self,
                          EmailRoad<R> road, QPointer<QQuickItem> place, QString first, QString second) {
    return toldDiskFull(error, notDone, [self = std::move(self), road, place, first, second] {
        spawn(((*self).*road)(place, first, second));
    });
}

// The user document of a new account, as the road that made it writes it (merged into
// one that may be there already).
QCoro::Task<void> writeNewUserDocument(UserDocument::Road road, UserDocument::Account account) {
    auto writing = documents().set(userRef(account.uid), UserDocument::creationFields(road, account),
                                   platform::SetOptions::mergeAll());
    co_await std::move(writing);
}

// Runs step (a coroutine, kept here while it runs); what it throws is logged after
// failed and goes no further.
template <class Step>
QCoro::Task<void> loggingFailure(QString failed, Step step) {
    QString failure;
    try {
        co_await step();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        authLog(failed + failure);
}

// What the sign-in call of an e-mail road gave: the signed-in account, or what the call
// threw, and whether that was a full disk, told already (the road then ends).
struct SignInAttempt {
    std::optional<platform::AuthResult> result;
    std::exception_ptr error;
    bool toldDiskFull = false;
};

// The first step of an e-mail road: call() behind the progress, shown for it. On a
// failure the progress closes, and a full disk is told with a Retry that runs road again
// from the same place with the same words.
template <class Call, class R>
QCoro::Task<SignInAttempt> attemptSignIn(Progress &progress, Call call, QString notDone,
                                         std::shared_ptr<AuthController> self, EmailRoad<R> road,
                                         QPointer<QQuickItem> place, QString email, QString password) {
    progress.show();
    SignInAttempt attempt;
    try {
        attempt.result = co_await call();
    } catch (...) {
        attempt.error = std::current_exception();
    }
    if (attempt.error) {
        progress.close();
        attempt.toldDiskFull =
            toldDiskFullRetrying(attempt.error, notDone, std::move(self), road, place, email, password);
    }
    co_return attempt;
}

const QString kOpenVerificationMail = QStringLiteral("open_verification_mail");

// Where the verification link is when the auth keeps its mails on this computer.
QString keptMailMessage(const QString &email) {
    return QStringLiteral("No mail leaves this computer: the verification link for ") + email +
           QStringLiteral(" is kept here. Choose \u201c") + translate(kOpenVerificationMail) +
           QStringLiteral("\u201d to open it, then sign in.");
}

// Opens a kept mail's link from a verification dialog; the dialog closes with
// "verified" when the address is verified.
QCoro::Task<void> verifyFromDialog(QUrl link, QPointer<DialogRoute> route, QString success) {
    const bool verified = co_await AuthActionLinks::verify(link, true);
    if (!verified) {
        QmToast::instance().showErrorToast(
            QStringLiteral("This verification link is no longer valid. Ask for a new one."));
        co_return;
    }
    if (!success.isEmpty())
        QmToast::instance().showSuccessToast(success);
    if (route)
        route->close(QStringLiteral("verified"));
}

} // namespace

// ---- the controller in the container ------------------------------------------

AuthController::AuthController(QObject *parent) : QObject(parent), m_watchdog(std::make_unique<Timer>()) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Persistence of the signed-in state cannot be chosen on the desktop.
    authLog(QStringLiteral("Could not set Firebase Auth persistence: the desktop keeps its own session"));
    // The creation check runs once the controller is in the container.
    QPointer<AuthController> self(this);
    Timer::singleShot(0, this, [self] {
        if (self)
            spawn(self->checkCurrentUserVerification());
    });
}

AuthController::~AuthController() = default;

std::shared_ptr<AuthController> AuthController::registered(bool *created) {
    // The start-up bindings register a factory: the first screen that asks brings the
    // controller into being, so "created" means "not handed out before".
    static std::weak_ptr<AuthController> handedOut;
    auto &services = Services::instance();
    std::shared_ptr<AuthController> controller = services.tryFind<AuthController>();
    if (!controller)
        controller = services.put(std::make_shared<AuthController>());
    if (created)
        *created = controller != handedOut.lock();
    handedOut = controller;
    return controller;
}

void AuthController::removeRegistered() {
    // A closing screen may still read the controller while it is torn down: it goes
    // on the next turn of the event loop.
    auto kept = Services::instance().tryFind<AuthController>();
    Services::instance().remove<AuthController>({}, true);
    if (kept && QCoreApplication::instance())
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [kept] {}, Qt::QueuedConnection);
}

AuthController *SignInQml::controller() const { return AuthController::registered().get(); }
bool SignInQml::isRegistered() const { return Services::instance().isRegistered<AuthController>(); }
bool SignInQml::ensure() const {
    bool created = false;
    AuthController::registered(&created);
    return created;
}
void SignInQml::remove() const { AuthController::removeRegistered(); }

// ---- fields ---------------------------------------------------------------------

void AuthController::setEmail(const QString &email) {
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT fieldsChanged();
}

void AuthController::setPassword(const QString &password) {
    if (m_password == password)
        return;
    m_password = password;
    Q_EMIT fieldsChanged();
}

void AuthController::setShowPassword(bool show) {
    if (m_showPassword == show)
        return;
    m_showPassword = show;
    Q_EMIT fieldsChanged();
}

void AuthController::setLinkEmailError(const QString &error) {
    if (m_linkEmailError == error)
        return;
    m_linkEmailError = error;
    Q_EMIT linkingChanged();
}

void AuthController::setPhoneNumber(const QString &number) {
    m_phoneNumber = number;
    Q_EMIT phoneChanged();
}

void AuthController::setPhoneText(const QString &text) {
    m_phoneText = text;
    Q_EMIT phoneChanged();
}

void AuthController::setOtpText(const QString &text) {
    m_otpText = text;
    Q_EMIT phoneChanged();
}

void AuthController::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT phoneChanged();
}

bool AuthController::hasNewestMail(const QString &kind) const {
    return AuthActionLinks::newestMail(m_email, kind).has_value();
}

// ---- checks ----------------------------------------------------------------------

bool AuthController::isValidEmail(const QString &text) {
    static const QRegularExpression kAddress(
        QStringLiteral(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)"
                       R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)"));
    return !text.isEmpty() && kAddress.match(text).hasMatch();
}

QString AuthController::normalizePhone(const QString &fullNumber) {
    QString digits;
    for (const QChar c : fullNumber)
        if (c.isDigit())
            digits += c;
    return QStringLiteral("+") + digits;
}

QString AuthController::detectInitialCountry(const QString &localeName) {
    const QStringList parts = localeName.split(QLatin1Char('_'));
    if (parts.size() >= 2 && !parts.last().isEmpty())
        return parts.last().toUpper();
    return QStringLiteral("US");
}

// ---- the buttons -------------------------------------------------------------------

void AuthController::submitLogin(QQuickItem *place) {
    if (!typedFieldsPass(place, m_email, m_password))
        return;
    spawn(loginUser(place, m_email, m_password));
}

void AuthController::submitSignup(QQuickItem *place) {
    if (!typedFieldsPass(place, m_email, m_password))
        return;
    spawn(registerAccount(place, m_email, m_password));
}

void AuthController::submitPasswordReset(QQuickItem *place) {
    if (!typedFieldsPass(place, m_email))
        return;
    sendPasswordResetLink(m_email);
}

void AuthController::googleSignIn(QQuickItem *place) {
    auto run = [](std::shared_ptr<AuthController> self, QPointer<QQuickItem> where) -> QCoro::Task<void> {
        co_await self->signInWithGoogle(where);
    };
    spawn(run(shared_from_this(), place));
}

void AuthController::sendOtp(QQuickItem *place) {
    const QString text = m_phoneText;
    int digits = 0;
    for (const QChar c : text)
        if (c.isDigit())
            ++digits;
    if (text.isEmpty() || digits < 7 || digits > 15) {
        QmToast::instance().showErrorToast(translate(QStringLiteral("please_enter_a_valid_number")), place);
        return;
    }
    setPhoneNumber(text);
    mobileLogin(place);
}

void AuthController::submitOtp(QQuickItem *place, const QString &verificationId) {
    spawn(enterOTPforPhoneLogin(place, verificationId));
}

void AuthController::setNewPassword(QQuickItem *place, const QString &code, const QString &newPassword) {
    if (!isLongEnoughPassword(newPassword)) {
        QmToast::instance().showErrorToast(translate(QStringLiteral("password_must_contain_more_than_7_characters")),
                                           place);
        return;
    }
    auto run = [](std::shared_ptr<AuthController> self, QPointer<QQuickItem> where, QString c,
                  QString p) -> QCoro::Task<void> { co_await self->confirmPasswordReset(where, c, p); };
    spawn(run(shared_from_this(), place, code, newPassword));
}

bool AuthController::openNewestMail(const QString &kind) {
    const auto link = AuthActionLinks::newestMail(m_email, kind);
    if (!link)
        return false;
    AuthActionLinks::handle(*link);
    return true;
}

// ---- the creation check -----------------------------------------------------------

QCoro::Task<void> AuthController::checkCurrentUserVerification() {
    auto keep = shared_from_this();
    QString failure;
    try {
        const auto user = auth().currentUser();
        if (!user || !user->hasProvider(QStringLiteral("password")))
            co_return;
        const auto reloaded = co_await auth().reload();
        if (!reloaded || !reloaded->emailVerified) {
            authLog(QStringLiteral("User email not verified, signing out"));
            co_await auth().signOut();
            co_return;
        }
        co_await updateEmailVerificationStatus(reloaded->uid);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        authLog(QStringLiteral("Error checking user verification: ") + failure);
        UserActivityService::trackError(QStringLiteral("checkUserVerification"),
                                        QStringLiteral("user_verification_error"));
    }
}

QCoro::Task<void> AuthController::updateEmailVerificationStatus(QString uid) {
    auto updating =
        loggingFailure(QStringLiteral("Error updating email verification status: "), [uid]() -> QCoro::Task<void> {
            const QVariantMap fields{{QString::fromLatin1(UserDocument::kEmailVerified), true}};
            co_await documents().update(userRef(uid), fields);
            authLog(QStringLiteral("Email verification status updated in Firestore"));
        });
    co_await std::move(updating);
}

// ---- e-mail sign-in --------------------------------------------------------------

QCoro::Task<void> AuthController::loginUser(QPointer<QQuickItem> place, QString email, QString password) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    Progress progress;
    auto signingIn = attemptSignIn(
        progress, [email, password] { return auth().signInWithEmailAndPassword(email, password); },
        QStringLiteral("You are not signed in."), keep, &AuthController::loginUser, place, email, password);
    const SignInAttempt signedIn = co_await std::move(signingIn);
    if (signedIn.toldDiskFull)
        co_return;
    if (signedIn.error) {
        const QString code = codeOf(signedIn.error);
        if (code == QLatin1String(errors::kUserNotFound))
            infoToast(QStringLiteral("No user found for that email."));
        else if (code == QLatin1String(errors::kWrongPassword))
            infoToast(QStringLiteral("Wrong password provided for that user."));
        else if (code.isEmpty())
            errorToast(place, hadPlace, QStringLiteral("Could not sign in. Please try again."));
        co_return;
    }
    platform::AuthUser user = signedIn.result->user;
    // The first e-mail-and-password method decides: its address must be verified.
    if (user.hasProvider(QStringLiteral("password")) && !user.emailVerified) {
        progress.close();
        const bool verifiedNow = co_await refuseUnverified(place, user);
        if (!verifiedNow) {
            co_await auth().signOut();
            co_return;
        }
        const auto reloaded = auth().currentUser();
        if (!reloaded) {
            co_return;
        }
        user = *reloaded;
        progress.show();
    }
    // Read the document and route; a failure here must not leave the dialog up.
    QString failure;
    std::optional<platform::DocumentSnapshot> snap;
    try {
        snap = co_await documents().get(userRef(user.uid));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    progress.close();
    if (!failure.isEmpty()) {
        co_await abandonSignIn(QStringLiteral("Could not load your account. Please try again."),
                               QStringLiteral("Reading the user document after sign-in failed: ") + failure);
        co_return;
    }
    if (snap->exists)
        m_userData = snap->data;
    else
        m_userData.reset();
    failure.clear();
    try {
        if (snap->exists) {
            noteSignIn();
            UserActivityService::trackUserAuthenticated(QStringLiteral("email_password"));
            spawn(AttributionService::setUserId(user.uid));
            const bool home = co_await SignInRouting::resolveExistingUser(user.uid, snap->data);
            if (home) {
                if (!journalShowcased())
                    markFirstLoginAfterOnboarding();
                SignInRouting::goToAppHome();
            } else {
                authLog(QStringLiteral("Email account owns no avatar — starting first-time flow"));
                SignInRouting::navigateToFirstTimeUserFlow();
            }
        } else {
            co_await routeEmailAccount(user.uid, user);
        }
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        co_await abandonSignIn(QStringLiteral("Could not set up your account. Please try again."),
                               QStringLiteral("Routing after sign-in failed: ") + failure);
}

QCoro::Task<void> AuthController::routeEmailAccount(QString uid, platform::AuthUser user) {
    authLog(QStringLiteral("Document with ID ") + accountForLog(uid) +
            QStringLiteral(" does not exist — recreating and starting first-time flow"));
    UserDocument::Account account = accountOf(user);
    const QVariantMap fields = UserDocument::creationFields(UserDocument::Road::EmailFirstSignIn, account);
    co_await documents().set(userRef(uid), fields, platform::SetOptions::mergeAll());
    noteSignIn();
    const bool home = co_await SignInRouting::resolveExistingUser(uid, fields);
    if (home) {
        authLog(QStringLiteral("Email account had no user doc but owns avatars — restored, going home"));
        SignInRouting::goToAppHome();
    } else {
        SignInRouting::navigateToFirstTimeUserFlow();
    }
}

QCoro::Task<bool> AuthController::refuseUnverified(QPointer<QQuickItem> place, platform::AuthUser user) {
    const bool hadPlace = !place.isNull();
    VerificationActions actions;
    const QString verifyKind = QString::fromLatin1(AuthActionLinks::kVerifyEmail);
    QString message =
        QStringLiteral("Please verify your email address before logging in. Check your inbox for a verification link.");
    if (AuthActionLinks::newestMail(user.email, verifyKind)) {
        // The mail is kept on this computer: its link can be opened from here.
        message = QStringLiteral("Please verify your email address before logging in. ") + keptMailMessage(user.email);
        actions.extraLabel = translate(kOpenVerificationMail);
        actions.onExtraButtonPressed = [user, verifyKind](DialogRoute *route) {
            const auto link = AuthActionLinks::newestMail(user.email, verifyKind);
            if (link)
                spawn(verifyFromDialog(*link, QPointer<DialogRoute>(route), QString()));
        };
    }
    DialogRoute *route = CustomDialogs::openVerificationDialog(
        place.data(), message, QStringLiteral("Resend Verification"), QStringLiteral("Cancel"),
        QStringLiteral("Email Verification Required"), std::move(actions));
    if (!route)
        co_return false;
    QCoro::Task<QVariant> closing = route->result();
    const QVariant closedWith = co_await closing;
    if (closedWith.toString() == QLatin1String("verified"))
        co_return true;
    if (closedWith.typeId() == QMetaType::Bool && closedWith.toBool()) {
        QString code;
        bool failed = false;
        try {
            co_await auth().sendEmailVerification();
        } catch (const platform::AuthError &e) {
            failed = true;
            code = e.code();
        } catch (...) {
            failed = true;
        }
        if (!failed) {
            successToast(place, hadPlace,
                         QStringLiteral("Verification email sent to ") + user.email +
                             QStringLiteral(". Open the link, then sign in again."));
            Q_EMIT mailSent();
        } else if (code == QLatin1String(errors::kTooManyRequests)) {
            errorToast(
                place, hadPlace,
                QStringLiteral("We just sent one. Check your inbox (and spam), then try again in a few minutes."));
        } else {
            errorToast(place, hadPlace, QStringLiteral("Could not send the email. Try again in a moment."));
        }
    }
    co_return false;
}

QCoro::Task<void> AuthController::abandonSignIn(QString message, QString logLine) {
    authLog(logLine);
    QmToast::instance().showErrorToast(message);
    try {
        co_await auth().signOut();
    } catch (...) {
    }
}

// ---- registration ------------------------------------------------------------------

QCoro::Task<void> AuthController::sendVerificationEmail() {
    auto sending = loggingFailure(QStringLiteral("Failed to send verification email : "),
                                  []() -> QCoro::Task<void> { co_await auth().sendEmailVerification(); });
    co_await std::move(sending);
}

QCoro::Task<void> AuthController::registerAccount(QPointer<QQuickItem> place, QString email, QString password) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    Progress progress;
    auto creating = attemptSignIn(
        progress, [email, password] { return auth().createUserWithEmailAndPassword(email, password); },
        QStringLiteral("Your account is not created yet."), keep, &AuthController::registerAccount, place, email,
        password);
    const SignInAttempt created = co_await std::move(creating);
    if (created.toldDiskFull)
        co_return;
    if (created.error) {
        QString message = QStringLiteral("An unexpected error occurred");
        try {
            std::rethrow_exception(created.error);
        } catch (const platform::AuthError &e) {
            if (e.code() == QLatin1String(errors::kWeakPassword))
                message = QStringLiteral("The password provided is too weak.");
            else if (e.code() == QLatin1String(errors::kEmailAlreadyInUse))
                message = QStringLiteral("This email is already in use");
            else
                message = e.message().isEmpty() ? QStringLiteral("An error occurred") : FailureWords::reasonOf(e);
        } catch (...) {
        }
        errorToast(place, hadPlace, message);
        co_return;
    }
    const QString uid = created.result->user.uid;
    co_await sendVerificationEmail();
    progress.close();
    co_await setUpNewAccount(place, hadPlace, uid, email, password);
}

QCoro::Task<void> AuthController::setUpNewAccountAgain(QPointer<QQuickItem> place, QString email, QString password) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    Progress progress;
    auto signingIn = attemptSignIn(
        progress, [email, password] { return auth().signInWithEmailAndPassword(email, password); },
        QStringLiteral("Your account is not set up yet."), keep, &AuthController::setUpNewAccountAgain, place, email,
        password);
    const SignInAttempt signedIn = co_await std::move(signingIn);
    progress.close();
    if (signedIn.toldDiskFull)
        co_return;
    if (signedIn.error) {
        authLog(QStringLiteral("Signing in to set up the new account failed: ") + wordsOf(signedIn.error));
        errorToast(place, hadPlace, FailureWords::reasonOf(signedIn.error));
        co_return;
    }
    co_await setUpNewAccount(place, hadPlace, signedIn.result->user.uid, email, password);
}

QCoro::Task<void> AuthController::setUpNewAccount(QPointer<QQuickItem> place, bool hadPlace, QString uid, QString email,
                                                  QString password) {
    auto keep = shared_from_this();
    Progress progress;
    progress.show();
    std::exception_ptr writeError;
    try {
        UserDocument::Account account;
        account.uid = uid;
        account.email = email;
        auto writing = writeNewUserDocument(UserDocument::Road::EmailRegistration, account);
        co_await std::move(writing);
    } catch (...) {
        writeError = std::current_exception();
    }
    if (writeError) {
        // An account without its document, not verified: it does not stay signed in. On
        // a full disk the account is kept and Retry signs in again and writes the
        // document (a later sign-in writes it too).
        progress.close();
        const QString failure = wordsOf(writeError);
        if (DiskSpaceWatch::saysDiskFull(failure)) {
            try {
                co_await auth().signOut();
            } catch (...) {
            }
            toldDiskFullRetrying(writeError, QStringLiteral("Your account is not set up yet."), shared_from_this(),
                                 &AuthController::setUpNewAccountAgain, place, email, password);
            co_return;
        }
        co_await abandonSignIn(QStringLiteral("An unexpected error occurred"),
                               QStringLiteral("Writing the new user document failed: ") + failure);
        co_return;
    }
    spawn(AttributionService::logSignUp(QStringLiteral("email")));
    spawn(AttributionService::setUserId(uid));
    progress.close();

    VerificationActions actions;
    actions.onSecondaryButtonPressed = [place, hadPlace](DialogRoute *route) {
        route->close(false);
        auto resend = [](QPointer<QQuickItem> where, bool had) -> QCoro::Task<void> {
            QString failed;
            try {
                co_await auth().sendEmailVerification();
            } catch (const std::exception &e) {
                authLog(QStringLiteral("Resending the verification email failed: ") + QString::fromUtf8(e.what()));
                failed = FailureWords::reasonOf(e);
            }
            if (failed.isEmpty()) {
                successToast(where, had, QStringLiteral("Verification email resent!"));
                if (auto controller = Services::instance().tryFind<AuthController>())
                    Q_EMIT controller->mailSent();
            } else
                errorToast(where, had, FailureWords::after(QStringLiteral("Failed to resend email:"), failed));
        };
        spawn(resend(place, hadPlace));
    };
    const QString verifyKind = QString::fromLatin1(AuthActionLinks::kVerifyEmail);
    // With the auth of this computer no mail is sent: the dialog says where the link is.
    QString message =
        QStringLiteral("A verification link has been sent to ") + email +
        QStringLiteral(". Please check your inbox and click the link to verify your account before logging in.");
    if (AuthActionLinks::newestMail(email, verifyKind)) {
        message = keptMailMessage(email);
        actions.extraLabel = translate(kOpenVerificationMail);
        actions.onExtraButtonPressed = [email, verifyKind](DialogRoute *route) {
            const auto link = AuthActionLinks::newestMail(email, verifyKind);
            if (link)
                spawn(verifyFromDialog(*link, QPointer<DialogRoute>(route),
                                       QStringLiteral("Your email address is verified. Sign in to continue.")));
        };
    }
    DialogRoute *route = CustomDialogs::openVerificationDialog(place.data(), message, QStringLiteral("OK"),
                                                               QStringLiteral("Resend Email"),
                                                               QStringLiteral("Verify Your Email"), std::move(actions));
    QVariant closedWith;
    if (route) {
        QCoro::Task<QVariant> closing = route->result();
        closedWith = co_await closing;
    }
    const bool goBack = (closedWith.typeId() == QMetaType::Bool && closedWith.toBool()) ||
                        closedWith.toString() == QLatin1String("verified");
    // The person opens the link and then signs in.
    try {
        co_await auth().signOut();
    } catch (...) {
    }
    if (goBack)
        Q_EMIT registrationDone();
}

// ---- password reset ----------------------------------------------------------------

void AuthController::sendPasswordResetLink(const QString &email) { spawn(sendPasswordResetLinkTask(email)); }

QCoro::Task<void> AuthController::sendPasswordResetLinkTask(QString email) {
    Progress progress;
    progress.show();
    bool failed = false;
    try {
        co_await auth().sendPasswordResetEmail(email);
    } catch (...) {
        failed = true;
    }
    progress.close();
    if (failed) {
        infoToast(QStringLiteral("Something went wrong"));
    } else {
        infoToast(QStringLiteral("Password reset link is sent to your email"));
        if (auto controller = Services::instance().tryFind<AuthController>())
            Q_EMIT controller->mailSent();
    }
}

QCoro::Task<bool> AuthController::confirmPasswordReset(QPointer<QQuickItem> place, QString code, QString newPassword) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    Progress progress;
    progress.show();
    QString code2;
    bool failed = false;
    std::exception_ptr error;
    try {
        co_await auth().confirmPasswordReset(code, newPassword);
    } catch (const platform::AuthError &e) {
        failed = true;
        code2 = e.code();
        error = std::current_exception();
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    progress.close();
    if (failed && toldDiskFullRetrying(error, QStringLiteral("Your password is not changed."), shared_from_this(),
                                       &AuthController::confirmPasswordReset, place, code, newPassword))
        co_return false;
    if (failed) {
        if (code2 == QLatin1String(errors::kWeakPassword))
            errorToast(place, hadPlace, QStringLiteral("The password provided is too weak."));
        else
            errorToast(place, hadPlace, QStringLiteral("This reset link is no longer valid. Ask for a new one."));
        co_return false;
    }
    setPassword(QString());
    successToast(place, hadPlace, QStringLiteral("Your password is changed. Sign in with the new one."));
    Q_EMIT passwordResetDone();
    co_return true;
}

// ---- linking an address ------------------------------------------------------------

QCoro::Task<bool> AuthController::linkEmailToAccount(QPointer<QQuickItem> place, QString email, QString password) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    const auto user = auth().currentUser();
    if (!user) {
        setLinkEmailError(QStringLiteral("No user signed in"));
        co_return false;
    }
    m_isLinkingEmail = true;
    m_linkEmailError.clear();
    Q_EMIT linkingChanged();
    QString message;
    try {
        co_await auth().linkWithEmailAndPassword(email, password);
        co_await auth().sendEmailVerification();
        const QVariantMap fields{{QStringLiteral("email"), email},
                                 {QString::fromLatin1(UserDocument::kEmailVerified), false},
                                 {QStringLiteral("emailLinkedAt"), platform::FieldValue::serverTimestamp()}};
        co_await documents().update(userRef(user->uid), fields);
        co_await updateEnrollmentEmails(user->uid, email);
        successToast(place, hadPlace, QStringLiteral("Verification email sent to ") + email);
    } catch (const platform::AuthError &e) {
        if (e.code() == QLatin1String(errors::kEmailAlreadyInUse) ||
            e.code() == QLatin1String(errors::kCredentialAlreadyInUse))
            message = QStringLiteral("This email is already linked to another account");
        else if (e.code() == QLatin1String(errors::kInvalidEmail))
            message = QStringLiteral("Please enter a valid email address");
        else if (e.code() == QLatin1String(errors::kWeakPassword))
            message = QStringLiteral("Password must be at least 6 characters");
        else if (e.code() == QLatin1String("requires-recent-login"))
            message = QStringLiteral("Please sign out and sign in again, then retry");
        else
            message = e.message().isEmpty() ? QStringLiteral("Failed to link email") : FailureWords::reasonOf(e);
    } catch (...) {
        message = QStringLiteral("Something went wrong. Please try again.");
    }
    m_isLinkingEmail = false;
    m_linkEmailError = message;
    Q_EMIT linkingChanged();
    co_return message.isEmpty();
}

QCoro::Task<bool> AuthController::checkLinkedEmailVerification(QPointer<QQuickItem> place) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    if (!auth().currentUser())
        co_return false;
    try {
        const auto user = co_await auth().reload();
        if (!user || !user->emailVerified)
            co_return false;
        const QVariantMap fields{{QString::fromLatin1(UserDocument::kEmailVerified), true}};
        co_await documents().update(userRef(user->uid), fields);
        if (!user->email.isEmpty())
            co_await updateEnrollmentEmails(user->uid, user->email);
        successToast(place, hadPlace, QStringLiteral("Email verified successfully!"));
        co_return true;
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<void> AuthController::resendLinkVerification(QPointer<QQuickItem> place) {
    const bool hadPlace = !place.isNull();
    const auto user = auth().currentUser();
    if (!user || user->email.isEmpty())
        co_return;
    bool failed = false;
    try {
        co_await auth().sendEmailVerification();
    } catch (...) {
        failed = true;
    }
    if (failed)
        errorToast(place, hadPlace, QStringLiteral("Failed to resend email"));
    else
        successToast(place, hadPlace, QStringLiteral("Verification email resent"));
}

QCoro::Task<void> AuthController::updateEnrollmentEmails(QString uid, QString email) {
    auto updatingEnrollments =
        loggingFailure(QStringLiteral("Failed to update enrollment emails: "), [uid, email]() -> QCoro::Task<void> {
            const platform::Query mine = platform::DocumentStore::collection(QStringLiteral("course_enrollments"))
                                             .where(QStringLiteral("userId"), platform::FilterOp::Equal, uid);
            const auto found = co_await documents().query(mine);
            if (!found.empty()) {
                auto batch = documents().batch();
                for (const auto &document : found.documents)
                    batch.update(document.reference(), QVariantMap{{QStringLiteral("userEmail"), email}});
                co_await batch.commit();
            }
        });
    co_await std::move(updatingEnrollments);
}

// ---- the browser (Google) sign-in -------------------------------------------------

QCoro::Task<std::optional<platform::AuthResult>> AuthController::signInWithGoogle(QPointer<QQuickItem> place) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    Progress progress;
    progress.show();
    auto acquiring = DesktopGoogleSignIn::acquireTokens();
    const std::optional<DesktopAuthTokens> tokens = co_await std::move(acquiring);
    authLog(QStringLiteral("[desktop-auth] acquireTokens -> tokens=") + QString::fromLatin1(tokens ? "true" : "false") +
            QStringLiteral(" customToken=") +
            QString::fromLatin1(tokens && !tokens->customToken.isEmpty() ? "true" : "false") + QStringLiteral(" uid=") +
            (tokens && tokens->uid ? accountForLog(*tokens->uid) : QStringLiteral("null")));
    if (!tokens || tokens->customToken.isEmpty()) {
        progress.close();
        errorToast(place, hadPlace, QStringLiteral("Sign-in cancelled"));
        co_return std::nullopt;
    }
    std::optional<platform::AuthResult> result;
    QString failure;
    QString shown;
    try {
        result = co_await auth().signInWithCustomToken(tokens->customToken);
        authLog(QStringLiteral("[desktop-auth] signInWithCustomToken OK uid=") + accountForLog(result->user.uid));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        shown = FailureWords::reasonOf(e);
    }
    if (!failure.isEmpty()) {
        authLog(QStringLiteral("[desktop-auth] signInWithCustomToken FAILED: ") + failure);
        progress.close();
        QmToast::instance().showInfoToast(shown);
        co_return std::nullopt;
    }
    // The refresh token is kept before the user document is touched.
    if (tokens->refreshToken && !tokens->refreshToken->isEmpty())
        co_await DesktopSessionStore::save(*tokens->refreshToken);
    const platform::AuthUser user = result->user;
    const QString uid = user.uid;
    try {
        if (result->isNewUser) {
            const QVariantMap fields =
                UserDocument::creationFields(UserDocument::Road::GoogleNewAccount, accountOf(user));
            co_await documents().set(userRef(uid), fields, platform::SetOptions::mergeAll());
            const auto snap = co_await documents().get(userRef(uid));
            progress.close();
            if (!snap.exists)
                throw std::runtime_error("Your new account could not be set up. Try again.");
            m_userData = snap.data;
            noteSignIn();
            UserActivityService::trackUserAuthenticated(QStringLiteral("google_new"));
            spawn(AttributionService::logSignUp(QStringLiteral("google")));
            spawn(AttributionService::setUserId(uid));
            UserActivityService::trackFirstTimeLogin(QStringLiteral("google"), QStringLiteral("new"));
            SignInRouting::navigateToFirstTimeUserFlow();
            co_return result;
        }
        std::optional<platform::DocumentSnapshot> snap;
        QString serverFailure;
        try {
            snap = co_await documents().get(userRef(uid));
        } catch (const std::exception &e) {
            serverFailure = QString::fromUtf8(e.what());
        }
        if (!serverFailure.isEmpty()) {
            authLog(QStringLiteral("Server read failed, falling back to default: ") + serverFailure);
            snap = co_await documents().get(userRef(uid));
        }
        if (!snap->exists) {
            authLog(QStringLiteral(
                "User doc doesn't exist (account was deleted) — recreating and starting first-time flow"));
            const QVariantMap fields =
                UserDocument::creationFields(UserDocument::Road::GoogleExistingNoDoc, accountOf(user));
            co_await documents().set(userRef(uid), fields, platform::SetOptions::mergeAll());
            noteSignIn();
            UserActivityService::trackUserAuthenticated(QStringLiteral("google_deleted_relogin"));
            const bool home = co_await SignInRouting::resolveExistingUser(uid, fields);
            progress.close();
            if (home) {
                authLog(QStringLiteral("Google account had no user doc but owns avatars — restored, going home"));
                SignInRouting::goToAppHome();
            } else {
                SignInRouting::navigateToFirstTimeUserFlow();
            }
            co_return result;
        }
        m_userData = snap->data;
        const bool home = co_await SignInRouting::resolveExistingUser(uid, snap->data);
        progress.close();
        noteSignIn();
        if (!home) {
            authLog(QStringLiteral("Google account owns no avatar — starting first-time flow"));
            UserActivityService::trackUserAuthenticated(QStringLiteral("google_existing_incomplete"));
            SignInRouting::navigateToFirstTimeUserFlow();
        } else {
            UserActivityService::trackUserAuthenticated(QStringLiteral("google_existing"));
            spawn(AttributionService::setUserId(uid));
            if (!journalShowcased())
                markFirstLoginAfterOnboarding();
            SignInRouting::goToAppHome();
        }
        co_return result;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        shown = FailureWords::reasonOf(e);
    }
    progress.close();
    co_await abandonSignIn(shown, QStringLiteral("[desktop-auth] user document failed after sign-in: ") + failure);
    co_return std::nullopt;
}

// ---- phone sign-in -----------------------------------------------------------------

void AuthController::mobileLogin(QPointer<QQuickItem> place) {
    setLoading(true);
    const int generation = ++m_phoneGeneration;
    m_phoneTimedOut = false;
    m_watchdog->disconnect(this);
    connect(m_watchdog.get(), &Timer::timeout, this, [this, place, generation] {
        if (generation != m_phoneGeneration || !m_isLoading)
            return;
        m_phoneTimedOut = true;
        setLoading(false);
        errorToast(place, !place.isNull(),
                   QStringLiteral("Verification timed out. Please check your number and try again."));
    });
    m_watchdog->start(kPhoneWatchdogMs);
    spawn(runPhoneVerification(place, m_phoneNumber, generation));
}

QCoro::Task<void> AuthController::runPhoneVerification(QPointer<QQuickItem> place, QString number, int generation) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    QString verificationId;
    std::exception_ptr error;
    try {
        verificationId = co_await auth().verifyPhoneNumber(number);
    } catch (...) {
        error = std::current_exception();
    }
    if (generation != m_phoneGeneration)
        co_return; // a newer verification took over
    m_watchdog->stop();
    if (error) {
        setLoading(false);
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        }
        authLog(QStringLiteral("Error-------->>>") + text);
        if (m_phoneTimedOut)
            co_return;
        errorToast(place, hadPlace, phoneFailureMessage(error));
        co_return;
    }
    if (m_phoneTimedOut)
        co_return;
    setLoading(false);
    Q_EMIT codeSent(number, verificationId);
}

QCoro::Task<void> AuthController::enterOTPforPhoneLogin(QPointer<QQuickItem> place, QString verificationId) {
    auto keep = shared_from_this();
    const bool hadPlace = !place.isNull();
    setLoading(true);
    QString message;
    try {
        const QString code = m_otpText;
        if (code.isEmpty())
            throw platform::AuthError(QStringLiteral("empty-otp"), QStringLiteral("OTP cannot be empty."));
        const platform::AuthResult result = co_await auth().signInWithPhoneCredential(verificationId, code);
        const QString uid = result.user.uid;
        co_await storeDataInMobileLogin(m_phoneNumber, uid);
        const platform::DocumentSnapshot snap = co_await documents().get(userRef(uid));
        noteSignIn();
        if (!snap.exists) {
            const bool home = co_await SignInRouting::resolveExistingUser(uid, std::nullopt);
            if (home) {
                authLog(QStringLiteral("Phone account had no user doc but owns avatars — going home"));
                SignInRouting::goToAppHome();
            } else {
                authLog(QStringLiteral("Document with ID ") + accountForLog(uid) +
                        QStringLiteral(" does not exist — starting first-time flow"));
                SignInRouting::navigateToFirstTimeUserFlow();
            }
        } else {
            const bool home = co_await SignInRouting::resolveExistingUser(uid, snap.data);
            if (home) {
                UserActivityService::trackUserAuthenticated(QStringLiteral("phone_otp"));
                if (!journalShowcased())
                    markFirstLoginAfterOnboarding();
                SignInRouting::goToAppHome();
            } else {
                authLog(QStringLiteral("Phone account owns no avatar — starting first-time flow"));
                UserActivityService::trackUserAuthenticated(QStringLiteral("phone_otp_no_avatar"));
                SignInRouting::navigateToFirstTimeUserFlow();
            }
        }
    } catch (const platform::AuthError &e) {
        if (e.code() == QLatin1String("empty-otp"))
            message = QStringLiteral("OTP cannot be empty.");
        else if (e.code() == QLatin1String(errors::kInvalidVerificationCode))
            message = QStringLiteral("Please enter a valid OTP");
        else
            message = QStringLiteral("An error occurred: ") + FailureWords::reasonOf(e);
    } catch (const std::exception &e) {
        authLog(QStringLiteral("Unexpected error: ") + QString::fromUtf8(e.what()));
        message = QStringLiteral("An unexpected error occurred.");
    }
    if (!message.isEmpty())
        errorToast(place, hadPlace, message);
    setLoading(false);
}

QCoro::Task<void> AuthController::storeDataInMobileLogin(QString phoneNumber, QString uid) {
    const platform::DocumentSnapshot snap = co_await documents().get(userRef(uid));
    if (!snap.exists) {
        auto storing =
            loggingFailure(QStringLiteral("Error storing user data: "), [uid, phoneNumber]() -> QCoro::Task<void> {
                UserDocument::Account account;
                account.uid = uid;
                account.mobileNo = phoneNumber;
                auto writing = writeNewUserDocument(UserDocument::Road::PhoneSignIn, account);
                co_await std::move(writing);
            });
        co_await std::move(storing);
        authLog(QStringLiteral("First time user - created new document"));
        co_return;
    }
    if (!snap.data.contains(QString::fromLatin1(UserDocument::kOnboardingComplete))) {
        auto completing = loggingFailure(
            QStringLiteral("Error updating user data with onboardingComplete: "), [uid]() -> QCoro::Task<void> {
                const QVariantMap fields{{QString::fromLatin1(UserDocument::kOnboardingComplete), false}};
                co_await documents().update(userRef(uid), fields);
                authLog(QStringLiteral("Added missing onboardingComplete field to existing user"));
            });
        co_await std::move(completing);
    }
    authLog(QStringLiteral("User data already exists. Updated if needed."));
}

} // namespace qm
