#pragma once
// The secure credential store: a few secret texts (tokens, keys) under text keys,
// kept in the platform's protected per-user store. Values are never written to disk
// in plain text and never logged.

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class QDBusConnection;

namespace qm::platform {

// The store could not be reached, read or written (a locked or missing keyring, a
// folder that cannot be written). Never carries a secret value.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class SecureStore {
public:
    virtual ~SecureStore() = default;

    // The value under key; nullopt when there is none (or it could not be decrypted).
    // Throws SecureStoreError when the store cannot be asked at all.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Stores value under key, replacing an older one. Throws SecureStoreError.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removes key; removing an absent key is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Removes every key this store wrote (sign-out, account deletion).
    virtual QCoro::Task<void> clear() = 0;

    // The store for this session: the system keyring (KeychainSecureStore) when a
    // Secret Service runs on the session bus, else the encrypted file
    // (EncryptedFileSecureStore). Both keep their files in folder; an empty folder
    // means productLocalDir()/"secure".
    static std::unique_ptr<SecureStore> createDefault(const QString &folder = {});

    // Whether "org.freedesktop.secrets" is registered on bus.
    static bool secretServiceAvailable(const QDBusConnection &bus);

    // The folder used when none is given.
    static QString defaultFolder();
    // The folder of the installation's own secrets (the key that seals the document
    // store): a store of its own, so that clearing an account's secrets at sign-out
    // leaves the data of this computer readable.
    static QString installationFolder();
};

} // namespace qm::platform
