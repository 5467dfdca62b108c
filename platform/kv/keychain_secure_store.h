#pragma once
// The secure credential store in the session's keyring (the Secret Service, through
// QtKeychain), under the service name "Quillmere".
//
// A keyring cannot list what one program put in it, so the store keeps the NAMES of
// the keys it wrote (never their values) in "<folder>/keychain-keys.json"; clear()
// removes exactly those.

#include "secure_store.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qm::platform {

// One keyring operation's outcome.
struct KeychainResult {
    enum class Status { Ok, NotFound, Failed };
    Status status = Status::Ok;
    QString value; // the text read (reads only)
    QString error; // what went wrong (Failed only); never holds a secret
};

// The keyring itself, one call per operation; the QtKeychain one by default.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;
    virtual QCoro::Task<KeychainResult> readPassword(QString key) = 0;
    virtual QCoro::Task<KeychainResult> writePassword(QString key, QString value) = 0;
    virtual QCoro::Task<KeychainResult> deletePassword(QString key) = 0;
};

// The Secret Service through QtKeychain, with no plain-text fallback.
class QtKeychainBackend final : public KeychainBackend {
public:
    explicit QtKeychainBackend(QString service = QStringLiteral("Quillmere"));
    QCoro::Task<KeychainResult> readPassword(QString key) override;
    QCoro::Task<KeychainResult> writePassword(QString key, QString value) override;
    QCoro::Task<KeychainResult> deletePassword(QString key) override;

private:
    QString m_service;
};

class KeychainSecureStore final : public SecureStore {
public:
    // An empty folder means SecureStore::defaultFolder(); no backend means the
    // QtKeychain one for the service "Quillmere".
    explicit KeychainSecureStore(const QString &folder = {}, std::unique_ptr<KeychainBackend> backend = {});

    QString indexPath() const;
    // The names of the keys this store wrote and has not removed.
    QStringList knownKeys() const;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> clear() override;

private:
    void saveIndex(const QStringList &names) const;

    QString m_folder;
    std::unique_ptr<KeychainBackend> m_backend;
};

} // namespace qm::platform
