#include "placed_secure_store.h"

#include "encrypted_file_secure_store.h"
#include "foundation/diagnostics.h"
#include "json_store_file.h"
#include "keychain_secure_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm::platform {

namespace {

void noteOfPlace(const QString &message) { qm::log::print(qm::log::tagged(QStringLiteral("secure-store"), message)); }

QString placeName(PlacedSecureStore::Place place) {
    switch (place) {
    case PlacedSecureStore::Place::file:
        return QStringLiteral("file");
    case PlacedSecureStore::Place::keyring:
        return QStringLiteral("keyring");
    case PlacedSecureStore::Place::none:
        break;
    }
    return {};
}

bool hasFileStore(const QString &folder) {
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("secrets.bin")));
}
bool hasKeyringList(const QString &folder) {
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("keychain-keys.json")));
}

} // namespace

PlacedSecureStore::PlacedSecureStore(const QString &folder, bool keyringAnswers,
                                     std::function<std::unique_ptr<KeychainSecureStore>(const QString &)> makeKeyring)
    : m_folder(folder.isEmpty() ? SecureStore::defaultFolder() : folder), m_keyringAnswers(keyringAnswers),
      m_makeKeyring(std::move(makeKeyring)) {
    m_file = std::make_unique<EncryptedFileSecureStore>(m_folder);
    m_place = placeOf(m_folder);
}

PlacedSecureStore::~PlacedSecureStore() = default;

QString PlacedSecureStore::recordPath(const QString &folder) {
    return QDir(folder).filePath(QStringLiteral("key-place.json"));
}

PlacedSecureStore::Place PlacedSecureStore::placeOf(const QString &folder) {
    const auto raw = kv::JsonStoreFile::readRaw(recordPath(folder));
    if (raw.exists && raw.readError.isEmpty()) {
        const QString store = QJsonDocument::fromJson(raw.bytes).object().value(QStringLiteral("store")).toString();
        if (store == QLatin1String("file"))
            return Place::file;
        if (store == QLatin1String("keyring"))
            return Place::keyring;
        noteOfPlace(QStringLiteral("key-place.json names no store; the files there tell where the secrets are"));
    }
    // Before the record: the files there say it. The encrypted file first, since a
    // keyring that came later may have been given a list of names.
    if (hasFileStore(folder))
        return Place::file;
    if (hasKeyringList(folder))
        return Place::keyring;
    return Place::none;
}

bool PlacedSecureStore::usesFile() const {
    return m_place == Place::file || (m_place == Place::none && !m_keyringAnswers);
}

void PlacedSecureStore::record(Place place) {
    const QJsonObject root{{QStringLiteral("version"), 1}, {QStringLiteral("store"), placeName(place)}};
    const QString error =
        kv::writeFileAtomically(recordPath(m_folder), QJsonDocument(root).toJson(QJsonDocument::Compact));
    // Without the record nothing is written: a secret is never kept where a later start
    // would not look.
    if (!error.isEmpty())
        throw SecureStoreError(QStringLiteral("cannot write key-place.json: ") + error);
    m_place = place;
}

KeychainSecureStore *PlacedSecureStore::keyring() {
    if (!m_keyringAnswers)
        return nullptr;
    if (!m_keyring)
        m_keyring = m_makeKeyring ? m_makeKeyring(m_folder) : std::make_unique<KeychainSecureStore>(m_folder);
    return m_keyring.get();
}

void PlacedSecureStore::keyringMissing() const {
    throw SecureStoreError(QStringLiteral("the session keyring that keeps them does not answer on the session bus"));
}

QCoro::Task<void> PlacedSecureStore::mirror(QString key, QString value) {
    KeychainSecureStore *ring = keyring();
    if (!ring || m_mirrored.contains(key))
        co_return;
    try {
        auto reading = ring->read(key);
        const std::optional<QString> there = co_await std::move(reading);
        if (there != value) {
            auto writing = ring->write(key, value);
            co_await std::move(writing);
        }
        m_mirrored.insert(key);
    } catch (const SecureStoreError &e) {
        noteOfPlace(QStringLiteral("the keyring was not given its copy (the file keeps it): ") +
                    QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::optional<QString>> PlacedSecureStore::read(QString key) {
    if (m_place == Place::keyring) {
        KeychainSecureStore *ring = keyring();
        if (!ring) {
            // The keyring that holds them is away; a copy in the file (from before the
            // record) still opens.
            if (hasFileStore(m_folder)) {
                auto reading = m_file->read(key);
                if (std::optional<QString> value = co_await std::move(reading))
                    co_return value;
            }
            keyringMissing();
        }
        auto reading = ring->read(key);
        std::optional<QString> value = co_await std::move(reading);
        if (!value && hasFileStore(m_folder)) {
            auto fromFile = m_file->read(key);
            value = co_await std::move(fromFile);
        }
        co_return value;
    }
    if (m_place == Place::none && !hasFileStore(m_folder))
        co_return std::nullopt;
    auto reading = m_file->read(key);
    std::optional<QString> value = co_await std::move(reading);
    if (value) {
        auto copying = mirror(key, *value);
        co_await std::move(copying);
    } else if (KeychainSecureStore *ring = keyring(); ring && ring->knownKeys().contains(key)) {
        // Written to the keyring by a start before the record.
        auto fromKeyring = ring->read(key);
        value = co_await std::move(fromKeyring);
    }
    co_return value;
}

QCoro::Task<void> PlacedSecureStore::write(QString key, QString value) {
    if (key.isEmpty())
        throw std::invalid_argument("secure store: the key is empty");
    if (m_place == Place::none)
        record(m_keyringAnswers ? Place::keyring : Place::file);
    if (m_place == Place::keyring) {
        KeychainSecureStore *ring = keyring();
        if (!ring)
            keyringMissing();
        auto writing = ring->write(key, value);
        co_await std::move(writing);
        co_return;
    }
    auto writing = m_file->write(key, value);
    co_await std::move(writing);
    m_mirrored.remove(key);
    auto copying = mirror(key, value);
    co_await std::move(copying);
}

QCoro::Task<void> PlacedSecureStore::remove(QString key) {
    m_mirrored.remove(key);
    if (m_place == Place::keyring && !keyring())
        keyringMissing();
    if (hasFileStore(m_folder)) {
        auto removing = m_file->remove(key);
        co_await std::move(removing);
    }
    if (KeychainSecureStore *ring = keyring()) {
        auto removing = ring->remove(key);
        co_await std::move(removing);
    }
}

QCoro::Task<void> PlacedSecureStore::clear() {
    m_mirrored.clear();
    auto clearing = m_file->clear();
    co_await std::move(clearing);
    if (KeychainSecureStore *ring = keyring()) {
        auto clearingRing = ring->clear();
        co_await std::move(clearingRing);
    } else if (m_place == Place::keyring && hasKeyringList(m_folder)) {
        keyringMissing();
    }
}

} // namespace qm::platform
