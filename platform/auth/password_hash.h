#pragma once
// Password hashing for the embedded accounts: PBKDF2-HMAC-SHA256 with a random
// 16-byte salt. Passwords are never kept in any other form.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm::platform {

struct PasswordHash {
    QByteArray salt;
    QByteArray hash; // 32 bytes
    int iterations = 0;

    // {"algorithm": "pbkdf2-sha256", "iterations", "salt", "hash"} (salt and hash base64).
    QVariantMap toMap() const;
    static std::optional<PasswordHash> fromMap(const QVariantMap &map);
};

// Hashes password (UTF-8) with a new random salt. Slow on purpose: call it off the UI
// thread (qm::runOnWorker). Throws std::runtime_error when OpenSSL fails.
PasswordHash hashPassword(const QString &password, int iterations);

// Whether password matches stored; the comparison takes the same time wherever the
// hashes differ.
bool verifyPassword(const QString &password, const PasswordHash &stored);

// Cryptographically random bytes (OpenSSL). Throws std::runtime_error when none can be had.
QByteArray randomBytes(int count);

} // namespace qm::platform
