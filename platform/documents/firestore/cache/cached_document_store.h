#pragma once
// The cloud store with its local cache: the DocumentStore interface over
// FirestoreDocumentStore, keeping on this computer what the engine told it and what
// was written while the engine could not be reached.
//
// The cache is one SQLite file ("cache.sqlite") in the store's folder with two tables:
// - documents: the engine's version of each document read, listened to or written
//   (or that it is missing), with its size and when it was last used. It is bounded by
//   cacheSizeBytes() (100 MiB unless set): past the bound the least recently used
//   documents go, never one that a write still waiting holds or a listener shows.
// - pending: every write, in the order it was asked for, from the moment it is asked
//   until the engine has taken or refused it. A write is kept there (committed to the
//   disk) before it is sent, so a restart or a kill loses nothing; the next store on the
//   folder sends what it finds there, oldest first.
//
// What a read or a listener shows is the engine's version with the waiting writes laid
// over it. While the engine answers, a write is sent at once and its caller waits for
// the engine's answer (a refusal reaches it as the engine's error). When the engine
// cannot be reached (unavailable, or no answer in time) the write stays in pending, its
// caller is answered at once, listeners show it with hasPendingWrites, and it is sent
// when the engine is back: a listener's stream that finds the engine again, a read that
// reaches it, or a retry after a back-off on qm::Clock (retryDelayMs, doubling up to
// maxRetryDelayMs, and only while writes wait). A kept write that the engine refuses
// when it is sent is dropped, told to onWriteRefused and logged; what it had changed
// in the cache is read again from the engine.
//
// Reads (get, query) ask the engine and keep its answer; when it cannot be reached
// they answer from the cache with fromCache set (a document the cache does not hold
// fails "unavailable"). A listener's first snapshot waits for the engine's, unless the
// engine cannot be reached, and then comes from the cache; while the engine is away a
// listener is told from the cache (fromCache), and told again when that changes or when
// its writes are sent (a change of metadata alone is told too). Counts and transactions
// need the engine, as on the engine's own SDKs.
//
// The file's writes run on a thread of its own, in their order (a write is committed
// to pending before it is sent); reads see them at once.
//
// The folder is a cache and the person's data lives at the engine: the embedded store
// (SqliteDocumentStore) is a different folder and never touched here.

#include "platform/documents/document_store.h"

#include <QString>

#include <functional>
#include <memory>

namespace qm::platform {

class FirestoreDocumentStore;

struct CachedStoreOptions {
    // The cache's folder; empty: CachedDocumentStore::defaultCacheFolder().
    QString folder;
    // The first wait before writes kept while the engine was away are tried again.
    int retryDelayMs = 1000;
    int maxRetryDelayMs = 60000;
    // Gives the 32-byte key that seals the cache at rest, as the embedded store's rows
    // are sealed: every document's data and every kept write (AES-256-GCM, the
    // document's path or the table authenticated with it). Asked once, when the store
    // opens; every operation waits for it, and fails "unavailable" when it cannot be
    // had. Empty: the plain form. A row that does not open under the key is not held.
    std::function<QCoro::Task<QByteArray>()> sealingKey;
    // Makes the engine again for the cache opened anew after clearCacheOfAccount().
    std::function<std::unique_ptr<FirestoreDocumentStore>()> newEngine;
};

// A write kept while the engine could not be reached, refused when it was sent.
struct RefusedWrite {
    QList<WriteOperation> writes;
    QString code;
    QString message;
};

class CachedDocumentStore final : public DocumentStore {
public:
    static QString databaseFileName() { return QStringLiteral("cache.sqlite"); }
    // productLocalDir()/"firestore-cache": a folder of its own, apart from the embedded
    // store's (DocumentStore::defaultFolder()), so that clearing or bounding the cache can
    // never reach the person's own copy.
    static QString defaultCacheFolder();

    // Opens (creating when missing) the cache in options.folder and starts sending the
    // writes it kept. A cache file that cannot be opened is moved aside
    // ("cache.sqlite.unreadable") and a new one made.
    CachedDocumentStore(std::unique_ptr<FirestoreDocumentStore> engine, CachedStoreOptions options = {});
    ~CachedDocumentStore() override;
    CachedDocumentStore(const CachedDocumentStore &) = delete;
    CachedDocumentStore &operator=(const CachedDocumentStore &) = delete;

    FirestoreDocumentStore &engine();
    const QString &folder() const;
    QString databasePath() const;

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> query(Query query) override;
    QCoro::Task<qint64> count(Query query) override;
    QCoro::Task<void> commitWrites(QList<WriteOperation> writes) override;
    QCoro::Task<void> runTransaction(TransactionFunction fn, TransactionOptions options = {}) override;
    ListenerRegistration listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;
    ListenerRegistration listen(const Query &query, QuerySnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;

    // The bound of the documents table, kept in the cache file; a smaller bound than
    // what is held lets the least recently used documents go at once.
    void setCacheSizeBytes(qint64 bytes) override;
    qint64 cacheSizeBytes() const override;
    bool persistenceEnabled() const override { return true; }

    // Stops the engine, the listeners and the sending (the kept writes stay in the file).
    QCoro::Task<void> terminate() override;
    bool isTerminated() const override;
    // terminate(), clearPersistence() (keepUnsent: setKeepUnsentOnClear), then the cache
    // opened again on the same folder, empty, with a new engine from
    // CachedStoreOptions::newEngine: the same store object serves the next sign-in.
    // Without newEngine the store stays terminated. When the writes not yet sent cannot
    // be kept apart the cache file stays with them, the store stays closed, and the error
    // is thrown.
    QCoro::Task<void> clearCacheOfAccount(bool keepUnsent) override;
    // Deletes the cache file; only after terminate(). Writes still waiting to be sent are
    // first kept in unsentWritesPath() (unsaved_writes.h, sealed under the cache's key),
    // outside the folder.
    QCoro::Task<void> clearPersistence() override;
    // "<folder>.unsent": what clearPersistence() found not yet sent.
    QString unsentWritesPath() const;
    // false: clearPersistence() drops the writes not yet sent (the account they were for
    // is being deleted). true unless set.
    void setKeepUnsentOnClear(bool keep);

    // The check at start, before a store opens the folder: when the folder's files come
    // to more than ceilingBytes, the documents the cache holds are dropped and the file
    // made small again (SQLite's collection of free pages does not shrink it while it
    // runs), keeping the writes not yet sent. A cache file that cannot be opened is moved
    // aside (".unreadable") instead.
    static constexpr qint64 kStartCeilingBytes = 629145600; // 600 MiB
    struct StartCheck {
        qint64 bytes = 0; // the folder's size, counted up to just past the ceiling
        bool cleared = false;
        QString error; // empty when the check (and any clearing) went through
    };
    static StartCheck checkAtStart(const QString &folder, qint64 ceilingBytes = kStartCeilingBytes);

    // Writes asked for and not yet taken or refused by the engine.
    int pendingWriteCount() const;
    // Whether the engine answered the last call or stream (true until one failed).
    bool engineReachable() const;
    // What the documents table holds, in bytes and in documents.
    qint64 cachedBytes() const;
    int cachedDocumentCount() const;
    // Whether the cache holds the engine's version of the document (or that it is missing).
    bool holds(const QString &path) const;

    void setOnPendingWritesChanged(std::function<void(int pending)> callback);
    void setOnWriteRefused(std::function<void(const RefusedWrite &)> callback);

    struct Impl;

private:
    void open(std::unique_ptr<FirestoreDocumentStore> engine);
    std::shared_ptr<Impl> d;
};

} // namespace qm::platform
