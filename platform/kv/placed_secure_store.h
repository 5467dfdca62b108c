#pragma once
// The secure store of one folder, kept where its first write put it: the session
// keyring or the encrypted file. Which one holds the secrets is recorded beside them
// ("<folder>/key-place.json", {"version": 1, "store": "keyring"|"file"}) at that first
// write, and later starts go by the record, never by what the session bus offers now:
//
// - recorded "file": the encrypted file is read and written. A keyring that answers
//   gets a copy of each secret read or written (after which both agree); one that goes
//   away changes nothing, the file holds them all.
// - recorded "keyring": the keyring is read and written. When it does not answer,
//   reads and writes fail with SecureStoreError (keyringMissing()): the secrets are
//   there, only out of reach, and nothing may take them for lost.
// - a read that finds nothing where the record points also looks in the other store
//   when that one holds files of ours: a secret is never taken for missing while some
//   copy the program wrote exists.
//
// An install from before the record is placed by its files: secrets.bin there means
// the file, keychain-keys.json the keyring; with neither, the first write decides (the
// keyring when one answers).

#include "secure_store.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace qm::platform {

class EncryptedFileSecureStore;
class KeychainSecureStore;

class PlacedSecureStore final : public SecureStore {
public:
    enum class Place { none, file, keyring };

    // keyringAnswers: whether a Secret Service runs on the session bus now. makeKeyring
    // makes the keyring store of folder (tests give one on a fake backend); empty means
    // the QtKeychain one.
    PlacedSecureStore(const QString &folder, bool keyringAnswers,
                      std::function<std::unique_ptr<KeychainSecureStore>(const QString &)> makeKeyring = {});
    ~PlacedSecureStore() override;

    static QString recordPath(const QString &folder);
    // Where folder's secrets are, by the record or the files there.
    static Place placeOf(const QString &folder);

    Place place() const { return m_place; }
    bool keyringAnswers() const { return m_keyringAnswers; }
    // Whether the secrets are kept in the encrypted file (also: nothing written yet and no
    // keyring to write to).
    bool usesFile() const;
    EncryptedFileSecureStore &fileStore() const { return *m_file; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    QCoro::Task<void> clear() override;

private:
    void record(Place place);
    KeychainSecureStore *keyring();
    // The keyring gets a copy; a failure is logged, the file still holds it.
    QCoro::Task<void> mirror(QString key, QString value);
    [[noreturn]] void keyringMissing() const;

    QString m_folder;
    bool m_keyringAnswers = false;
    Place m_place = Place::none;
    std::unique_ptr<EncryptedFileSecureStore> m_file;
    std::unique_ptr<KeychainSecureStore> m_keyring;
    std::function<std::unique_ptr<KeychainSecureStore>(const QString &)> m_makeKeyring;
    QSet<QString> m_mirrored; // keys the keyring was given a copy of in this run
};

} // namespace qm::platform
