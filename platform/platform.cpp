#include "platform.h"

#include "auth/embedded_auth.h"
#include "cloud/cloud_config.h"
#include "documents/sqlite_document_store.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "kv/encrypted_file_secure_store.h"
#include "kv/placed_secure_store.h"
#include "kv/preferences_store.h"
#include "kv/sealed_value.h"
#include "kv/secure_store.h"
#include "kv/settings_box.h"
#include "named_auth.h"
#include "platform/backend/server/embedded_backend.h"
#include "report/data_report.h"
#include "storage/embedded_object_storage.h"

#include <QCoreApplication>
#include <QHash>

namespace qm::platform {

namespace {
// The services run threads of their own, which must not run on while the process
// exits, and the document store closes its database with a SQL driver that Qt unloads
// after the application object; so they go with the application object.
void dropPlatformServices() { Platform::instance().reset(); }

std::optional<CloudConfig> &cloudSetting() {
    static std::optional<CloudConfig> setting;
    return setting;
}

} // namespace

Platform &Platform::instance() {
    Platform &platform = StaticService<Platform>::instance();
    if (!platform.m_dropAtExit && QCoreApplication::instance() != nullptr) {
        platform.m_dropAtExit = true;
        qAddPostRoutine(dropPlatformServices);
    }
    return platform;
}

AuthService &Platform::auth() {
    // No SMS service reaches phones from this computer, so the program's own auth
    // offers no phone sign-in (tests that stand in for one install their own).
    return StaticService<AuthService>::instance([] {
        EmbeddedAuthOptions options;
        options.deliversSms = false;
        return new EmbeddedAuth(options);
    });
}

DocumentStore &Platform::documents() {
    return StaticService<DocumentStore>::instance(
        [] { return new SqliteDocumentStore(QString(), nullptr, documentSealingKey); });
}

ObjectStorage &Platform::storage() {
    return StaticService<ObjectStorage>::instance([] { return new EmbeddedObjectStorage(); });
}

PreferencesStore &Platform::preferences() {
    return StaticService<PreferencesStore>::instance([] { return new FilePreferencesStore(); });
}

SettingsBox &Platform::settings() {
    return StaticService<SettingsBox>::instance([] { return new FileSettingsBox(); });
}

SecureStore &Platform::secureStore() {
    return StaticService<SecureStore>::instance(
        [] { return std::shared_ptr<SecureStore>(SecureStore::createDefault()); });
}

MainBackend &Platform::mainBackend() {
    return StaticService<MainBackend>::instance([] { return new EmbeddedBackend(); });
}

void Platform::setAuth(std::shared_ptr<AuthService> auth) { StaticService<AuthService>::install(std::move(auth)); }
void Platform::setDocuments(std::shared_ptr<DocumentStore> documents) {
    StaticService<DocumentStore>::install(std::move(documents));
}
void Platform::setStorage(std::shared_ptr<ObjectStorage> storage) {
    StaticService<ObjectStorage>::install(std::move(storage));
}
void Platform::setPreferences(std::shared_ptr<PreferencesStore> preferences) {
    StaticService<PreferencesStore>::install(std::move(preferences));
}
void Platform::setSettings(std::shared_ptr<SettingsBox> settings) {
    StaticService<SettingsBox>::install(std::move(settings));
}
void Platform::setSecureStore(std::shared_ptr<SecureStore> secureStore) {
    StaticService<SecureStore>::install(std::move(secureStore));
}

void Platform::setMainBackend(std::shared_ptr<MainBackend> mainBackend) {
    StaticService<MainBackend>::install(std::move(mainBackend));
}

QCoro::Task<OwnerOnlyRepair> keepProductFolderPrivate() {
    auto walk = [root = productLocalDir()] { return narrowTreeToOwner(root); };
    const OwnerOnlyRepair repair = co_await runOnWorker(std::move(walk));
    if (repair.narrowed > 0 || !repair.failed.isEmpty())
        log::debug(QStringLiteral("platform"),
                   QStringLiteral("made %1 of %2 entries of the product folder owner-only; %3 stayed open")
                       .arg(repair.narrowed)
                       .arg(repair.entries)
                       .arg(repair.failed.size()));
    co_return repair;
}

const CloudConfig *Platform::cloud() const { return cloudSetting() ? &*cloudSetting() : nullptr; }

void Platform::setCloud(const CloudConfig &config) { cloudSetting() = config; }

void Platform::clearCloud() { cloudSetting().reset(); }

bool Platform::hasDocuments() const { return Services::instance().isRegistered<DocumentStore>(); }
bool Platform::hasMainBackend() const { return Services::instance().isRegistered<MainBackend>(); }

void Platform::reset() {
    // The backend first: its requests under way may still ask for the others.
    StaticService<MainBackend>::drop();
    dropNamedAuths();
    StaticService<AuthService>::drop();
    StaticService<DocumentStore>::drop();
    StaticService<ObjectStorage>::drop();
    StaticService<PreferencesStore>::drop();
    StaticService<SettingsBox>::drop();
    StaticService<SecureStore>::drop();
    cloudSetting().reset();
    // What the dropped stores found goes with them.
    DataReport::instance().clear();
}

namespace {
const QString kDocumentsKeyName = QStringLiteral("qm_documents_key_v1");

// One store per folder for the process (kept to its end: a keyring store may still
// be asked while the process exits), so that loads of the key meet in one place.
SecureStore &installationStore() {
    static auto *stores = new QHash<QString, SecureStore *>();
    const QString folder = SecureStore::installationFolder();
    SecureStore *&installation = (*stores)[folder];
    if (!installation)
        installation = SecureStore::createDefault(folder).release();
    return *installation;
}
} // namespace

QCoro::Task<bool> hasDocumentSealingKey() {
    auto reading = installationStore().read(kDocumentsKeyName);
    const std::optional<QString> stored = co_await std::move(reading);
    co_return stored.has_value();
}

QString documentSealingKeyPlace() {
    if (auto *placed = dynamic_cast<PlacedSecureStore *>(&installationStore()); placed && placed->usesFile())
        return placed->fileStore().dataPath();
    return QStringLiteral("the session keyring");
}

QCoro::Task<QByteArray> documentSealingKey() {
    SecureStore *store = &installationStore();
    auto loading = sealing::loadOrCreateKey(*store, kDocumentsKeyName);
    QByteArray key = co_await std::move(loading);
    co_return key;
}

} // namespace qm::platform
