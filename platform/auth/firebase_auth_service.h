#pragma once
// Firebase Authentication behind AuthService: the Identity Toolkit REST API
// (accounts:signUp, signInWithPassword, signInWithCustomToken, sendOobCode, update,
// resetPassword, lookup, delete) and the Secure Token API for refreshing the ID
// token, on the engine or on its emulator (FIREBASE_AUTH_EMULATOR_HOST). The refresh
// token is kept in the secure store, so a later start restores the session
// (restoreSession()). The ID token is refreshed when it is asked for within five
// minutes of its expiry.
//
// Errors are AuthError with Firebase's code names; the engine's message texts
// ("EMAIL_EXISTS", "INVALID_PASSWORD", ...) map onto them, and an unknown one is
// "internal-error" carrying the engine's text. Phone sign-in is not offered
// ("app-not-authorized"), as the program's embedded sign-in does not offer it either.

#include "platform/auth/auth_service.h"

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qm::platform {

class SecureStore;

struct FirebaseAuthOptions {
    // The project's web API key (the emulator takes any).
    QString apiKey;
    QString projectId;
    // "host:port" of the Authentication emulator; empty for the engine. Only a
    // loopback address is taken.
    QString emulatorHost;
    // Where the refresh token is kept; none: the session lasts as long as the service.
    std::shared_ptr<SecureStore> secureStore;

    // The options with the emulator named by FIREBASE_AUTH_EMULATOR_HOST (as the
    // Firebase SDKs read it); nullopt when it is not set.
    static std::optional<FirebaseAuthOptions> emulatorFromEnvironment(const QString &projectId);
};

class FirebaseAuthService : public AuthService {
    Q_OBJECT
public:
    // The secure store key of the refresh token.
    static constexpr const char *kRefreshTokenKey = "firebase_auth_refresh_token_v1";

    // Throws AuthError "internal-error" when an emulator host is not a loopback address.
    explicit FirebaseAuthService(FirebaseAuthOptions options, QObject *parent = nullptr);
    ~FirebaseAuthService() override;

    // Reads the refresh token kept by an earlier start and signs that session in again;
    // a revoked one is forgotten. Afterwards storedSessionRestored() is true.
    QCoro::Task<void> restoreSession();

    std::optional<AuthUser> currentUser() const override { return m_user; }
    bool storedSessionRestored() const override { return m_restored; }
    QCoro::Task<QString> idToken(bool forceRefresh = false) override;
    QCoro::Task<AuthResult> signInWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthResult> createUserWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<AuthResult> signInWithCustomToken(QString token) override;
    QCoro::Task<QString> verifyPhoneNumber(QString phoneNumber) override;
    QCoro::Task<AuthResult> signInWithPhoneCredential(QString verificationId, QString smsCode) override;
    QCoro::Task<AuthUser> linkWithEmailAndPassword(QString email, QString password) override;
    QCoro::Task<void> sendEmailVerification() override;
    QCoro::Task<void> applyActionCode(QString code) override;
    QCoro::Task<void> sendPasswordResetEmail(QString email) override;
    QCoro::Task<void> confirmPasswordReset(QString code, QString newPassword) override;
    QCoro::Task<std::optional<AuthUser>> reload() override;
    QCoro::Task<void> updateDisplayName(QString displayName) override;
    QCoro::Task<void> updatePhotoUrl(QString photoUrl) override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<void> deleteUser() override;

    // The AuthError for an answer's error text ("EMAIL_EXISTS", "WEAK_PASSWORD : ...").
    static AuthError errorFor(const QString &engineMessage);

private:
    QString endpoint(const QString &service, const QString &path) const;
    QCoro::Task<QJsonObject> post(QString url, QJsonObject body, QString contentType = {});
    QCoro::Task<QJsonObject> identity(QString method, QJsonObject body);
    // Takes the tokens of a sign-in answer, reads the account and tells the change.
    QCoro::Task<AuthResult> signedIn(QJsonObject answer, QString providerId, bool isNewUser);
    QCoro::Task<void> keepTokens(QString idToken, QString refreshToken, qint64 expiresInSeconds);
    QCoro::Task<AuthUser> lookup();
    QCoro::Task<void> refresh();
    QCoro::Task<void> forgetSession();
    void requireUser() const;

    FirebaseAuthOptions m_options;
    QNetworkAccessManager *m_network = nullptr;
    std::optional<AuthUser> m_user;
    QString m_idToken;
    QString m_refreshToken;
    qint64 m_expiresAtMs = 0;
    bool m_restored = false;
};

} // namespace qm::platform
