#pragma once
// The cloud engine as a module: the library quillmere_firestore (gRPC, the compiled
// protos) is loaded only when a cloud configuration asks for it, so a machine on the
// embedded stand-ins never maps it. The library exports kCloudEngineEntry, which gives
// the CloudEngineModule below.

#include "platform/cloud/cloud_config.h"

#include <qcoro/qcorotask.h>

namespace qm::platform {

inline constexpr const char *kCloudEngineLibrary = "quillmere_firestore";
inline constexpr const char *kCloudEngineEntry = "qm_cloud_engine_module";

struct CloudEngineModule {
    // Makes the engine's sign-in (FirebaseAuthService, its refresh token in the
    // platform's secure store, the kept session restored) and its document store
    // (FirestoreDocumentStore, sent the sign-in's ID tokens), and installs both and
    // config in the platform. Throws std::exception, installing nothing, when either
    // cannot be made (an emulator host off this computer, a bad project id).
    QCoro::Task<void> (*install)(CloudConfig config);
};

} // namespace qm::platform
