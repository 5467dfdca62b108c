#pragma once
// The secure credential store as an encrypted file, for sessions without a keyring
// (headless machines, minimal desktops).
//
// All values live in one file, "<folder>/secrets.bin": a JSON object of key to value,
// sealed with AES-256-GCM under a fresh random 12-byte nonce on every write, written
// atomically with owner-only (0600) permissions. The file key is derived with
// HKDF-SHA256 from a random 32-byte secret kept in "<folder>/secrets.key" (also 0600)
// together with this machine's id (/etc/machine-id when present).
//
// What this protects against, honestly: casual reading of the files (nothing is in
// plain text, key names included) and copying them to another machine (the machine
// id is part of the key), and any change to the file (GCM authenticates it). It does
// NOT protect against code running as the same user, which can read the secret file
// and the machine id just as this class does; that needs a keyring.
//
// Every write keeps the file as it was as "secrets.bin.previous", and the secret is
// written with a copy, "secrets.key.previous". A file that fails to decrypt (changed,
// cut, or from another machine) is restored from its previous copy when that opens
// (the damaged one kept as "secrets.bin.corrupt", the recovery told through the data
// report); otherwise it is never replaced: it is left as it is, reported as essential
// damage, and every operation throws SecureStoreError until the person starts over. A
// damaged secret is treated the same way while a secrets.bin sealed under it exists.

#include "secure_store.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace qm::platform {

class EncryptedFileSecureStore final : public SecureStore {
public:
    // An empty folder means SecureStore::defaultFolder(). machineIdPath is where the
    // machine's id is read from; a missing file counts as an empty id.
    explicit EncryptedFileSecureStore(const QString &folder = {},
                                      const QString &machineIdPath = QStringLiteral("/etc/machine-id"));

    QString dataPath() const;
    QString secretPath() const;
    // "<path>.previous": the copy kept of secrets.bin before each write, and of the secret.
    static QString previousPath(const QString &path);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> clear() override;

private:
    using Entries = QMap<QString, QString>;
    QByteArray fileKey() const;
    QByteArray loadOrCreateSecret() const;
    Entries load(const QByteArray &key) const;
    // keepPrevious: the file as it was becomes the previous copy (else the new one does).
    void save(const QByteArray &key, const Entries &entries, bool keepPrevious = true) const;
    void keepAside(const QString &reason, const QString &aside) const;
    static std::optional<Entries> decode(const QByteArray &key, const QByteArray &blob, QString *damage);
    // A file that exists but cannot be opened or read: told with the reason, never
    // replaced.
    void tellUnreadable(const QString &path, const QString &reason, bool diskFull) const;
    void tellDamage(const QString &path, const QString &damage, const QString &keptAt, const QString &outcome,
                    bool essential) const;

    QString m_folder;
    QString m_machineIdPath;
};

} // namespace qm::platform
