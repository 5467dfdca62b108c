#include "common/storage_prefs/encryption_service.h"

#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace qm {

namespace {

const QString kTag = QStringLiteral("EncryptionService");

void encryptionInfo(const QString &message) { log::devLog(kTag, message); }
void encryptionSevere(const QString &message) { log::print(log::tagged(kTag, message)); }

struct CipherState {
    std::optional<QByteArray> key;
    std::optional<QString> ivBase64;
    QString uid;
    // The e-mail address and phone number last read, and the account they belong to.
    QString heldEmail;
    QString heldPhone;
    QString heldFor;
};

CipherState &state() {
    static CipherState s;
    return s;
}

bool holdsContactFor(const QString &uid) {
    const CipherState &s = state();
    return s.heldFor == uid && (!s.heldEmail.isEmpty() || !s.heldPhone.isEmpty());
}

void holdContact(const QString &uid, const QString &email, const QString &phone) {
    CipherState &s = state();
    s.heldFor = uid;
    s.heldEmail = email;
    s.heldPhone = phone;
}

QString identifierFromHeld(const QString &uid) {
    const CipherState &s = state();
    if (s.heldFor == uid && !s.heldEmail.isEmpty())
        return s.heldEmail;
    if (s.heldFor == uid && !s.heldPhone.isEmpty())
        return s.heldPhone;
    return QString::fromLatin1(EncryptionService::kFallbackIdentifierPrefix) + uid;
}

// Every character but "@" and "." replaced, for the log.
QString masked(const QString &identifier) {
    QString out = identifier;
    for (QChar &c : out)
        if (c != QLatin1Char('@') && c != QLatin1Char('.'))
            c = QLatin1Char('*');
    return out;
}

void build(const QString &uid, const QString &identifier) {
    CipherState &s = state();
    s.key = EncryptionService::keyFor(uid);
    s.ivBase64 = QString::fromLatin1(EncryptionService::ivFor(identifier).toBase64());
    s.uid = uid;
}

QByteArray removePadding(const QByteArray &plain) {
    if (plain.isEmpty())
        throw EncryptionError(QStringLiteral("empty plaintext"));
    const int n = static_cast<unsigned char>(plain.back());
    if (n < 1 || n > 16 || n > plain.size())
        throw EncryptionError(QStringLiteral("Invalid padding"));
    for (int i = plain.size() - n; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain.at(i)) != n)
            throw EncryptionError(QStringLiteral("Invalid padding"));
    return plain.left(plain.size() - n);
}

QString describe(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

QByteArray EncryptionService::keyFor(const QString &uid) {
    return QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256);
}

QByteArray EncryptionService::ivFor(const QString &identifier) {
    return QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha256).left(16);
}

QByteArray EncryptionService::aesCtr(const QByteArray &key, const QByteArray &iv, const QByteArray &bytes) {
    if (key.size() != 32 || iv.size() != 16)
        throw EncryptionError(QStringLiteral("bad key or IV length"));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        throw EncryptionError(QStringLiteral("cipher context unavailable"));
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, v, 1) != 1)
        throw EncryptionError(QStringLiteral("cipher set-up failed"));
    QByteArray out(bytes.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &len,
                         reinterpret_cast<const unsigned char *>(bytes.constData()),
                         static_cast<int>(bytes.size())) != 1)
        throw EncryptionError(QStringLiteral("cipher failed"));
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + total, &len) != 1)
        throw EncryptionError(QStringLiteral("cipher failed"));
    total += len;
    out.resize(total);
    return out;
}

void EncryptionService::resetForTests() { state() = CipherState{}; }

QString EncryptionService::preparedForAccount() { return state().key ? state().uid : QString(); }

QCoro::Task<QString> EncryptionService::consistentUserIdentifier(platform::AuthUser user) {
    if (!holdsContactFor(user.uid)) {
        auto &auth = platform::Platform::instance().auth();
        bool refreshed = false;
        try {
            co_await auth.reload();
            refreshed = true;
        } catch (const std::exception &e) {
            encryptionInfo(QString::fromUtf8("Failed to reload user data: ") + describe(e));
        }
        if (refreshed) {
            const auto now = auth.currentUser();
            if (now && now->uid == user.uid)
                holdContact(user.uid, now->email, now->phoneNumber);
        }
    }
    co_return identifierFromHeld(user.uid);
}

QString EncryptionService::consistentUserIdentifierSync(const platform::AuthUser &user) {
    if (!holdsContactFor(user.uid))
        holdContact(user.uid, user.email, user.phoneNumber);
    return identifierFromHeld(user.uid);
}

void EncryptionService::initializeSync(const platform::AuthUser &user) {
    try {
        build(user.uid, consistentUserIdentifierSync(user));
    } catch (const std::exception &e) {
        encryptionSevere(QStringLiteral("Synchronous encryption initialization failed: ") + describe(e));
        throw EncryptionError(QStringLiteral("Critical encryption initialization failed: ") + describe(e));
    }
}

QCoro::Task<void> EncryptionService::initialize() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        encryptionSevere(QString::fromUtf8("Initialization failed: No authenticated user"));
        throw EncryptionError(QString::fromUtf8("User not authenticated"));
    }
    CipherState &s = state();
    if (s.key && s.ivBase64 && s.uid == user->uid)
        co_return;
    try {
        const QString identifier = co_await consistentUserIdentifier(*user);
        encryptionInfo(QString::fromUtf8("Using identifier ") + masked(identifier));
        build(user->uid, identifier);
        // The account id is not logged: the key is derived from it alone.
        encryptionInfo(QString::fromUtf8("Encryption initialized successfully"));
    } catch (const std::exception &e) {
        encryptionSevere(QString::fromUtf8("Failed to initialize encryption: ") + describe(e));
        throw EncryptionError(QString::fromUtf8("Encryption initialization failed: ") + describe(e));
    }
}

QString EncryptionService::decryptData(const QString &data) {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        encryptionSevere(QStringLiteral("Decryption failed: No authenticated user"));
        throw EncryptionError(QStringLiteral("User not authenticated for decryption"));
    }
    if (data.trimmed().isEmpty()) {
        encryptionInfo(QStringLiteral("Attempted to decrypt empty string, returning empty string"));
        return QString();
    }
    return performDecryptionWithRetry(data, *user, 1);
}

QString EncryptionService::performDecryptionWithRetry(const QString &data, const platform::AuthUser &user,
                                                      int attempt) {
    try {
        CipherState &s = state();
        if (!s.key || !s.ivBase64) {
            encryptionInfo(QStringLiteral("Encryption service not initialized, attempting to initialize..."));
            initializeSync(user);
        } else if (s.uid != user.uid) {
            encryptionInfo(QStringLiteral("User mismatch detected, reinitializing encryption service"));
            initializeSync(user);
        }
        const QByteArray iv = QByteArray::fromBase64(s.ivBase64->toLatin1());
        auto decoded =
            QByteArray::fromBase64Encoding(data.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            throw EncryptionError(QStringLiteral("value is not Base64"));
        if (decoded.decoded.size() % 16 != 0)
            throw EncryptionError(QStringLiteral("value is not whole 16-byte blocks"));
        const QByteArray plain = removePadding(aesCtr(*s.key, iv, decoded.decoded));
        return QString::fromUtf8(plain);
    } catch (const std::exception &e) {
        // Never any of the value itself: the key and IV follow from the account, so even the
        // first characters of the ciphertext give away the start of the entry.
        encryptionSevere(QStringLiteral("Decryption failed for a value of %1 characters, attempt: %2: %3")
                             .arg(data.size())
                             .arg(attempt)
                             .arg(describe(e)));
        if (attempt > 2)
            throw EncryptionError(QStringLiteral("Failed to decrypt data after %1 attempts. This should never happen. "
                                                 "Original error: %2")
                                      .arg(attempt)
                                      .arg(describe(e)));
        encryptionInfo(QStringLiteral("Retrying decryption with reinitialization..."));
        CipherState &s = state();
        s.key.reset();
        s.ivBase64.reset();
        s.uid.clear();
        initializeSync(user);
        return performDecryptionWithRetry(data, user, attempt + 1);
    }
}

} // namespace qm
