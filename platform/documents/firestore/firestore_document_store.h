#pragma once
// The document store on Cloud Firestore: the DocumentStore interface over the
// engine's gRPC API (google.firestore.v1.Firestore), on the engine itself or on its
// emulator.
//
// Every call runs on a worker thread (the synchronous gRPC client) and its answer
// comes back on the calling thread, so nothing waits on the network on the UI
// thread. Each snapshot listener holds one Listen stream on a thread of its own; its
// events are handed to the UI thread, which keeps the listener's view of the result
// and calls the listener there. A stream the engine drops (unavailable) is opened
// again after a back-off on qm::Clock, resuming from the last resume token.
//
// Errors keep the engine's own sentence as their message; the code is the
// interface's text for the gRPC status (kFirestoreOnlyCodes lists those only this
// engine gives: its security rules, its sign-in, its quotas).
//
// The gRPC and protobuf headers stay in the .cpp files: including this header costs
// no more than the interface does.

#include "platform/documents/document_store.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qm::platform {

namespace FirestoreErrorCode {
inline constexpr const char *PermissionDenied = "permission-denied";
inline constexpr const char *Unauthenticated = "unauthenticated";
inline constexpr const char *AlreadyExists = "already-exists";
inline constexpr const char *ResourceExhausted = "resource-exhausted";
inline constexpr const char *Cancelled = "cancelled";
inline constexpr const char *OutOfRange = "out-of-range";
inline constexpr const char *Unimplemented = "unimplemented";
inline constexpr const char *Unknown = "unknown";
} // namespace FirestoreErrorCode

struct FirestoreOptions {
    QString projectId;
    QString databaseId = QStringLiteral("(default)");
    // host:port of the engine.
    QString host = QStringLiteral("firestore.googleapis.com:443");
    // An emulator: a plain-text channel to host (only on a loopback address).
    bool emulator = false;
    // The ID token sent with each call ("Authorization: Bearer ..."); empty when
    // nobody is signed in. Called on the UI thread before each call.
    std::function<QString()> idToken;
    // When set, asked instead before each call and each listener stream: ID tokens that
    // renew themselves, as AuthService::idToken gives them (an empty one: signed out).
    // A failure fails the call with "unauthenticated" and the engine is not asked.
    std::function<QCoro::Task<QString>()> idTokenSource;
    // The longest one call may take before it fails with "deadline-exceeded".
    int callDeadlineMs = 60000;
    // The first wait before a dropped listener stream is opened again; it doubles
    // up to maxReconnectDelayMs.
    int reconnectDelayMs = 1000;
    int maxReconnectDelayMs = 60000;
    // The longest the gRPC channel itself waits between attempts to connect again (its
    // own back-off, in real time); kept short so that it never outlasts the listeners'.
    int maxConnectBackoffMs = 5000;

    // The options for projectId with the emulator named by FIRESTORE_EMULATOR_HOST
    // ("host:port", as the Firebase SDKs read it); nullopt when it is not set.
    static std::optional<FirestoreOptions> emulatorFromEnvironment(const QString &projectId);
};

class FirestoreDocumentStore : public DocumentStore {
public:
    // Throws invalid-argument when the project id is empty or an emulator host is
    // not a loopback address.
    explicit FirestoreDocumentStore(FirestoreOptions options);
    ~FirestoreDocumentStore() override;
    FirestoreDocumentStore(const FirestoreDocumentStore &) = delete;
    FirestoreDocumentStore &operator=(const FirestoreDocumentStore &) = delete;

    const FirestoreOptions &options() const;
    // "projects/P/databases/D/documents": the engine's name of the documents' root.
    QString documentsRoot() const;

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> query(Query query) override;
    QCoro::Task<qint64> count(Query query) override;
    QCoro::Task<void> commitWrites(QList<WriteOperation> writes) override;
    QCoro::Task<void> runTransaction(TransactionFunction fn, TransactionOptions options = {}) override;
    ListenerRegistration listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;
    ListenerRegistration listen(const Query &query, QuerySnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;

    // Told on the calling thread when a listener's stream finds the engine (its target
    // is current: true) or loses it (the stream ended unavailable: false). The cached
    // store (cache/cached_document_store.h) learns from it when to send what it kept.
    void setConnectionObserver(std::function<void(bool connected)> observer);

    // No local cache here: the bound is kept and reported, nothing is stored (the
    // cached store over this one keeps what it reads).
    void setCacheSizeBytes(qint64 bytes) override;
    qint64 cacheSizeBytes() const override;
    bool persistenceEnabled() const override { return false; }

    QCoro::Task<void> terminate() override;
    bool isTerminated() const override;
    QCoro::Task<void> clearPersistence() override;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

} // namespace qm::platform
