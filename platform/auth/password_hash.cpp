#include "platform/auth/password_hash.h"

#include "foundation/values.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qm::platform {

namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const char *const kAlgorithm = "pbkdf2-sha256";

QByteArray derive(const QString &password, const QByteArray &salt, int iterations) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), static_cast<int>(utf8.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

} // namespace

QVariantMap PasswordHash::toMap() const {
    return {
        {QStringLiteral("algorithm"), QString::fromLatin1(kAlgorithm)},
        {QStringLiteral("iterations"), static_cast<qint64>(iterations)},
        {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
        {QStringLiteral("hash"), QString::fromLatin1(hash.toBase64())},
    };
}

std::optional<PasswordHash> PasswordHash::fromMap(const QVariantMap &map) {
    if (qm::readString(map, "algorithm") != QLatin1String(kAlgorithm))
        return std::nullopt;
    PasswordHash h;
    h.iterations = static_cast<int>(qm::readInt(map, "iterations"));
    h.salt = QByteArray::fromBase64(qm::readString(map, "salt").toLatin1());
    h.hash = QByteArray::fromBase64(qm::readString(map, "hash").toLatin1());
    if (h.iterations < 1 || h.salt.isEmpty() || h.hash.size() != kHashBytes)
        return std::nullopt;
    return h;
}

PasswordHash hashPassword(const QString &password, int iterations) {
    PasswordHash h;
    h.iterations = qMax(1, iterations);
    h.salt = randomBytes(kSaltBytes);
    h.hash = derive(password, h.salt, h.iterations);
    return h;
}

bool verifyPassword(const QString &password, const PasswordHash &stored) {
    if (stored.hash.size() != kHashBytes || stored.iterations < 1)
        return false;
    const QByteArray candidate = derive(password, stored.salt, stored.iterations);
    return CRYPTO_memcmp(candidate.constData(), stored.hash.constData(), kHashBytes) == 0;
}

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

} // namespace qm::platform
