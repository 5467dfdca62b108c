#pragma once
// The embedded document store: one SQLite file (driver "QSQLITE", WAL mode) in the
// store's folder, one open connection per store, prepared statements.
//
// Storage: a table documents(path, parent, collection_id, data, version,
// create_time, update_time) indexed on parent and collection_id; data is the
// binary form of document_values.h, so every value type survives a round trip.
// A table meta holds the change sequence and the cache size setting.
//
// Change sequence: every committed write raises meta "change_seq" by one inside
// its SQLite transaction and stamps the rows it writes with the new value as their
// version. Transactions compare the versions of what they read at commit.
//
// Several stores on one file (two "devices" in tests, or two processes): every
// read goes to the file, so a write by one is seen by the other's next get or
// query at once. Listeners of a store are told about changes made by another
// store in two ways: each operation of the store first reads the change sequence
// and, when someone else moved it, refreshes the listeners on the next turn of the
// loop; and every store of this process that commits a write tells the other stores
// with listeners on the same folder, which read the change sequence on the next turn
// of the loop. Nothing polls: the program is the file's only writer (one copy runs at
// a time), so a store with listeners and nothing written costs no timer at all.
// Listeners fire synchronously after the store's own commits.
//
// A busy file (another connection holding its write lock) never blocks the UI thread:
// a write tries to take the lock without waiting and, while the file is busy, tries
// again after a short delay on qm::Clock, for up to kBusyTimeoutMs in all, then fails
// with "unavailable" as SQLite's own busy wait did. Writes land in the order they were
// asked for (a later write waits for the turn of the earlier ones), and a get or query
// asked for while writes wait for the lock reads after they land. Any other statement
// waits at most kStatementBusyMs (a frame) inside SQLite.
//
// Sealed at rest: a store given a key source keeps every document's data sealed with
// AES-256-GCM under that key (the document's path authenticated with it), so nothing
// of a document is readable in the file. Rows written before, in the plain binary
// form, still read and are sealed when the key is first had (or, when the file is
// busy then, when next written). The key is asked for once,
// before the first read or write; a store without a key source writes the plain form.
// Rows are opened as they are read, so queries filter on the plain form in memory.
//
// Heavy writes (256 KiB of data or more in all, or 100 documents or more) run on the
// store's writer: one thread with its own connection to the file. The UI thread only
// waits for the answer; light writes run at once on the store's own connection, as
// before. Either way writes land one at a time in the order they were asked for,
// listeners are told on the UI thread once the write is committed, and a get or query
// asked for after a write reads what it wrote. Big writes (documents set whole carrying
// 256 KiB or more) are encoded and sealed on a worker in their turn, before the write
// lock is taken. A get of a document whose stored form
// holds kWorkerReadBytes or more reads, opens and decodes it on the writer too.
//
// A write that fails because the file is damaged ("data-loss") is kept in
// unsavedWritesPath() beside the file (sealed as the rows are), so that what the person
// wrote then is not lost with the program's memory; the damaged-data screen names it.

#include "platform/documents/document_store.h"
#include "platform/documents/stored_form.h"

#include "foundation/async.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlError>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qm {
class Timer;
}

namespace qm::platform {

namespace docstore {
struct StoredDocument;
class QueryPlan;
} // namespace docstore

class SqliteDocumentStore final : public QObject, public DocumentStore {
public:
    // How long a write waits in all for a busy file, on qm::Clock.
    static constexpr int kBusyTimeoutMs = 5000;
    // The longest one statement waits inside SQLite for a busy file.
    static constexpr int kStatementBusyMs = 16;
    // The database file inside the folder.
    static QString databaseFileName() { return QStringLiteral("documents.sqlite"); }
    // A stored document at least this big is read off the UI thread by get().
    static constexpr qsizetype kWorkerReadBytes = 256 * 1024;
    // "<database>.unsaved": writes that failed on a damaged file (see unsaved_writes.h).
    static QString unsavedWritesPath(const QString &databasePath);
    // Tests: called on the writer's thread inside every write of a document, before its
    // COMMIT (an empty function removes it).
    static void setBeforeCommitForTests(std::function<void()> hook);

    // Opens (creating when missing) the store in folder; an empty folder means
    // defaultFolder(). When the file cannot be opened every operation fails with
    // "unavailable"; a file SQLite finds damaged is also put in the data report.
    // Gives the 32-byte key that seals the documents at rest.
    using SealingKeySource = std::function<QCoro::Task<QByteArray>()>;
    // The first bytes of a sealed row (a plain row starts with its format byte, 1).
    static QByteArray sealedRowMagic() { return QByteArrayLiteral("\xA7QMDOC1"); }

    explicit SqliteDocumentStore(const QString &folder = QString(), QObject *parent = nullptr,
                                 SealingKeySource sealingKey = {});

    // What checkFile found in a folder's database file.
    struct FileCheck {
        QString path;
        bool exists = false;
        QString damage; // empty when the file is sound (or absent)
        bool hasSealedRows = false;
        bool fullCheck = false;     // every page was read (SQLite's quick check)
        bool markedDamaged = false; // damage was found in it before (damageMarkPath)
        // The check could not read the file (an I/O error, a file changed under it):
        // damage names that, but it is no finding about the file's bytes.
        bool readFailed = false;
    };
    enum class CheckDepth {
        // What is quick whatever the file's size: that it is not empty, begins as a
        // database, is not cut short and its schema reads; the full check as well when
        // the file is at most fullCheckUpTo bytes or damage was found in it before.
        start,
        // All of that and SQLite's quick check, which reads every page.
        full,
    };
    // Looks at the database file of folder (empty: defaultFolder()) without changing
    // it, and whether it holds sealed rows. Safe on any thread: start-up runs the start
    // depth on a worker before the store is opened, and the full depth on a worker once
    // the window is up. A full check that finds the file sound removes its damage mark.
    static FileCheck checkFile(const QString &folder, CheckDepth depth = CheckDepth::full,
                               qint64 fullCheckUpTo = kFullCheckAtStartBytes);
    // SQLite's quick check reads a file of this size in well under a tenth of a second;
    // a bigger file is read whole after start.
    static constexpr qint64 kFullCheckAtStartBytes = 32LL * 1024 * 1024;
    // "<database>.damage-found": damage found in the file while it was open or by the
    // check after start; the next start reads every page before the store opens.
    static QString damageMarkPath(const QString &databasePath);
    static void markDamaged(const QString &databasePath, const QString &damage);
    // Puts damage to the database file at path in the data report, as essential damage
    // whose start-over moves the file (and its -wal and -shm files) aside.
    static void reportDamage(const QString &path, const QString &damage);
    // Damage found after start (by a statement of an open store, or by the full check
    // on a worker): told once in the window, not as a start-up stop, the file left as
    // it is and marked (damageMarkPath) so that the next start stops at the screen.
    // unsavedAt names the file that keeps the writes that failed on it, once there is one.
    static void reportDamageWhileOpen(const QString &path, const QString &damage, const QString &unsavedAt = {});
    ~SqliteDocumentStore() override;

    const QString &folder() const { return m_folder; }
    QString databasePath() const;

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override;
    QCoro::Task<QuerySnapshot> query(Query query) override;
    QCoro::Task<qint64> count(Query query) override;
    // The ids of every collection that holds a document, at any depth, sorted: with
    // collection groups they reach every document of the file (an account's clean-up
    // walks them).
    QCoro::Task<QStringList> collectionIds();
    QCoro::Task<void> commitWrites(QList<WriteOperation> writes) override;
    QCoro::Task<void> runTransaction(TransactionFunction fn, TransactionOptions options = {}) override;

    // On a store that could not be opened a listener starts no watch: its error
    // callback is told "unavailable" on a later turn of the loop, never inside the
    // call, as any other failure of a listener is told. After terminate() the call
    // throws "failed-precondition".
    ListenerRegistration listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;
    ListenerRegistration listen(const Query &query, QuerySnapshotCallback onNext,
                                SnapshotErrorCallback onError = {}) override;
    // Every document of the result comes as its stored form, checked whole but not
    // decoded (stored_form.h).
    ListenerRegistration listenStoredForms(const Query &query, StoredFormsCallback onNext,
                                           SnapshotErrorCallback onError = {});
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }
    // How many documents' stored forms this store has read from its file on this
    // connection so far (what tests and benchmarks weigh a read by).
    qint64 storedFormsRead() const { return m_storedFormsRead; }
    // How many documents the store keeps decoded (for tests).
    qsizetype decodedKept() const { return m_decoded.size(); }
    // A document's stored form of at least this many bytes is not kept decoded, and a
    // query listener keeps only its digest for the next change check.
    static constexpr qsizetype kDecodedKeepBytes = 32 * 1024;

    void setCacheSizeBytes(qint64 bytes) override;
    qint64 cacheSizeBytes() const override;
    bool persistenceEnabled() const override { return true; }

    QCoro::Task<void> terminate() override;
    bool isTerminated() const override { return m_terminated; }
    QCoro::Task<void> clearPersistence() override;

private:
    struct Statements;
    class Writer;
    struct WriteAttempt;
    struct Listener;
    struct TransactionRun;
    class EmbeddedTransaction;
    friend class EmbeddedTransaction;

    // ---- storage ----
    void open();
    void close();
    void ensureUsable() const;
    // Waits for the sealing key (asking the key source on first use); at once when
    // the store has none or has it. Throws "unavailable" when it cannot be had.
    QCoro::Task<void> sealingKeyReady();
    bool sealingKeyMissing() const { return m_keySource && m_sealKey.isEmpty(); }
    // The stored bytes of a row as the plain binary form, and the other way round.
    QByteArray unsealRow(const QString &path, const QByteArray &stored) const;
    QByteArray sealRow(const QString &path, const QByteArray &plain) const;
    // Seals, once the key is had, the rows still in the plain form (best effort: a busy
    // file leaves them for their next write).
    void sealPlainRows();
    // decode false leaves the data for decodeAll (decoded false).
    std::optional<docstore::StoredDocument> readDocument(const QString &path, bool decode = true);
    // Decodes the documents not decoded yet, together, keeping what they decode to.
    void decodeAll(QList<docstore::StoredDocument> &documents);
    // The file turned out damaged (a "data-loss" error): put in the data report once,
    // the file left as it is, and marked for the full check at the next start.
    void noteDamage(const DocumentStoreError &error);
    bool m_damageTold = false;
    // Every document of the query's collection or group; withData false reads only
    // their paths and versions. hadData tells whether the rows carry their stored form
    // (rows kept with it serve a reader of names too).
    QList<docstore::StoredDocument> readCandidates(const Query &query, bool withData, bool *hadData = nullptr);
    // asForms leaves the documents of the result undecoded, their stored forms checked.
    QList<docstore::StoredDocument> runQuery(const docstore::QueryPlan &plan, bool asForms = false);
    qint64 readChangeSequence();
    // Applies writes in one SQLite transaction, in their turn among the writes of this
    // store and once the file's write lock is taken. readVersions (path -> version
    // seen, 0 for missing) are checked first; a mismatch returns false and writes
    // nothing.
    QCoro::Task<bool> applyWrites(QList<WriteOperation> writes, QHash<QString, qint64> readVersions);
    struct Applied;
    // Takes the file's write lock (BEGIN IMMEDIATE) on the writer and runs work there
    // with it held; work ends with COMMIT or throws (the write is rolled back). While
    // the file is busy, tries again on qm::Clock for up to kBusyTimeoutMs.
    template <class R>
    QCoro::Task<R> writeOnWriter(Writer *writer, std::function<R(Writer &)> work);
    // BEGIN IMMEDIATE on the UI thread's connection without waiting inside SQLite:
    // nullopt when taken, the error when the file is busy; throws on any other error.
    std::optional<QSqlError> tryBeginWrite();

    // ---- the turn of writes ----
    QCoro::Task<void> waitForWriteTurn();
    void passWriteTurn();
    // Waits until no write of this store is waiting (at once when none is).
    QCoro::Task<void> writesLanded();
    // What a read waits for: the sealing key, when rows may be sealed with it, and the
    // writes given before it; then the changes another opening of the file made are taken in.
    QCoro::Task<void> readyToRead();
    void failWaitingWrites(const DocumentStoreError &error);
    QCoro::Task<void> saveCacheSize(qint64 bytes);

    // ---- listeners ----
    void checkForeignChanges();
    void scheduleRefresh();
    void refreshListeners(const QSet<QString> *changedPaths);
    void deliverFirst(quint64 id);
    void evaluate(std::shared_ptr<Listener> listener, bool first);
    // Whether a query listener's documents, chosen by name, are the ones of its last
    // result with the same versions (read from the names and versions alone).
    bool sameNamesAndVersions(const Listener &listener);
    ListenerRegistration addListener(std::shared_ptr<Listener> listener);
    // The registration of a listener the store cannot serve: error reaches onError on
    // the next turn of the loop unless the registration is removed first.
    ListenerRegistration refuseListener(const DocumentStoreError &error, SnapshotErrorCallback onError);
    // The "unavailable" error of a store whose file could not be opened; none when it
    // is open or terminated.
    std::optional<DocumentStoreError> openFailure() const;
    void removeListener(quint64 id);
    // Keeps the store among the folder's watchers while it has listeners.
    void updateWatching();
    // Tells the folder's other watchers that this store committed a write.
    void tellWatchers();

    QCoro::Task<void> runAttempts(std::shared_ptr<TransactionRun> run);

    QString m_folder;
    SealingKeySource m_keySource;
    QByteArray m_sealKey;
    bool m_sealKeyLoading = false;
    Completer<void> m_sealKeyLoaded;
    QString m_connectionName;
    std::unique_ptr<Statements> m_sql;
    // Runs the heavy writes (and the reads of big documents) with its own connection.
    std::unique_ptr<Writer> m_writer;
    // Runs the light writes at once, with m_sql.
    std::unique_ptr<Writer> m_here;
    // Keeps writes that failed on a damaged file beside it (see unsavedWritesPath).
    QCoro::Task<void> keepUnsaved(QList<WriteOperation> writes, DocumentStoreError error);
    bool m_unsavedTold = false;
    QString m_damageFound; // SQLite's words about the damage, once found
    QString m_openError;
    bool m_terminated = false;
    qint64 m_cacheSizeBytes = kDefaultCacheSizeBytes;
    qint64 m_seenSequence = 0;
    qint64 m_storedFormsRead = 0;
    // The decoded data of documents read before, by path, with the version it is of:
    // a document read again unchanged is not decoded again. Emptied when it holds
    // more than kDecodedLimit documents. A document whose stored form is
    // kDecodedKeepBytes or more is not kept: such documents (a library's day of a
    // hundred songs) are read to be turned into their reader's own records, and
    // keeping them decoded held a second, larger copy of everything they hold.
    static constexpr int kDecodedLimit = 20000;
    QHash<QString, std::pair<qint64, QVariantMap>> m_decoded;
    QVariantMap decodedData(const QString &path, qint64 version, const QByteArray &blob);
    void keepDecoded(const QString &path, qint64 version, const QVariantMap &data, qsizetype storedBytes);
    // The documents of collections (and collection groups) as last read, with the
    // change sequence of the file they were read at: a query over a collection that
    // nothing has written to since takes them from here, not from the file. Every
    // write of this store carries the untouched ones over to its own sequence; any
    // other change of the file makes them stale. At most kKeptRowLimit documents are
    // kept in all.
    struct KeptCollection {
        qint64 sequence = 0;
        QList<docstore::StoredDocument> rows;
        bool withData = true; // false: paths and versions only
    };
    static constexpr qsizetype kKeptRowLimit = 20000;
    QHash<QString, KeptCollection> m_collections;
    qsizetype m_keptRows = 0;
    void keepCollection(const QString &key, qint64 sequence, const QList<docstore::StoredDocument> &rows,
                        bool withData);
    void keepCollectionsAfterWrite(qint64 before, qint64 after, const QStringList &touched);

    std::map<quint64, std::shared_ptr<Listener>> m_listeners;
    quint64 m_nextListenerId = 1;
    QString m_watchKey; // the folder among the watchers, "" while not watching
    bool m_refreshScheduled = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_refreshAll = false;
    QSet<QString> m_pendingPaths;

    // A write holds the turn from its start to its COMMIT; later writes queue.
    bool m_writing = false;
    std::deque<Completer<void>> m_writeQueue;
    Completer<void> m_writesLanded;

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::platform
