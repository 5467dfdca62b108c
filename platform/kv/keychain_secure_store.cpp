#include "keychain_secure_store.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "json_store_file.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <qt6keychain/keychain.h>

namespace qm::platform {

namespace {

// Runs one QtKeychain job and waits for its finished() signal.
QCoro::Task<KeychainResult> runJob(QKeychain::Job *job, bool isRead) {
    qm::Completer<KeychainResult> done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done, isRead](QKeychain::Job *finished) mutable {
        KeychainResult result;
        switch (finished->error()) {
        case QKeychain::NoError:
            result.status = KeychainResult::Status::Ok;
            if (isRead)
                result.value = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            break;
        case QKeychain::EntryNotFound:
            result.status = KeychainResult::Status::NotFound;
            break;
        default:
            result.status = KeychainResult::Status::Failed;
            result.error = finished->errorString();
            break;
        }
        done.complete(std::move(result));
    });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->start();
    co_return co_await done;
}

QString failure(const QString &what, const QString &key, const KeychainResult &result) {
    return QStringLiteral("keyring %1 of \"%2\" failed: %3").arg(what, key, result.error);
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QString service) : m_service(std::move(service)) {}

QCoro::Task<KeychainResult> QtKeychainBackend::readPassword(QString key) {
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    co_return co_await runJob(job, true);
}

QCoro::Task<KeychainResult> QtKeychainBackend::writePassword(QString key, QString value) {
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_return co_await runJob(job, false);
}

QCoro::Task<KeychainResult> QtKeychainBackend::deletePassword(QString key) {
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_return co_await runJob(job, false);
}

KeychainSecureStore::KeychainSecureStore(const QString &folder, std::unique_ptr<KeychainBackend> backend)
    : m_folder(folder.isEmpty() ? SecureStore::defaultFolder() : folder), m_backend(std::move(backend)) {
    if (!m_backend)
        m_backend = std::make_unique<QtKeychainBackend>();
}

QString KeychainSecureStore::indexPath() const { return QDir(m_folder).filePath(QStringLiteral("keychain-keys.json")); }

QStringList KeychainSecureStore::knownKeys() const {
    const auto raw = kv::JsonStoreFile::readRaw(indexPath());
    if (!raw.exists)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(raw.bytes);
    if (!raw.readError.isEmpty() || !doc.isArray()) {
        qm::log::print(qm::log::tagged(QStringLiteral("secure-store"),
                                       QStringLiteral("keychain-keys.json is unreadable; the key list starts empty")));
        return {};
    }
    QStringList names;
    for (const QJsonValue &v : doc.array())
        if (v.isString() && !names.contains(v.toString()))
            names << v.toString();
    return names;
}

void KeychainSecureStore::saveIndex(const QStringList &names) const {
    const QString error = kv::writeFileAtomically(
        indexPath(), QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    if (!error.isEmpty())
        throw SecureStoreError(QStringLiteral("cannot write keychain-keys.json: ") + error);
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    const KeychainResult result = co_await m_backend->readPassword(key);
    switch (result.status) {
    case KeychainResult::Status::Ok:
        co_return result.value;
    case KeychainResult::Status::NotFound:
        co_return std::nullopt;
    case KeychainResult::Status::Failed:
        break;
    }
    throw SecureStoreError(failure(QStringLiteral("read"), key, result));
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
    if (key.isEmpty())
        throw std::invalid_argument("secure store: the key is empty");
    // The name is listed first, so a key in the keyring is never left unlisted.
    QStringList names = knownKeys();
    if (!names.contains(key)) {
        names << key;
        saveIndex(names);
    }
    const KeychainResult result = co_await m_backend->writePassword(key, value);
    if (result.status != KeychainResult::Status::Ok)
        throw SecureStoreError(failure(QStringLiteral("write"), key, result));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key) {
    const KeychainResult result = co_await m_backend->deletePassword(key);
    if (result.status == KeychainResult::Status::Failed)
        throw SecureStoreError(failure(QStringLiteral("removal"), key, result));
    QStringList names = knownKeys();
    if (names.removeAll(key) > 0)
        saveIndex(names);
}

QCoro::Task<void> KeychainSecureStore::clear() {
    const QStringList names = knownKeys();
    QStringList kept;
    QString firstError;
    for (const QString &name : names) {
        const KeychainResult result = co_await m_backend->deletePassword(name);
        if (result.status == KeychainResult::Status::Failed) {
            kept << name;
            if (firstError.isEmpty())
                firstError = failure(QStringLiteral("removal"), name, result);
        }
    }
    // Names whose removal failed stay listed so a later clear() tries them again.
    if (kept.isEmpty())
        QFile::remove(indexPath());
    else
        saveIndex(kept);
    if (!firstError.isEmpty())
        throw SecureStoreError(firstError);
}

} // namespace qm::platform
