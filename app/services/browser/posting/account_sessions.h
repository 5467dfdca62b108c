#pragma once
// Each social account's own sign-in: its window opens in a browser context of its own
// in BrowserOS, the person signs in there once, and the account's cookies stay on this
// computer in an encrypted vault so the next post as that account starts signed in.
//
// The vault: one file per key in "account-sessions" of the private data folder (owner-only),
// named by the URL-safe Base64 of the key without "=", ".bin"; its bytes are a fresh
// 12-byte nonce, the AES-256-GCM ciphertext of the cookie list's JSON and the 16-byte
// tag. The 32-byte key lives in the secure credential store under
// "qm_account_vault_key_v1" (Base64), made on first use. A file that cannot be read
// (short, another key, altered, not a list) counts as no session.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AccountSessions {
public:
    static AccountSessions &instance();

    static constexpr const char *kVaultKeyName = "qm_account_vault_key_v1";
    static constexpr qint64 kSignInWaitMs = 600'000;
    static constexpr qint64 kSignInPollMs = 5'000;

    // "<platform>:<account>", lower case, the account without its leading "@"/"/" run
    // and one leading "u/".
    static QString keyOf(const QString &platform, const QString &account);
    static QString fileOf(const QString &key);
    static QString folder();
    static QString homePage(const QString &platform);

    // The account_sign_in tool: the account's own window in front, waiting up to 600 s.
    static QCoro::Task<QVariantMap> signIn(QString platform, QString account) {
        return instance().signInNow(std::move(platform), std::move(account));
    }
    QCoro::Task<QVariantMap> signInNow(QString platform, QString account);
    QCoro::Task<QVariantMap> openPage(QString platform, QString account);
    QCoro::Task<void> save(QString platform, QString account);

    // Encrypts and writes the cookie list (throws when the key or the file fails).
    QCoro::Task<void> store(QString key, QVariantList cookies);
    // The cookie list, or none when there is no readable session.
    QCoro::Task<std::optional<QVariantList>> load(QString key);

    static QByteArray seal(const QByteArray &key, const QByteArray &plain);
    static std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed);

    void resetForTests() { m_contexts.clear(); }

private:
    QCoro::Task<QByteArray> vaultKey();
    QCoro::Task<std::optional<QString>> browser();
    QCoro::Task<QVariantMap> runScript(QString app, QString script);
    QCoro::Task<QVariantMap> openInContext(QString app, QString key, QString address, QVariantList cookies,
                                           bool background);
    // A name, an empty text (signed out) or none (cannot tell).
    QCoro::Task<std::optional<QString>> signedInAs(QString app, QString platform, QVariant pageId);

    QHash<QString, QString> m_contexts;
};

} // namespace qm
