#include "platform/auth/engine_id_token.h"

#include "foundation/values.h"
#include "platform/auth/jwt.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace qm::platform {

namespace {

using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The RSA public key of a PEM certificate or public key; null when it is neither.
PublicKey rsaKeyOf(const QByteArray &pem) {
    PublicKey none(nullptr, &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())),
                                                  &BIO_free);
    if (!bio)
        return none;
    EVP_PKEY *key = nullptr;
    if (pem.contains("-----BEGIN CERTIFICATE-----")) {
        std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                                &X509_free);
        if (certificate)
            key = X509_get_pubkey(certificate.get());
    } else {
        key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    }
    PublicKey owned(key, &EVP_PKEY_free);
    if (!owned || EVP_PKEY_get_base_id(owned.get()) != EVP_PKEY_RSA)
        return none;
    return owned;
}

bool verifiesRs256(const QByteArray &signingInput, const QByteArray &signature, const QByteArray &pem) {
    const PublicKey key = rsaKeyOf(pem);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(signingInput.constData()),
                            static_cast<size_t>(signingInput.size())) == 1;
}

EngineIdTokenCheck::Verdict refused(const QString &why) { return {std::nullopt, why}; }

} // namespace

EngineIdTokenCheck::Verdict EngineIdTokenCheck::verify(const QString &token, const QDateTime &now) const {
    if (token.size() > kMaxTokenBytes)
        return refused(QStringLiteral("The ID token is too long."));
    const QByteArray text = token.toLatin1();
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return refused(QStringLiteral("The ID token is not a JSON Web Token."));
    const auto headerJson = jwt::base64UrlDecode(parts[0]);
    const auto claimsJson = jwt::base64UrlDecode(parts[1]);
    const auto signature = jwt::base64UrlDecode(parts[2]);
    const auto header = headerJson ? json::decodeMap(*headerJson) : std::nullopt;
    auto claims = claimsJson ? json::decodeMap(*claimsJson) : std::nullopt;
    if (!header || !claims || !signature)
        return refused(QStringLiteral("The ID token is not a JSON Web Token."));

    const QString algorithm = readString(*header, "alg");
    if (algorithm == QLatin1String("none")) {
        // The Authentication emulator signs nothing: its tokens say who anyone likes.
        if (!emulator)
            return refused(QStringLiteral("The ID token is unsigned, and no Authentication emulator is configured."));
        if (!signature->isEmpty())
            return refused(QStringLiteral("The ID token is not a JSON Web Token."));
    } else if (algorithm == QLatin1String("RS256")) {
        const QString keyId = readString(*header, "kid");
        const auto key = publicKeys.constFind(keyId);
        if (keyId.isEmpty() || key == publicKeys.constEnd())
            return refused(QStringLiteral("The ID token is signed with a key this project does not publish."));
        if (!verifiesRs256(parts[0] + '.' + parts[1], *signature, *key))
            return refused(QStringLiteral("The ID token's signature does not verify."));
    } else {
        return refused(QStringLiteral("The ID token is signed with %1, not RS256.").arg(algorithm));
    }

    const qint64 nowS = now.toMSecsSinceEpoch() / 1000;
    const QString sub = readString(*claims, "sub");
    const auto iat = readOptInt(*claims, {"iat"});
    const auto exp = readOptInt(*claims, {"exp"});
    const auto authTime = readOptInt(*claims, {"auth_time"});
    if (projectId.isEmpty() || readString(*claims, "aud") != projectId)
        return refused(QStringLiteral("The ID token is for another project."));
    if (readString(*claims, "iss") != QStringLiteral("https://securetoken.google.com/") + projectId)
        return refused(QStringLiteral("The ID token was issued for another project."));
    if (sub.isEmpty() || sub.size() > 128)
        return refused(QStringLiteral("The ID token names no account."));
    if (!exp || *exp <= nowS)
        return refused(QStringLiteral("The ID token has expired; sign in again."));
    if (!iat || *iat > nowS + kClockSkewSecs || (authTime && *authTime > nowS + kClockSkewSecs))
        return refused(QStringLiteral("The ID token was issued in the future."));
    if (readString(*claims, "user_id").isEmpty())
        claims->insert(QStringLiteral("user_id"), sub);
    else if (readString(*claims, "user_id") != sub)
        return refused(QStringLiteral("The ID token names two accounts."));
    return {std::move(claims), QString()};
}

} // namespace qm::platform
