#include "encrypted_file_secure_store.h"

#include "foundation/diagnostics.h"
#include "json_store_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace qm::platform {

namespace {

constexpr int kSecretBytes = 32;
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// File header, also authenticated as associated data.
const QByteArray kMagic = QByteArrayLiteral("QMSS\x01");
const QByteArray kSalt = QByteArrayLiteral("Quillmere secure store v1");
const QByteArray kInfo = QByteArrayLiteral("AES-256-GCM file key");

void logLine(const QString &message) { qm::log::print(qm::log::tagged(QStringLiteral("secure-store"), message)); }

// Overwrites a buffer that held key material or plain text before it is freed.
void wipe(QByteArray &bytes) {
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

QByteArray randomBytes(int count) {
    QByteArray out(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw SecureStoreError(QStringLiteral("the random generator failed"));
    return out;
}

QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!ctx)
        throw SecureStoreError(QStringLiteral("HKDF is not available"));
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(ikm.constData()),
                                          static_cast<size_t>(ikm.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.constData()),
                                          static_cast<size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(kKeyBytes, '\0');
    const int ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()), out.size(), params);
    EVP_KDF_CTX_free(ctx);
    if (ok != 1)
        throw SecureStoreError(QStringLiteral("deriving the file key failed"));
    return out;
}

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// magic | nonce | ciphertext | tag
QByteArray seal(const QByteArray &key, const QByteArray &plain) {
    const QByteArray nonce = randomBytes(kNonceBytes);
    CipherCtx c;
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int len = 0;
    auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
              EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, iv) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kMagic.constData()),
                                kMagic.size()) == 1 &&
              EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(cipher.data()), &len,
                                reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) == 1;
    int finalLen = 0;
    ok = ok && EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(cipher.data()) + len, &finalLen) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    if (!ok)
        throw SecureStoreError(QStringLiteral("encryption failed"));
    cipher.truncate(len + finalLen);
    return kMagic + nonce + cipher + tag;
}

// nullopt when the blob is not ours or fails authentication.
std::optional<QByteArray> unseal(const QByteArray &key, const QByteArray &blob) {
    const qsizetype minimum = kMagic.size() + kNonceBytes + kTagBytes;
    if (blob.size() < minimum || !blob.startsWith(kMagic))
        return std::nullopt;
    const QByteArray nonce = blob.mid(kMagic.size(), kNonceBytes);
    const QByteArray cipher = blob.mid(kMagic.size() + kNonceBytes, blob.size() - minimum);
    QByteArray tag = blob.right(kTagBytes);
    CipherCtx c;
    QByteArray plain(cipher.size(), '\0');
    int len = 0;
    int finalLen = 0;
    auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, k, iv) == 1 &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(kMagic.constData()),
                          kMagic.size()) == 1 &&
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(plain.data()), &len,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size()) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &finalLen) == 1;
    if (!ok) {
        wipe(plain);
        return std::nullopt;
    }
    plain.truncate(len + finalLen);
    return plain;
}

QByteArray readMachineId(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

} // namespace

EncryptedFileSecureStore::EncryptedFileSecureStore(const QString &folder, const QString &machineIdPath)
    : m_folder(folder.isEmpty() ? SecureStore::defaultFolder() : folder), m_machineIdPath(machineIdPath) {}

QString EncryptedFileSecureStore::dataPath() const { return QDir(m_folder).filePath(QStringLiteral("secrets.bin")); }

QString EncryptedFileSecureStore::secretPath() const { return QDir(m_folder).filePath(QStringLiteral("secrets.key")); }

QByteArray EncryptedFileSecureStore::loadOrCreateSecret() const {
    const QString path = secretPath();
    const auto raw = kv::JsonStoreFile::readRaw(path);
    if (raw.exists && raw.readError.isEmpty() && raw.bytes.size() == kSecretBytes)
        return raw.bytes;
    if (raw.exists) {
        if (!raw.readError.isEmpty())
            throw SecureStoreError(QStringLiteral("cannot read ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                                   raw.readError);
        const QString aside = path + QStringLiteral(".corrupt");
        QFile::remove(aside);
        QFile::rename(path, aside);
        logLine(QFileInfo(path).fileName() + QStringLiteral(" was not a store secret; kept as ") +
                QFileInfo(aside).fileName() + QStringLiteral(" and a new one was made"));
    }
    QByteArray secret = randomBytes(kSecretBytes);
    const QString error = kv::writeFileAtomically(path, secret);
    if (!error.isEmpty()) {
        wipe(secret);
        throw SecureStoreError(QStringLiteral("cannot write ") + QFileInfo(path).fileName() + QStringLiteral(": ") +
                               error);
    }
    return secret;
}

QByteArray EncryptedFileSecureStore::fileKey() const {
    QByteArray secret = loadOrCreateSecret();
    QByteArray ikm = secret + readMachineId(m_machineIdPath);
    QByteArray key = hkdfSha256(ikm, kSalt, kInfo);
    wipe(secret);
    wipe(ikm);
    return key;
}

void EncryptedFileSecureStore::keepAside(const QString &reason) const {
    const QString path = dataPath();
    const QString aside = path + QStringLiteral(".corrupt");
    QFile::remove(aside);
    const bool kept = QFile::rename(path, aside);
    logLine(QFileInfo(path).fileName() + QStringLiteral(" ") + reason +
            (kept ? QStringLiteral("; kept as ") + QFileInfo(aside).fileName() : QString()) +
            QStringLiteral("; its values read as absent"));
}

EncryptedFileSecureStore::Entries EncryptedFileSecureStore::load(const QByteArray &key) const {
    const auto raw = kv::JsonStoreFile::readRaw(dataPath());
    if (!raw.exists)
        return {};
    if (!raw.readError.isEmpty())
        throw SecureStoreError(QStringLiteral("cannot read secrets.bin: ") + raw.readError);
    auto plain = unseal(key, raw.bytes);
    if (!plain) {
        keepAside(QStringLiteral("could not be decrypted (changed, or made on another machine)"));
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(*plain);
    wipe(*plain);
    if (!doc.isObject()) {
        keepAside(QStringLiteral("decrypted to something that is not a store"));
        return {};
    }
    Entries entries;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().isString())
            entries.insert(it.key(), it.value().toString());
    return entries;
}

void EncryptedFileSecureStore::save(const QByteArray &key, const Entries &entries) const {
    QJsonObject obj;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        obj.insert(it.key(), it.value());
    QByteArray plain = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    const QByteArray blob = seal(key, plain);
    wipe(plain);
    const QString error = kv::writeFileAtomically(dataPath(), blob);
    if (!error.isEmpty())
        throw SecureStoreError(QStringLiteral("cannot write secrets.bin: ") + error);
}

// The work is small (one file of a few hundred bytes), so it runs in place; every
// operation reads the file afresh, so instances on the same folder never go stale.
QCoro::Task<std::optional<QString>> EncryptedFileSecureStore::read(QString key) {
    QByteArray fk = fileKey();
    const Entries entries = load(fk);
    wipe(fk);
    auto it = entries.constFind(key);
    if (it == entries.constEnd())
        co_return std::nullopt;
    co_return it.value();
}

QCoro::Task<void> EncryptedFileSecureStore::write(QString key, QString value) {
    if (key.isEmpty())
        throw std::invalid_argument("secure store: the key is empty");
    QByteArray fk = fileKey();
    Entries entries = load(fk);
    entries.insert(key, value);
    save(fk, entries);
    wipe(fk);
    co_return;
}

QCoro::Task<void> EncryptedFileSecureStore::remove(QString key) {
    QByteArray fk = fileKey();
    Entries entries = load(fk);
    if (entries.remove(key) > 0)
        save(fk, entries);
    wipe(fk);
    co_return;
}

QCoro::Task<void> EncryptedFileSecureStore::clear() {
    for (const QString &path : {dataPath(), dataPath() + QStringLiteral(".corrupt")}) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw SecureStoreError(QStringLiteral("cannot remove ") + QFileInfo(path).fileName());
    }
    co_return;
}

} // namespace qm::platform
