#pragma once
// The platform services of this machine in one place. Each is created on first use
// with its embedded implementation in the product folder (the default on a fresh
// machine); a test or a later backend can install its own instance instead.
// Start-up decides when each is first touched (the document store, for one, is
// measured and bounded before it is opened). The services are static instances of
// qm::Services keyed by their interface (so a test may also serve one through
// qm::ScopedService); they are dropped when the application object goes, since they
// run threads of their own.

#include "platform/paths.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class AuthService;
struct CloudConfig;
class DocumentStore;
class MainBackend;
class ObjectStorage;
class PreferencesStore;
class SecureStore;
class SettingsBox;

class Platform {
public:
    static Platform &instance();

    AuthService &auth();
    DocumentStore &documents();
    ObjectStorage &storage();
    PreferencesStore &preferences();
    SettingsBox &settings();
    SecureStore &secureStore();
    // The main backend on this computer: EmbeddedBackend, listening on 127.0.0.1 from
    // its first use (start-up asks for it only when no remote backend is named).
    MainBackend &mainBackend();

    void setAuth(std::shared_ptr<AuthService> auth);
    void setDocuments(std::shared_ptr<DocumentStore> documents);
    void setStorage(std::shared_ptr<ObjectStorage> storage);
    void setPreferences(std::shared_ptr<PreferencesStore> preferences);
    void setSettings(std::shared_ptr<SettingsBox> settings);
    void setSecureStore(std::shared_ptr<SecureStore> secureStore);
    void setMainBackend(std::shared_ptr<MainBackend> mainBackend);

    // The cloud configuration the program runs on (its engine's sign-in and store are
    // installed by whoever sets it); null: the embedded stand-ins.
    const CloudConfig *cloud() const;
    void setCloud(const CloudConfig &config);
    void clearCloud();

    bool hasDocuments() const;
    bool hasMainBackend() const;

    // Drops every instance; the next use creates fresh defaults.
    void reset();

private:
    bool m_dropAtExit = false;
};

// Narrows, on a worker thread, everything in the product folder that gives other
// accounts any access (an install made before its files were owner-only). Start-up
// runs it once; the stores meanwhile make their own files owner-only.
QCoro::Task<OwnerOnlyRepair> keepProductFolderPrivate();

// The key that seals the document store's file: the installation's, kept in a secure
// store of its own, made on first use. Every opening of the file on this computer uses it.
QCoro::Task<QByteArray> documentSealingKey();

// Whether the installation's store holds the document sealing key, without making
// one: a damaged store throws SecureStoreError (and has reported its damage).
QCoro::Task<bool> hasDocumentSealingKey();
// Where that key is kept, as a person reads it (the encrypted file's path, else the
// session keyring).
QString documentSealingKeyPlace();

} // namespace qm::platform
