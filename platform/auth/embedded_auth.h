#pragma once
// The embedded authentication: accounts kept in a local folder, used on a fresh
// machine and by tests.
//
// The folder (default productLocalDir()/"auth", mode 0700) holds
//  - "accounts.json": the accounts. Passwords only as PBKDF2-HMAC-SHA256 hashes with a
//    random salt; pending mail codes and session secrets only as SHA-256 hashes.
//  - "session-<name>.json": the signed-in session of one instance (uid and a random
//    refresh secret, never the password), so the person stays signed in across
//    restarts. A second instance with another session name signs in on its own.
//  - "signing.key": the random 32-byte key (base64) that signs ID tokens and verifies
//    custom tokens, made on first use; mode 0600. "signing.key.previous" is its copy,
//    written first. The key is placed through a temporary file that takes its name only
//    when complete, and never over a key another instance placed. A key file that holds
//    no key is kept as "signing.key.corrupt" and the key comes back from its copy; with
//    no sound copy a new key is made (sessions are kept by their own secrets, and what
//    the key signs lives an hour at most). Either way the data report tells it.
//  - "outbox.jsonl": the mails and SMS the service "sent" (verification links, reset
//    codes, SMS codes), one JSON object a line, for tests and for a developer to read.
//
// Every call reads the accounts file afresh and writes it back whole (through a
// temporary file and rename), so several instances on one folder see each other's
// changes. A damaged accounts file is never overwritten: calls fail "internal-error".

#include "platform/auth/auth_service.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

namespace qm::platform {

// The project the embedded sign-in issues its ID tokens for.
inline constexpr const char *kDefaultProjectId = "quillmere-embedded";

struct EmbeddedAuthOptions {
    // Where the accounts live; empty means productLocalDir()/"auth".
    QString folder;
    // PBKDF2 iterations for new password hashes (stored with each hash). Tests pass a
    // small count.
    int passwordIterations = 210000;
    // The token signing key; empty means the key file in the folder (made on first use).
    QByteArray signingKey;
    // Names the session file, so that two instances on one folder keep separate sessions.
    QString sessionName = QStringLiteral("default");
    // The project id put into ID tokens ("aud", and "iss" after the securetoken prefix).
    QString projectId = QString::fromLatin1(kDefaultProjectId);
    // The least time between two messages (mail or SMS) to one recipient; a quicker
    // second one fails "too-many-requests". 0 turns the limit off.
    qint64 messageIntervalMs = 0;
    // Whether SMS codes reach the person. The outbox is no telephone: the program's
    // own default turns this off, so phone verification fails "app-not-authorized";
    // tests that stand in for a real SMS service keep it on and read the outbox.
    bool deliversSms = true;
};

// The link of a mail action, in the program's own link scheme so that the program
// opens it: "quillmere://auth/action?mode=<mode>&oobCode=<code>".
QString authActionLink(const QString &mode, const QString &code);

// One message in the outbox.
struct AuthMessage {
    QString kind;      // "verifyEmail", "resetPassword" or "sms"
    QString recipient; // the e-mail address or the phone number
    QString code;      // the action code or the 6-digit SMS code
    QString link;      // the action link ("quillmere://auth/action?mode=...&oobCode=..."); empty for SMS
    QString text;      // the message as the person would read it
    QDateTime sentAt;

    QVariantMap toMap() const;
    static AuthMessage fromMap(const QVariantMap &map);
};

class EmbeddedAuth final : public AuthService {
    Q_OBJECT
public:
    using Options = EmbeddedAuthOptions;

    // Lifetimes of what the service hands out.
    static constexpr qint64 kIdTokenLifetimeSecs = 3600;
    static constexpr qint64 kIdTokenRefreshMarginSecs = 300;
    static constexpr qint64 kCustomTokenMaxLifetimeSecs = 3600;
    static constexpr qint64 kSmsCodeLifetimeMs = 10LL * 60 * 1000;
    static constexpr qint64 kVerifyEmailCodeLifetimeMs = 3LL * 24 * 3600 * 1000;
    static constexpr qint64 kResetCodeLifetimeMs = 3600LL * 1000;

    // Restores the signed-in session kept in the folder, if it is still valid.
    explicit EmbeddedAuth(Options options = Options(), QObject *parent = nullptr);
    ~EmbeddedAuth() override;

    const QString &folder() const { return m_folder; }
    // The key that signs ID tokens and custom tokens (loaded or made on first use).
    QByteArray signingKey() const;
    QString projectId() const { return m_options.projectId; }

    // The outbox, oldest first; messageTo gives the newest message to a recipient
    // (of a kind, when given).
    QList<AuthMessage> outbox() const;
    std::optional<AuthMessage> lastMessageTo(const QString &recipient, const QString &kind = {}) const;

    // Makes a custom token the way the backend's desktop sign-in does: claims "uid",
    // "iat", "exp" (now + lifetimeSecs, at most one hour is accepted), "iss", "sub",
    // "aud", and "claims" when given. For a uid without an account, "claims" may carry
    // "email", "email_verified", "name", "picture" and "provider" (for example
    // "google.com") to fill in the new account.
    static QString mintCustomToken(const QString &uid, const QByteArray &key, const QDateTime &now,
                                   qint64 lifetimeSecs = kCustomTokenMaxLifetimeSecs, const QVariantMap &claims = {});

    // The issuer ("iss") of the ID tokens for projectId.
    static QString idTokenIssuer(const QString &projectId);

    // Checks an ID token made by an EmbeddedAuth of projectId with key: the signature,
    // "sub" and "user_id" present and equal, "iss" and "aud" naming the project, "iat"
    // not in the future (a minute of skew allowed), "exp" after now and at most an hour
    // (kIdTokenLifetimeSecs) after "iat". Gives the claims, or nullopt. The embedded
    // backend checks the bearer token of every request with it, and so can test backends.
    static std::optional<QVariantMap> verifyIdToken(const QString &token, const QByteArray &key, const QDateTime &now,
                                                    const QString &projectId = QString::fromLatin1(kDefaultProjectId));

    std::optional<AuthUser> currentUser() const override { return m_user; }
    // The constructor has read the kept session back.
    bool storedSessionRestored() const override { return true; }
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
    // A second instance beside this one: the same folder, key and settings, the session
    // file named after name, so that signing in and out there leaves this one's alone.
    std::shared_ptr<EmbeddedAuth> makeNamedInstance(const QString &name) const;
    // The uid of the account with this e-mail address and password, without signing
    // anyone in here (the browser sign-in page of the embedded backend asks it);
    // nullopt when no account has both.
    QCoro::Task<std::optional<QString>> checkPassword(QString email, QString password) const;

    // The newest mail's link from the outbox: the mails of this service stay here.
    std::optional<QString> locallyDeliveredLink(const QString &recipient, const QString &kind) const override;

    // A stored account (defined where the file format lives).
    struct Account;

private:
    struct PhoneVerification {
        QString phoneNumber;
        QByteArray codeHash;
        qint64 expiresMs = 0;
    };

    std::vector<Account> loadAccounts() const;
    void saveAccounts(const std::vector<Account> &accounts) const;
    // Removes the outbox's messages to these addresses or numbers.
    void dropMessagesTo(const QStringList &recipients) const;
    void ensureFolder() const;
    QString sessionPath() const;
    void restoreSession();
    void writeSession(const QString &uid, const QString &refreshToken, const QString &provider);
    // A session file that cannot be read: moved aside as "<name>.corrupt" and told.
    void keepDamagedSession(const QString &damage);
    QString signingKeyPath() const;
    QString signingKeyCopyPath() const;
    // Places a new key and its copy (the folder holds none).
    void makeKey() const;
    // The key file holds no key: its bytes are kept aside, the key comes back from its
    // copy (or, with no sound copy, a new one is made) and the damage is reported.
    void replaceDamagedKey(const QByteArray &damagedBytes) const;
    void removeSessionFile();

    // Starts a session for the account (which must be in accounts; saved here).
    AuthResult beginSession(std::vector<Account> &accounts, Account &account, const QString &provider, bool isNew);
    // Forgets the local session and tells listeners; revoke removes its secret too.
    void endSession(bool revokeStored);
    void setUser(const std::optional<AuthUser> &user, bool authStateChange);
    // The signed-in account in accounts, or throws "no-current-user".
    Account &requireCurrent(std::vector<Account> &accounts);
    QString mintIdToken(const Account &account) const;
    void appendToOutbox(const AuthMessage &message);
    void checkMessageRate(const QString &recipient);
    QString issueActionCode(Account &account, const QString &kind, qint64 lifetimeMs);

    Options m_options;
    QString m_folder;
    mutable QByteArray m_key;
    std::optional<AuthUser> m_user;
    QString m_refreshToken;
    QString m_provider;
    QString m_cachedToken;
    qint64 m_cachedTokenExp = 0;
    std::map<QString, PhoneVerification> m_phoneVerifications;
    QHash<QString, qint64> m_lastMessageMs;
};

} // namespace qm::platform
