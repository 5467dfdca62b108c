#pragma once
// An Ed25519 key pair made for one test: its public key as the base64 text a trust
// store takes, and raw signatures of messages, for tests that sign what the program
// checks (routines, update feeds).

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

namespace qm::test {

class TestEd25519Key {
public:
    TestEd25519Key() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestEd25519Key() { EVP_PKEY_free(m_key); }
    TestEd25519Key(const TestEd25519Key &) = delete;
    TestEd25519Key &operator=(const TestEd25519Key &) = delete;

    QString publicKeyBase64() const {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &size);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(size)).toBase64());
    }
    // The 64-byte signature of message.
    QByteArray signRaw(const QByteArray &message) const {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EVP_DigestSignInit(md, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(md, signature, &size, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(md);
        return QByteArray(reinterpret_cast<const char *>(signature), int(size));
    }

private:
    EVP_PKEY *m_key = nullptr;
};

} // namespace qm::test
