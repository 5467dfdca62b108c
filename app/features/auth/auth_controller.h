#pragma once
// The one sign-in controller behind the sign-in screens: e-mail and password
// accounts with mandatory verification, password reset, linking an address to an
// account that signed in another way, the browser (Google) sign-in, phone sign-in
// with an SMS code, and the user document each road creates or repairs. Every road
// ends in the routing of sign_in_routing.h: home, or the first run.
//
// The screens share its fields (the e-mail and password they show, whether the
// password is shown, the phone state) and read it through the QML singleton
// SignIn. The start-up bindings register it lazily; a sign-in screen that brought it
// into being removes it when it closes, so the next one starts with empty fields.
//
// Creation signs out, without a word, an e-mail account that is signed in but not
// verified (an account made on another screen, or a linked address not verified).
//
// Beyond the plain roads: when reading or writing the user document fails after a
// sign-in, the progress dialog closes with the error and the person is signed out
// (never a dialog left up with nothing routed, never an unverified account left
// signed in after its registration failed). On this computer the auth keeps its
// mails, so the verification dialogs offer to open the newest mail's link.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "platform/auth/auth_service.h"

namespace qm {

class Timer;

class AuthController : public QObject, public std::enable_shared_from_this<AuthController> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sign-in controller lives in the dependency container (SignIn.controller).")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool showPassword READ showPassword WRITE setShowPassword NOTIFY fieldsChanged)
    Q_PROPERTY(bool isLinkingEmail READ isLinkingEmail NOTIFY linkingChanged)
    Q_PROPERTY(QString linkEmailError READ linkEmailError WRITE setLinkEmailError NOTIFY linkingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY phoneChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY phoneChanged)
    Q_PROPERTY(QString phoneText READ phoneText WRITE setPhoneText NOTIFY phoneChanged)
    Q_PROPERTY(QString otpText READ otpText WRITE setOtpText NOTIFY phoneChanged)
public:
    static constexpr qint64 kPhoneWatchdogMs = 60'000;
    static constexpr int kMinPasswordLength = 8;

    explicit AuthController(QObject *parent = nullptr);
    ~AuthController() override;

    // The registered controller, registered when none is; created tells whether this
    // call made it (the screen that made it removes it when it closes).
    static std::shared_ptr<AuthController> registered(bool *created = nullptr);
    static void removeRegistered();

    // ---- fields ----
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool showPassword() const { return m_showPassword; }
    void setShowPassword(bool show);
    Q_INVOKABLE void toggleShowPassword() { setShowPassword(!m_showPassword); }
    bool isLinkingEmail() const { return m_isLinkingEmail; }
    QString linkEmailError() const { return m_linkEmailError; }
    void setLinkEmailError(const QString &error);
    bool isLoading() const { return m_isLoading; }
    QString phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const QString &number);
    QString phoneText() const { return m_phoneText; }
    void setPhoneText(const QString &text);
    QString otpText() const { return m_otpText; }
    void setOtpText(const QString &text);
    // The user document as the e-mail or Google road last read it (diagnostics).
    std::optional<QVariantMap> userData() const { return m_userData; }
    // Whether the auth keeps a mail of kind to the typed address on this computer (the
    // screens then offer to open it; mailSent() says when to ask again).
    Q_INVOKABLE bool hasNewestMail(const QString &kind) const;

    // ---- input checks ----
    // Not empty and an address (checked as typed, without trimming).
    Q_INVOKABLE static bool isValidEmail(const QString &text);
    Q_INVOKABLE static bool isLongEnoughPassword(const QString &text) { return text.size() >= kMinPasswordLength; }
    // "+" followed by the digits of the field's full number.
    Q_INVOKABLE static QString normalizePhone(const QString &fullNumber);
    // The country the number field starts with: the last "_" part of the locale name
    // in upper case, else "US".
    Q_INVOKABLE static QString detectInitialCountry(const QString &localeName);

    // ---- what the screens' buttons do (checks first, then the road, not awaited) ----
    Q_INVOKABLE void submitLogin(QQuickItem *place);
    Q_INVOKABLE void submitSignup(QQuickItem *place);
    Q_INVOKABLE void submitPasswordReset(QQuickItem *place);
    Q_INVOKABLE void googleSignIn(QQuickItem *place);
    Q_INVOKABLE void sendOtp(QQuickItem *place);
    Q_INVOKABLE void submitOtp(QQuickItem *place, const QString &verificationId);
    Q_INVOKABLE void setNewPassword(QQuickItem *place, const QString &code, const QString &newPassword);
    // Opens the newest mail of kind ("verifyEmail", "resetPassword") to the typed
    // address, when the auth keeps its mails here; false when there is none.
    Q_INVOKABLE bool openNewestMail(const QString &kind);
    // The number screen closes: the progress flag is cleared.
    Q_INVOKABLE void cancelPhoneProgress() { setLoading(false); }

    // ---- the roads ----
    QCoro::Task<void> loginUser(QPointer<QQuickItem> place, QString email, QString password);
    QCoro::Task<void> registerAccount(QPointer<QQuickItem> place, QString email, QString password);
    // The new account's user document, then the verification dialog; on a full disk the
    // person is signed out and told, with a Retry that signs in again
    // (`setUpNewAccountAgain`) and writes the document.
    QCoro::Task<void> setUpNewAccount(QPointer<QQuickItem> place, bool hadPlace, QString uid, QString email,
                                      QString password);
    QCoro::Task<void> setUpNewAccountAgain(QPointer<QQuickItem> place, QString email, QString password);
    QCoro::Task<void> sendVerificationEmail();
    void sendPasswordResetLink(const QString &email);
    QCoro::Task<void> sendPasswordResetLinkTask(QString email);
    QCoro::Task<bool> confirmPasswordReset(QPointer<QQuickItem> place, QString code, QString newPassword);
    QCoro::Task<bool> linkEmailToAccount(QPointer<QQuickItem> place, QString email, QString password);
    QCoro::Task<bool> checkLinkedEmailVerification(QPointer<QQuickItem> place);
    QCoro::Task<void> resendLinkVerification(QPointer<QQuickItem> place);
    QCoro::Task<void> updateEmailVerificationStatus(QString uid);
    static QCoro::Task<void> updateEnrollmentEmails(QString uid, QString email);
    // Runs the browser sign-in; the result when signed in, else nullopt.
    QCoro::Task<std::optional<platform::AuthResult>> signInWithGoogle(QPointer<QQuickItem> place);
    // Starts the phone verification for phoneNumber (returns once it is handed over).
    void mobileLogin(QPointer<QQuickItem> place);
    QCoro::Task<void> enterOTPforPhoneLogin(QPointer<QQuickItem> place, QString verificationId);
    QCoro::Task<void> storeDataInMobileLogin(QString phoneNumber, QString uid);
    // The creation check (runs once when the controller is made).
    QCoro::Task<void> checkCurrentUserVerification();

Q_SIGNALS:
    void fieldsChanged();
    void linkingChanged();
    void phoneChanged();
    // The phone verification sent its code: the number screen opens the code screen.
    void codeSent(const QString &phoneNumber, const QString &verificationId);
    // The registration dialog closed with "OK" (or the address was verified from
    // it): the create-account screen goes back to the screen that opened it.
    void registrationDone();
    // A new password was set: the reset screen goes back.
    void passwordResetDone();
    // A verification or reset mail was sent.
    void mailSent();

private:
    QCoro::Task<void> runPhoneVerification(QPointer<QQuickItem> place, QString number, int generation);
    QCoro::Task<void> routeEmailAccount(QString uid, platform::AuthUser user);
    QCoro::Task<bool> refuseUnverified(QPointer<QQuickItem> place, platform::AuthUser user);
    // Closes the progress dialog, tells the person and signs out (a failed document
    // read or write after a sign-in).
    QCoro::Task<void> abandonSignIn(QString message, QString logLine);
    void setLoading(bool loading);

    QString m_email;
    QString m_password;
    bool m_showPassword = false;
    bool m_isLinkingEmail = false;
    QString m_linkEmailError;
    std::optional<QVariantMap> m_userData;

    bool m_isLoading = false;
    QString m_phoneNumber;
    QString m_phoneText;
    QString m_otpText;
    // One phone verification at a time: its number, watchdog and timed-out mark.
    int m_phoneGeneration = 0;
    bool m_phoneTimedOut = false;
    std::unique_ptr<Timer> m_watchdog;
};

// The QML face of the registered controller.
class SignInQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SignIn)
    QML_SINGLETON
public:
    using QObject::QObject;
    // The registered controller, registering one when none is.
    Q_INVOKABLE qm::AuthController *controller() const;
    // Whether a controller is registered (a closing screen removes the one it made).
    Q_INVOKABLE bool isRegistered() const;
    // Registers one when none is; true when this call made it.
    Q_INVOKABLE bool ensure() const;
    Q_INVOKABLE void remove() const;
};

} // namespace qm
