#include "platform.h"

#include "auth/embedded_auth.h"
#include "backend/embedded_backend.h"
#include "documents/sqlite_document_store.h"
#include "kv/preferences_store.h"
#include "kv/secure_store.h"
#include "kv/settings_box.h"
#include "storage/embedded_object_storage.h"

#include <QCoreApplication>
#include <QSqlDatabase>

namespace qm::platform {

// The process-wide instance would otherwise be destroyed after main returns, when Qt
// has already unloaded the SQL driver the document store closes its database with.
// So the services are dropped while the application object is being destroyed, and
// Qt SQL's connection table is touched first so that it outlives this object.
Platform::Platform() { (void)QSqlDatabase::connectionNames(); }

namespace {
void dropPlatformServices() { Platform::instance().reset(); }
} // namespace

Platform &Platform::instance() {
    static Platform platform;
    static bool dropAtExit = false;
    if (!dropAtExit && QCoreApplication::instance() != nullptr) {
        dropAtExit = true;
        qAddPostRoutine(dropPlatformServices);
    }
    return platform;
}

AuthService &Platform::auth() {
    if (!m_auth)
        m_auth = std::make_shared<EmbeddedAuth>();
    return *m_auth;
}

DocumentStore &Platform::documents() {
    if (!m_documents)
        m_documents = std::make_shared<SqliteDocumentStore>();
    return *m_documents;
}

ObjectStorage &Platform::storage() {
    if (!m_storage)
        m_storage = std::make_shared<EmbeddedObjectStorage>();
    return *m_storage;
}

PreferencesStore &Platform::preferences() {
    if (!m_preferences)
        m_preferences = std::make_shared<FilePreferencesStore>();
    return *m_preferences;
}

SettingsBox &Platform::settings() {
    if (!m_settings)
        m_settings = std::make_shared<FileSettingsBox>();
    return *m_settings;
}

SecureStore &Platform::secureStore() {
    if (!m_secureStore)
        m_secureStore = SecureStore::createDefault();
    return *m_secureStore;
}

MainBackend &Platform::mainBackend() {
    if (!m_mainBackend)
        m_mainBackend = std::make_shared<EmbeddedBackend>();
    return *m_mainBackend;
}

void Platform::setAuth(std::shared_ptr<AuthService> auth) { m_auth = std::move(auth); }
void Platform::setDocuments(std::shared_ptr<DocumentStore> documents) { m_documents = std::move(documents); }
void Platform::setStorage(std::shared_ptr<ObjectStorage> storage) { m_storage = std::move(storage); }
void Platform::setPreferences(std::shared_ptr<PreferencesStore> preferences) { m_preferences = std::move(preferences); }
void Platform::setSettings(std::shared_ptr<SettingsBox> settings) { m_settings = std::move(settings); }
void Platform::setSecureStore(std::shared_ptr<SecureStore> secureStore) { m_secureStore = std::move(secureStore); }
void Platform::setMainBackend(std::shared_ptr<MainBackend> mainBackend) { m_mainBackend = std::move(mainBackend); }

void Platform::reset() {
    // The backend first: its requests under way may still ask for the others.
    m_mainBackend.reset();
    m_auth.reset();
    m_documents.reset();
    m_storage.reset();
    m_preferences.reset();
    m_settings.reset();
    m_secureStore.reset();
}

} // namespace qm::platform
