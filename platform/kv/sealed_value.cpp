#include "platform/kv/sealed_value.h"

#include "platform/kv/secure_store.h"

#include "foundation/async.h"

#include <QHash>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace qm::platform::sealing {

namespace {

struct CipherContext {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
    CipherContext() = default;
    CipherContext(const CipherContext &) = delete;
    CipherContext &operator=(const CipherContext &) = delete;
};

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

} // namespace

QByteArray seal(const QByteArray &key, const QByteArray &plain, const QByteArray &magic, const QByteArray &context) {
    if (key.size() != kKeyBytes)
        throw std::runtime_error("the sealing key has the wrong size");
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1)
        throw std::runtime_error("the random generator failed");
    const QByteArray aad = magic + context;
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    CipherContext c;
    int len = 0;
    int tail = 0;
    const bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
                    EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
                    EVP_EncryptUpdate(c.ctx, bytes(cipher), &len, bytes(plain), static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(c.ctx, bytes(cipher) + len, &tail) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("sealing failed");
    cipher.truncate(len + tail);
    return magic + nonce + cipher + tag;
}

std::optional<QByteArray> open(const QByteArray &key, const QByteArray &sealed, const QByteArray &magic,
                               const QByteArray &context) {
    if (key.size() != kKeyBytes || !sealed.startsWith(magic) || sealed.size() < magic.size() + kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(magic.size(), kNonceBytes);
    QByteArray tag = sealed.right(kTagBytes);
    const QByteArray cipher =
        sealed.mid(magic.size() + kNonceBytes, sealed.size() - magic.size() - kNonceBytes - kTagBytes);
    const QByteArray aad = magic + context;
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    CipherContext c;
    int len = 0;
    int tail = 0;
    const bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) == 1 &&
                    EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(aad), static_cast<int>(aad.size())) == 1 &&
                    EVP_DecryptUpdate(c.ctx, bytes(plain), &len, bytes(cipher), static_cast<int>(cipher.size())) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, bytes(plain) + len, &tail) == 1;
    if (!ok)
        return std::nullopt;
    plain.truncate(len + tail);
    return plain;
}

namespace {

QCoro::Task<QByteArray> readOrMakeKey(SecureStore &store, QString name) {
    auto reading = store.read(name);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(stored->toLatin1());
        if (key.size() != kKeyBytes)
            throw std::runtime_error("the stored sealing key is damaged");
        co_return key;
    }
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), kKeyBytes) != 1)
        throw std::runtime_error("the random generator failed");
    auto writing = store.write(name, QString::fromLatin1(key.toBase64()));
    co_await std::move(writing);
    co_return key;
}

// Loads under way, by store and name: a second caller waits for the first one's key
// rather than making another (two new keys would leave one of them unknown).
QHash<std::pair<const SecureStore *, QString>, Completer<QByteArray>> &loadsUnderWay() {
    static auto *loads = new QHash<std::pair<const SecureStore *, QString>, Completer<QByteArray>>();
    return *loads;
}

} // namespace

QCoro::Task<QByteArray> loadOrCreateKey(SecureStore &store, QString name) {
    const std::pair<const SecureStore *, QString> id{&store, name};
    if (const auto running = loadsUnderWay().constFind(id); running != loadsUnderWay().constEnd()) {
        const Completer<QByteArray> shared = *running;
        co_return co_await shared;
    }
    Completer<QByteArray> done;
    loadsUnderWay().insert(id, done);
    try {
        auto loading = readOrMakeKey(store, name);
        QByteArray key = co_await std::move(loading);
        loadsUnderWay().remove(id);
        done.complete(key);
        co_return key;
    } catch (...) {
        loadsUnderWay().remove(id);
        done.completeError(std::current_exception());
        throw;
    }
}

} // namespace qm::platform::sealing
