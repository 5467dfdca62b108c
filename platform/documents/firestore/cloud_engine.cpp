// The cloud engine module's entry (platform/cloud/cloud_engine.h).
#include "platform/cloud/cloud_engine.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/firebase_auth_service.h"
#include "platform/documents/firestore/cache/cached_document_store.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"

#include <QPointer>

#include <memory>

namespace qm::platform {

namespace {

// A fresh ID token of the sign-in; none when nobody is signed in or it is gone.
QCoro::Task<QString> tokenOf(QPointer<FirebaseAuthService> auth) {
    if (!auth || !auth->currentUser())
        co_return QString();
    QString token = co_await auth->idToken();
    co_return token;
}

QCoro::Task<void> installCloudEngine(CloudConfig config) {
    auto &platform = Platform::instance();
    FirebaseAuthOptions authOptions;
    authOptions.apiKey = config.apiKey;
    authOptions.projectId = config.projectId;
    authOptions.emulatorHost = config.authEmulatorHost;
    // The platform's secure store, made first if nothing has asked for it yet.
    platform.secureStore();
    authOptions.secureStore = StaticService<SecureStore>::shared([]() -> SecureStore * { return nullptr; });
    auto auth = std::make_shared<FirebaseAuthService>(std::move(authOptions));

    FirestoreOptions storeOptions;
    storeOptions.projectId = config.projectId;
    if (!config.firestoreEmulatorHost.isEmpty()) {
        storeOptions.host = config.firestoreEmulatorHost;
        storeOptions.emulator = true;
    }
    // The store asks the sign-in for a fresh token before each call and stream; once
    // the sign-in is gone (the platform reset), the calls go out signed out.
    QPointer<FirebaseAuthService> tokens(auth.get());
    storeOptions.idTokenSource = [tokens]() { return tokenOf(tokens); };
    // The engine behind its local cache (what was read kept, writes made while it is away
    // shown at once and sent when it is back), sealed at rest under the key the embedded
    // store's rows use. The cache's folder is its own: bounding it never reaches the
    // embedded store's.
    const QString cacheFolder = CachedDocumentStore::defaultCacheFolder();
    const CachedDocumentStore::StartCheck checked = CachedDocumentStore::checkAtStart(cacheFolder);
    if (!checked.error.isEmpty())
        log::print(QStringLiteral("[platform] the cloud cache's start check: ") + checked.error);
    CachedStoreOptions cacheOptions;
    cacheOptions.folder = cacheFolder;
    cacheOptions.sealingKey = documentSealingKey;
    // After a sign-out or an account's deletion the cache opens again on a new engine.
    cacheOptions.newEngine = [storeOptions]() { return std::make_unique<FirestoreDocumentStore>(storeOptions); };
    auto store = std::make_shared<CachedDocumentStore>(std::make_unique<FirestoreDocumentStore>(storeOptions),
                                                       std::move(cacheOptions));

    // The kept session comes back before anything asks who is signed in. When the
    // sign-in cannot be reached now, the person starts signed out and the kept
    // session stays for the next start.
    try {
        co_await auth->restoreSession();
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("platform"),
                   QStringLiteral("the kept cloud session was not restored: ") + QString::fromUtf8(e.what()));
    }
    platform.setAuth(std::move(auth));
    platform.setDocuments(std::move(store));
    platform.setCloud(config);
}

const CloudEngineModule kModule{&installCloudEngine};

} // namespace

} // namespace qm::platform

extern "C" Q_DECL_EXPORT void *qm_cloud_engine_module() {
    return const_cast<qm::platform::CloudEngineModule *>(&qm::platform::kModule);
}
