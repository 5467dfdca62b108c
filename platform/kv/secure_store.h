#pragma once
// The secure credential store: a few secret texts (tokens, keys) under text keys,
// kept in the platform's protected per-user store. Values are never written to disk
// in plain text and never logged.

#include <QObject>
#include <QString>
#include <QStringList>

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

    // The store of folder (PlacedSecureStore): where its first write put the secrets,
    // as recorded beside them, the system keyring (KeychainSecureStore) or the encrypted
    // file (EncryptedFileSecureStore); before any write, the keyring when a Secret
    // Service runs on the session bus, else the file. Both keep their files in folder;
    // an empty folder means productLocalDir()/"secure".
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

// Which store createDefault chose, for the window: when no Secret Service answers the
// secrets go to the encrypted file, and the person is told so once, until they say
// OK. The acknowledgement is kept beside the file (a marker file in its folder) and
// is forgotten when a start finds the keyring again, so that a later fallback is told
// afresh.
class SecureStoreChoice : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kToldMarker = "fallback-told";

    static SecureStoreChoice &instance();

    // createDefault's choice for folder (empty: defaultFolder()).
    void note(const QString &folder, bool keyring);
    // Whether some store of this run keeps its secrets in the encrypted file.
    bool fallbackInUse() const { return !m_fallbackFolder.isEmpty(); }
    // The folder of the encrypted file in use (empty when the keyring is used): the
    // person's store when this run uses it, else the first file store of the run.
    QString fallbackFolder() const { return m_fallbackFolder; }
    // Whether the fallback is in use and the person has not said OK to it yet (beside
    // any store of this run or of this computer: the OK of a start that made only one
    // of them counts for the next, which may make the other first).
    bool untold() const;
    // The person said OK: not told again while the fallback stays.
    void acknowledge();
    // Tests: forgets this run's choices (not the markers).
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    SecureStoreChoice() = default;
    QStringList ackFolders() const;
    QString m_fallbackFolder;      // the store named: the person's, else the first of this run
    QStringList m_fallbackFolders; // every file store of this run
};

} // namespace qm::platform
