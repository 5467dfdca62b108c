#pragma once
// The update feed as its signer makes it, for the tests of the updater and its card:
// a throwaway Ed25519 key pair, the signed feed and a tiny installer.

#include "foundation/values.h"

#include <QCryptographicHash>
#include <QString>
#include <QVariantMap>

#include <openssl/evp.h>

namespace qm::test {

// A throwaway Ed25519 key pair made for the test; only its public half is given to
// the service.
class TestSigner {
public:
    TestSigner() {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigner() { EVP_PKEY_free(m_key); }
    TestSigner(const TestSigner &) = delete;
    TestSigner &operator=(const TestSigner &) = delete;

    QString publicKeyBase64() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(m_key, raw, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), int(len)).toBase64());
    }

    QByteArray sign(const QByteArray &message) const {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<const char *>(sig), int(len));
    }

private:
    EVP_PKEY *m_key = nullptr;
};

// The signed text as the feed's signer writes it.
inline QByteArray signerMessage(const QString &version, const QString &url, const QString &sha256,
                                const QString &notes) {
    return (QStringLiteral("quillmere-update-feed-v1\nwindows\n") + version + u'\n' + url + u'\n' + sha256.toLower() +
            u'\n' + notes)
        .toUtf8();
}

struct FeedFields {
    QString version = QStringLiteral("6.4.142");
    QString url = QStringLiteral("https://downloads.quillmere.test/QuillmereSetup.sh");
    QString sha256 = QString(64, u'a');
    QString notes = QStringLiteral("Faster start-up.");
};

inline QVariantMap signedFeed(const TestSigner &signer, const FeedFields &f) {
    return QVariantMap{
        {"version", f.version},
        {"url", f.url},
        {"sha256", f.sha256},
        {"notes", f.notes},
        {"signature", QString::fromLatin1(signer.sign(signerMessage(f.version, f.url, f.sha256, f.notes)).toBase64())}};
}

inline QString feedText(const QVariantMap &feed) { return QString::fromUtf8(qm::json::encode(feed)); }

inline QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A tiny "installer": records its arguments next to itself.
inline const QByteArray kInstaller = "#!/bin/sh\nprintf '%s ' \"$@\" > \"$(dirname \"$0\")/ran-with.txt\"\n";

} // namespace qm::test
