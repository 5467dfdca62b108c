#include "platform/auth/jwt.h"

#include "foundation/values.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qm::platform::jwt {

namespace {

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    // An empty key is valid for HMAC but OpenSSL wants a non-null pointer.
    static const unsigned char kEmpty = 0;
    const void *keyData = key.isEmpty() ? static_cast<const void *>(&kEmpty) : key.constData();
    if (!HMAC(EVP_sha256(), keyData, static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()), out,
              &outLength))
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(outLength));
}

const QByteArray &headerPart() {
    static const QByteArray header = base64UrlEncode(QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})"));
    return header;
}

} // namespace

QByteArray base64UrlEncode(const QByteArray &data) {
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> base64UrlDecode(const QByteArray &text) {
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString signHs256(const QVariantMap &claims, const QByteArray &key) {
    const QByteArray signingInput = headerPart() + '.' + base64UrlEncode(qm::json::encode(claims));
    return QString::fromLatin1(signingInput + '.' + base64UrlEncode(hmacSha256(key, signingInput)));
}

std::optional<QVariantMap> verifyHs256(const QString &token, const QByteArray &key) {
    const QByteArray text = token.toLatin1();
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return std::nullopt;
    const auto headerJson = base64UrlDecode(parts[0]);
    const auto claimsJson = base64UrlDecode(parts[1]);
    const auto signature = base64UrlDecode(parts[2]);
    if (!headerJson || !claimsJson || !signature)
        return std::nullopt;
    const auto header = qm::json::decodeMap(*headerJson);
    if (!header || qm::readString(*header, "alg") != QLatin1String("HS256"))
        return std::nullopt;
    const QByteArray expected = hmacSha256(key, parts[0] + '.' + parts[1]);
    if (expected.isEmpty() || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->constData(), expected.constData(), static_cast<size_t>(expected.size())) != 0)
        return std::nullopt;
    return qm::json::decodeMap(*claimsJson);
}

} // namespace qm::platform::jwt
