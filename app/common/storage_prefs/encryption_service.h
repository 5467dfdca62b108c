#pragma once
// EncryptionService: the cipher of the signed-in account for journal fields that
// were stored enciphered. Nothing is enciphered when the journal is written; this
// service only deciphers values of entries marked "encrypted" true.
//
// A stored value is the Base64 text of AES-256-CTR ciphertext (the IV is the initial
// 128-bit big-endian counter block) of the value's UTF-8 bytes with PKCS#7 padding.
// The key is SHA-256 of the account id; the IV the first 16 bytes of SHA-256 of the
// account's identifier: its e-mail address, else its phone number, else
// kFallbackIdentifierPrefix followed by the account id. Neither is stored anywhere.

#include <QByteArray>
#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm::platform {
struct AuthUser;
}

namespace qm {

class EncryptionError : public std::runtime_error {
public:
    explicit EncryptionError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class EncryptionService {
public:
    // 17 characters.
    static constexpr const char *kFallbackIdentifierPrefix = "quillmere-device:";
    static constexpr int kMaxAttempts = 3;

    // Makes sure the cipher belongs to the signed-in account. Throws EncryptionError
    // "User not authenticated" or "Encryption initialization failed: ...".
    static QCoro::Task<void> initialize();
    // Deciphers one stored value. Throws EncryptionError "User not authenticated for
    // decryption" or "Failed to decrypt data after 3 attempts. ...".
    static QString decryptData(const QString &data);

    // The account's key (32 bytes) and IV (16 bytes) for an identifier.
    static QByteArray keyFor(const QString &uid);
    static QByteArray ivFor(const QString &identifier);
    // AES-256-CTR over bytes (the same operation enciphers and deciphers).
    static QByteArray aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &bytes);

    // Tests: forget the cipher and the remembered account.
    static void resetForTests();
    // Whether a cipher is held and for which account.
    static QString preparedForAccount();

    // Inner steps.
    static QCoro::Task<QString> consistentUserIdentifier(platform::AuthUser user);
    static QString consistentUserIdentifierSync(const platform::AuthUser &user);
    static void initializeSync(const platform::AuthUser &user);
    static QString performDecryptionWithRetry(const QString &data, const platform::AuthUser &user, int attempt = 1);
};

} // namespace qm
