#include "encrypted_file_secure_store.h"

#include "foundation/diagnostics.h"
#include "json_store_file.h"
#include "platform/report/data_report.h"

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

QString EncryptedFileSecureStore::previousPath(const QString &path) { return path + QStringLiteral(".previous"); }

namespace {

// "<path>.corrupt", or "<path>.corrupt-<n>" when an older damaged copy is there.
QString freeAside(const QString &path) {
    QString aside = path + QStringLiteral(".corrupt");
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".corrupt-") + QString::number(n);
    return aside;
}

} // namespace

void EncryptedFileSecureStore::tellDamage(const QString &path, const QString &damage, const QString &keptAt,
                                          const QString &outcome, bool essential) const {
    const bool installation = QDir::cleanPath(m_folder) == QDir::cleanPath(SecureStore::installationFolder());
    DamagedFile damaged;
    damaged.kind = QString::fromLatin1(installation ? DataReport::kInstallationKey : DataReport::kSecrets);
    damaged.file = path;
    damaged.damage = damage;
    damaged.keptAt = keptAt;
    damaged.outcome = outcome;
    damaged.essential = essential;
    if (essential) {
        // Starting over makes a new secret and a new store of values; the old ones stay
        // beside them under their new names.
        damaged.setAsideOnStartOver = {dataPath()};
        if (path == secretPath())
            damaged.setAsideOnStartOver.prepend(secretPath());
        damaged.startOverLabel = installation ? QStringLiteral("Start over with a new key")
                                              : QStringLiteral("Start over with new saved sign-ins and keys");
    }
    DataReport::instance().report(std::move(damaged));
}

void EncryptedFileSecureStore::tellUnreadable(const QString &path, const QString &reason, bool diskFull) const {
    const bool installation = QDir::cleanPath(m_folder) == QDir::cleanPath(SecureStore::installationFolder());
    DataReport::instance().report(
        unreadableFile(installation ? DataReport::kInstallationKey : DataReport::kSecrets, path, reason, diskFull));
}

QByteArray EncryptedFileSecureStore::loadOrCreateSecret() const {
    const QString path = secretPath();
    const auto raw = kv::JsonStoreFile::readRaw(path);
    if (raw.exists && raw.readError.isEmpty() && raw.bytes.size() == kSecretBytes) {
        // An install made before the copy was kept gets it now.
        if (!QFileInfo::exists(previousPath(path)))
            kv::writeFileAtomically(previousPath(path), raw.bytes);
        return raw.bytes;
    }
    if (raw.exists) {
        if (!raw.readError.isEmpty()) {
            tellUnreadable(path, raw.readError, raw.diskFull);
            throw SecureStoreError(QFileInfo(path).fileName() + QStringLiteral(" cannot be opened: ") + raw.readError);
        }
        const QString damage = QStringLiteral("is not a store secret (%1 bytes where there should be %2)")
                                   .arg(raw.bytes.size())
                                   .arg(kSecretBytes);
        // The copy made with the secret brings it back.
        const auto previous = kv::JsonStoreFile::readRaw(previousPath(path));
        if (previous.exists && previous.readError.isEmpty() && previous.bytes.size() == kSecretBytes) {
            const QString aside = freeAside(path);
            const bool kept = QFile::copy(path, aside);
            const QString error = kv::writeFileAtomically(path, previous.bytes);
            if (kept && error.isEmpty()) {
                logLine(QFileInfo(path).fileName() + QStringLiteral(" was damaged; restored from its copy, kept as ") +
                        QFileInfo(aside).fileName());
                tellDamage(path, damage, aside,
                           QStringLiteral("It was restored from its copy %1; nothing was lost.")
                               .arg(QFileInfo(previousPath(path)).fileName()),
                           false);
                return previous.bytes;
            }
        }
        // Values were sealed under the damaged secret: a new one would hide them all.
        if (QFileInfo::exists(dataPath())) {
            tellDamage(path, damage, path, QString(), true);
            throw SecureStoreError(QFileInfo(path).fileName() + QStringLiteral(" is damaged: ") + damage);
        }
        const QString aside = freeAside(path);
        QFile::rename(path, aside);
        logLine(QFileInfo(path).fileName() + QStringLiteral(" was not a store secret; kept as ") +
                QFileInfo(aside).fileName() + QStringLiteral(" and a new one was made (nothing was sealed under it)"));
    }
    QByteArray secret = randomBytes(kSecretBytes);
    QString error = kv::writeFileAtomically(path, secret);
    // The secret never changes; a copy of it brings it back if the file is damaged.
    if (error.isEmpty())
        error = kv::writeFileAtomically(previousPath(path), secret);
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

std::optional<EncryptedFileSecureStore::Entries>
EncryptedFileSecureStore::decode(const QByteArray &key, const QByteArray &blob, QString *damage) {
    auto plain = unseal(key, blob);
    if (!plain) {
        *damage = blob.isEmpty() ? QStringLiteral("is empty (0 bytes)")
                                 : QStringLiteral("could not be decrypted (changed, cut short, or made on another "
                                                  "computer)");
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(*plain);
    wipe(*plain);
    if (!doc.isObject()) {
        *damage = QStringLiteral("decrypted to something that is not a store");
        return std::nullopt;
    }
    Entries entries;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().isString())
            entries.insert(it.key(), it.value().toString());
    return entries;
}

EncryptedFileSecureStore::Entries EncryptedFileSecureStore::load(const QByteArray &key) const {
    const QString path = dataPath();
    const auto raw = kv::JsonStoreFile::readRaw(path);
    if (!raw.exists)
        return {};
    if (!raw.readError.isEmpty()) {
        tellUnreadable(path, raw.readError, raw.diskFull);
        throw SecureStoreError(QStringLiteral("secrets.bin cannot be opened: ") + raw.readError);
    }
    QString damage;
    if (auto entries = decode(key, raw.bytes, &damage))
        return *entries;
    // The copy kept by the last write holds everything but that write's change.
    const auto previous = kv::JsonStoreFile::readRaw(previousPath(path));
    QString ignored;
    if (previous.exists && previous.readError.isEmpty()) {
        if (auto entries = decode(key, previous.bytes, &ignored)) {
            const QString aside = freeAside(path);
            if (QFile::copy(path, aside) && kv::writeFileAtomically(path, previous.bytes).isEmpty()) {
                keepAside(QStringLiteral("was damaged; restored from secrets.bin.previous"), aside);
                tellDamage(path, damage, aside,
                           QStringLiteral("It was restored from its previous copy, secrets.bin.previous; its last "
                                          "change may be lost."),
                           false);
                return *entries;
            }
        }
    }
    // Never replaced: the keys in it open what they sealed. It is left as it is.
    tellDamage(path, damage, path, QString(), true);
    throw SecureStoreError(QStringLiteral("secrets.bin is damaged: ") + damage);
}

void EncryptedFileSecureStore::save(const QByteArray &key, const Entries &entries, bool keepPrevious) const {
    QJsonObject obj;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        obj.insert(it.key(), it.value());
    QByteArray plain = QJsonDocument(obj).toJson(QJsonDocument::Compact);
    const QByteArray blob = seal(key, plain);
    wipe(plain);
    // The file as it was (it has just been read and opened) is kept as the previous
    // copy before the new one replaces it.
    // A removal writes its result as the previous copy too: what was removed is gone
    // from both.
    const auto current = kv::JsonStoreFile::readRaw(dataPath());
    if (!keepPrevious || (current.exists && current.readError.isEmpty())) {
        const QString kept = kv::writeFileAtomically(previousPath(dataPath()), keepPrevious ? current.bytes : blob);
        if (!kept.isEmpty())
            throw SecureStoreError(QStringLiteral("cannot write secrets.bin.previous: ") + kept);
    }
    const QString error = kv::writeFileAtomically(dataPath(), blob);
    if (!error.isEmpty())
        throw SecureStoreError(QStringLiteral("cannot write secrets.bin: ") + error);
}

void EncryptedFileSecureStore::keepAside(const QString &reason, const QString &aside) const {
    logLine(QStringLiteral("secrets.bin ") + reason + QStringLiteral("; the damaged file is kept as ") +
            QFileInfo(aside).fileName());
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
        save(fk, entries, false);
    wipe(fk);
    co_return;
}

QCoro::Task<void> EncryptedFileSecureStore::clear() {
    // Damaged copies kept aside stay: they are the person's to look into.
    for (const QString &path : {dataPath(), previousPath(dataPath())}) {
        if (QFile::exists(path) && !QFile::remove(path))
            throw SecureStoreError(QStringLiteral("cannot remove ") + QFileInfo(path).fileName());
    }
    co_return;
}

} // namespace qm::platform
