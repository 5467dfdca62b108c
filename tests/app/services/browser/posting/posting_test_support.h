#pragma once
// What the posting tests share: an Ed25519 key of the test's own that signs routines
// documents.

#include "services/browser/posting/social_routines_trust.h"

#include "foundation/values.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <openssl/evp.h>

namespace qm::test {

class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    TestSigningKey(const TestSigningKey &) = delete;
    TestSigningKey &operator=(const TestSigningKey &) = delete;

    QString publicKeyBase64() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(size)).toBase64());
    }
    QByteArray sign(const QByteArray &message) const {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(md, signature, &size, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(md);
        return QByteArray(reinterpret_cast<const char *>(signature), int(size));
    }
    // A routines document for version and source, signed over signedSource.
    QVariantMap document(qint64 version, const QString &source, const QString &signedSource = {}) const {
        const QString over = signedSource.isEmpty() ? source : signedSource;
        return {{QStringLiteral("version"), version},
                {QStringLiteral("source"), source},
                {QStringLiteral("signature"),
                 QString::fromLatin1(sign(SocialRoutinesTrust::signedMessage(version, over)).toBase64())}};
    }

private:
    EVP_PKEY *m_key = nullptr;
};

inline QString routinesOfVersion(int version, const QString &body = QStringLiteral("const ROUTINES = {};")) {
    return QStringLiteral("const ROUTINES_VERSION = %1;\n").arg(version) + body;
}

} // namespace qm::test
