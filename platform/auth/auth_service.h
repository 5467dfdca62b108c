#pragma once
// Authentication of the person using the program: e-mail and password accounts with
// verification mails, phone numbers with SMS codes, and custom tokens handed out by
// the backend's desktop sign-in. AuthService is what the program talks to;
// EmbeddedAuth (embedded_auth.h) is the local implementation used by default and by
// tests.
//
// Failures are thrown as AuthError whose code() uses Firebase Authentication's code
// names ("wrong-password", "user-not-found", "email-already-in-use", ...); the codes
// this layer produces are listed in auth_errors below.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

// The error codes of AuthError, spelled as Firebase Authentication spells them.
namespace auth_errors {
inline constexpr const char *kInvalidEmail = "invalid-email";
inline constexpr const char *kWeakPassword = "weak-password";
inline constexpr const char *kEmailAlreadyInUse = "email-already-in-use";
// Sign-in with an address that has no account.
inline constexpr const char *kUserNotFound = "user-not-found";
// Sign-in with the wrong (or an empty) password for an existing address.
inline constexpr const char *kWrongPassword = "wrong-password";
inline constexpr const char *kNoCurrentUser = "no-current-user";
inline constexpr const char *kInvalidCustomToken = "invalid-custom-token";
inline constexpr const char *kInvalidPhoneNumber = "invalid-phone-number";
inline constexpr const char *kInvalidVerificationId = "invalid-verification-id";
inline constexpr const char *kInvalidVerificationCode = "invalid-verification-code";
inline constexpr const char *kSessionExpired = "session-expired";
inline constexpr const char *kInvalidActionCode = "invalid-action-code";
inline constexpr const char *kExpiredActionCode = "expired-action-code";
inline constexpr const char *kTooManyRequests = "too-many-requests";
inline constexpr const char *kProviderAlreadyLinked = "provider-already-linked";
inline constexpr const char *kCredentialAlreadyInUse = "credential-already-in-use";
// The signed-in session was revoked or its account removed (seen on refresh).
inline constexpr const char *kUserTokenExpired = "user-token-expired";
inline constexpr const char *kInternalError = "internal-error";
// Phone sign-in is not offered: no SMS can reach the person from this service.
inline constexpr const char *kAppNotAuthorized = "app-not-authorized";
} // namespace auth_errors

// A failed authentication call: a Firebase code name and a message for people.
class AuthError : public std::exception {
public:
    AuthError(QString code, QString message);

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // "<code>: <message>".
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

// The signed-in account as the program sees it.
struct AuthUser {
    QString uid;
    QString email; // lower case; empty when the account has none
    bool emailVerified = false;
    QString phoneNumber; // E.164 ("+15551234567"); empty when none
    QString displayName;
    QString photoUrl;
    QDateTime creationTime;   // UTC
    QDateTime lastSignInTime; // UTC
    // The account's sign-in methods in the order they were added: "password" (e-mail
    // and password), "phone". Accounts made from a custom token have none of their own,
    // or "google.com" when the token said the person came through Google.
    QStringList providerIds;

    bool hasProvider(const QString &providerId) const { return providerIds.contains(providerId); }
    // uid, email, emailVerified, phoneNumber, displayName, photoUrl, creationTime,
    // lastSignInTime, providerIds.
    QVariantMap toMap() const;

    bool operator==(const AuthUser &other) const = default;
};

// The outcome of a sign-in or account creation.
struct AuthResult {
    AuthUser user;
    // True when this call created the account.
    bool isNewUser = false;
    // How the person signed in: "password", "phone" or "custom".
    QString providerId;
};

class AuthService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AuthService() override = default;

    // The signed-in account, or nullopt when nobody is signed in. Changes only through
    // the calls below (reload() picks up changes made elsewhere).
    virtual std::optional<AuthUser> currentUser() const = 0;

    // True when the session kept from an earlier start, if there was one, has already
    // been read back, so that currentUser() no longer changes by itself: a start that
    // finds nobody signed in has nothing left to wait for. A service that restores in
    // the background says false until it has.
    virtual bool storedSessionRestored() const { return false; }

    // The signed-in account's ID token (a JWT that lives one hour). A cached token is
    // returned until it is within five minutes of expiry; forceRefresh always makes a
    // new one. Signed out: an empty text (never throws for that). Throws AuthError
    // "user-token-expired" (and signs out) when the session was revoked or the
    // account removed elsewhere.
    virtual QCoro::Task<QString> idToken(bool forceRefresh = false) = 0;

    virtual QCoro::Task<AuthResult> signInWithEmailAndPassword(QString email, QString password) = 0;
    // Creates the account and signs it in. Fails "invalid-email", "weak-password"
    // (fewer than 6 characters) or "email-already-in-use".
    virtual QCoro::Task<AuthResult> createUserWithEmailAndPassword(QString email, QString password) = 0;
    // Signs in with a custom token from the backend; "invalid-custom-token" when it
    // cannot be verified or has expired. Unknown uids get a new account.
    virtual QCoro::Task<AuthResult> signInWithCustomToken(QString token) = 0;

    // Sends an SMS code to an E.164 number and gives the verification id for
    // signInWithPhoneCredential. Fails "invalid-phone-number", "too-many-requests".
    virtual QCoro::Task<QString> verifyPhoneNumber(QString phoneNumber) = 0;
    // Signs in (creating the account for a new number). A wrong code fails
    // "invalid-verification-code" and the verification id stays usable.
    virtual QCoro::Task<AuthResult> signInWithPhoneCredential(QString verificationId, QString smsCode) = 0;

    // Adds an e-mail and password to the signed-in account (unverified).
    virtual QCoro::Task<AuthUser> linkWithEmailAndPassword(QString email, QString password) = 0;

    // Sends the verification mail to the signed-in account's address.
    virtual QCoro::Task<void> sendEmailVerification() = 0;
    // Applies the code from a verification mail (the code or the whole link); the
    // account's address becomes verified. The signed-in user shows it after reload().
    virtual QCoro::Task<void> applyActionCode(QString code) = 0;
    virtual QCoro::Task<void> sendPasswordResetEmail(QString email) = 0;
    // Sets a new password with the code from a reset mail; every session of the
    // account is revoked.
    virtual QCoro::Task<void> confirmPasswordReset(QString code, QString newPassword) = 0;

    // Reads the signed-in account again and gives it (nullopt when signed out).
    // Throws "user-not-found" when the account was removed and "user-token-expired"
    // when the session was revoked; both sign out.
    virtual QCoro::Task<std::optional<AuthUser>> reload() = 0;

    virtual QCoro::Task<void> updateDisplayName(QString displayName) = 0;
    virtual QCoro::Task<void> updatePhotoUrl(QString photoUrl) = 0;

    // Ends the session (the stored session is revoked). Nothing happens when signed out.
    virtual QCoro::Task<void> signOut() = 0;
    // Removes the signed-in account and signs out.
    virtual QCoro::Task<void> deleteUser() = 0;

    // The action link of the newest mail of kind ("verifyEmail", "resetPassword") sent
    // to recipient, when this service delivers its mails on this computer rather than
    // to a mailbox elsewhere; nullopt otherwise (a real mail service, or no such mail).
    // Lets the program open the link itself.
    virtual std::optional<QString> locallyDeliveredLink(const QString &recipient, const QString &kind) const {
        Q_UNUSED(recipient);
        Q_UNUSED(kind);
        return std::nullopt;
    }

Q_SIGNALS:
    // A sign-in, a sign-out (including a session found revoked) or an account deletion.
    void authStateChanged(const std::optional<qm::platform::AuthUser> &user);
    // Every change of currentUser(): the events above and profile, e-mail or
    // verification changes.
    void userChanged(const std::optional<qm::platform::AuthUser> &user);
};

// Follows the sign-ins and sign-outs of one auth service. follow() again with the
// same service does nothing; with another one (the platform was reset) it lets go of
// the old one first. The handler runs in context's thread and ends with context.
class AuthStateFollower {
public:
    using Handler = std::function<void(const std::optional<AuthUser> &)>;

    AuthStateFollower() = default;
    AuthStateFollower(const AuthStateFollower &) = delete;
    AuthStateFollower &operator=(const AuthStateFollower &) = delete;
    ~AuthStateFollower() { stop(); }

    void follow(AuthService &auth, QObject *context, Handler handler);
    void stop();

private:
    QPointer<AuthService> m_source;
    QMetaObject::Connection m_connection;
};

} // namespace qm::platform
