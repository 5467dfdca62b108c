#include "platform/documents/sqlite_document_store.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/handoff.h"
#include "foundation/parallel.h"
#include "platform/documents/document_values.h"
#include "platform/documents/query_engine.h"
#include "platform/documents/sql_writer_thread.h"
#include "platform/documents/unsaved_writes.h"
#include "platform/file_write.h"
#include "platform/kv/sealed_value.h"
#include "platform/paths.h"
#include "platform/report/data_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace qm::platform {

using docstore::QueryPlan;
using docstore::StoredDocument;

namespace {

const QString kLogTag = QStringLiteral("documents");
const QString kSequenceKey = QStringLiteral("change_seq");
const QString kCacheSizeKey = QStringLiteral("cache_size_bytes");
const QString kSchemaKey = QStringLiteral("schema_version");
constexpr qint64 kSchemaVersion = 1;

// Stores open in this process, by folder; clearPersistence() refuses while another
// store still has the folder open.
// Kept for the life of the process: a store held by a static object is destroyed at
// exit, possibly after any function-local static of this file.
QHash<QString, int> &openFolders() {
    static auto *folders = new QHash<QString, int>();
    return *folders;
}

QString folderKey(const QString &folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// The stores of this process that have listeners, by folder: a commit of one tells
// the others. Kept for the life of the process, as openFolders().
QMultiHash<QString, QPointer<QObject>> &folderWatchers() {
    static auto *watchers = new QMultiHash<QString, QPointer<QObject>>();
    return *watchers;
}

// SQLITE_CORRUPT or SQLITE_NOTADB, with or without an extended code: the file itself
// is damaged.
bool isDamage(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 11 || (code & 0xff) == 26);
}

// A failure SQLite gave a code to that is not damage: an I/O error, a busy or locked
// file, a file it could not open.
bool isReadFailure(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && code != 0 && !isDamage(error);
}

bool isDataLoss(const DocumentStoreError &error) { return error.code() == QLatin1String(DocumentErrorCode::DataLoss); }

// SQLITE_FULL: a write found no room on the disk (nothing of it landed).
bool isDiskFull(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xff) == 13;
}

[[noreturn]] void sqlFailed(const QString &what, const QSqlError &error) {
    if (isDiskFull(error))
        throw DocumentStoreError::diskFull(QStringLiteral("%1 failed: %2").arg(what, error.text()));
    if (isDamage(error))
        // SQLite's own words ("database disk image is malformed"), last: the damage
        // notice quotes them.
        throw DocumentStoreError::dataLoss(QStringLiteral("%1 failed: %2").arg(what, error.databaseText()));
    throw DocumentStoreError::unavailable(QStringLiteral("%1 failed: %2").arg(what, error.text()));
}

void execOrThrow(QSqlQuery &query, const QString &what) {
    if (!query.exec())
        sqlFailed(what, query.lastError());
}

// Completes on the next turn of the loop. Posted to the application object rather
// than the store, so that a store destroyed meanwhile still lets its waiters go on
// (they find the store gone).
void completeLater(Completer<void> completer) {
    QObject *app = QCoreApplication::instance();
    if (!app) {
        completer.complete();
        return;
    }
    QMetaObject::invokeMethod(
        app, [completer]() mutable { completer.complete(); }, Qt::QueuedConnection);
}

// SQLITE_BUSY, with or without an extended code.
bool isBusy(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xff) == 5;
}

// BEGIN IMMEDIATE without waiting inside SQLite for this one statement (a busy file is
// tried again on the clock), the usual bound back whatever BEGIN gave: nullopt when
// taken, the error when the file is busy; throws on any other error.
std::optional<QSqlError> beginImmediate(QSqlQuery &control) {
    if (!control.exec(QStringLiteral("PRAGMA busy_timeout = 0")))
        sqlFailed(QStringLiteral("Starting a write"), control.lastError());
    const bool begun = control.exec(QStringLiteral("BEGIN IMMEDIATE"));
    const QSqlError error = control.lastError();
    if (!control.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(SqliteDocumentStore::kStatementBusyMs))) {
        const QSqlError restoring = control.lastError();
        if (begun)
            control.exec(QStringLiteral("ROLLBACK"));
        sqlFailed(QStringLiteral("Starting a write"), restoring);
    }
    if (begun)
        return std::nullopt;
    if (!isBusy(error))
        sqlFailed(QStringLiteral("Starting a write"), error);
    return error;
}

// The delays between tries at a busy write lock: short at first, as SQLite's own busy
// handler waits, then every 100 ms.
qint64 busyRetryDelayMs(int attempt) {
    static constexpr qint64 kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50};
    constexpr int count = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);
    return attempt < count ? kSteps[attempt] : 100;
}

QString parentOf(const QString &path) { return path.section(QLatin1Char('/'), 0, -2); }
QString collectionIdOf(const QString &path) { return path.section(QLatin1Char('/'), -2, -2); }

QDateTime serverNow() { return QDateTime::fromMSecsSinceEpoch(Clock::instance().now().toMSecsSinceEpoch(), Qt::UTC); }

void requireValid(const DocumentReference &document) {
    if (!document.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("An empty document reference was given"));
}

template <class Fn>
void callSafely(Fn &&fn) {
    try {
        fn();
    } catch (...) {
        qm::log::reportUncaught(std::current_exception());
    }
}

DocumentStoreError tooBig(const QString &path, qsizetype bytes) {
    // store_refusal.cpp (the backend's 413) knows this error by its code and words.
    return DocumentStoreError::invalidArgument(
        QStringLiteral("The document %1 cannot be written: it would hold %2 bytes, and a document holds at most %3 "
                       "bytes (1 MiB)")
            .arg(path)
            .arg(bytes)
            .arg(DocumentStore::kMaxDocumentBytes));
}

// About how many bytes a value takes, without encoding it.
qsizetype roughSize(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    case QMetaType::QVariantMap: {
        qsizetype n = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += it.key().size() + roughSize(it.value());
        return n;
    }
    case QMetaType::QVariantList: {
        qsizetype n = 0;
        for (const QVariant &item : value.toList())
            n += roughSize(item);
        return n;
    }
    default:
        return 16;
    }
}

// Writes that carry this much are encoded and sealed on a worker.
constexpr qsizetype kWorkerWriteBytes = 256 * 1024;

bool isLargeWrite(const QList<WriteOperation> &writes) {
    qsizetype n = 0;
    for (const WriteOperation &w : writes) {
        if (w.kind == WriteOperation::Kind::Set && !w.options.merges())
            n += roughSize(w.data);
    }
    return n >= kWorkerWriteBytes;
}

// Writes that run on the writer's thread: those that carry this much in all, or touch
// this many documents.
constexpr int kWriterWriteCount = 100;

bool isHeavyWrite(const QList<WriteOperation> &writes) {
    if (writes.size() >= kWriterWriteCount)
        return true;
    qsizetype n = 0;
    for (const WriteOperation &w : writes)
        n += roughSize(w.data);
    return n >= kWorkerWriteBytes;
}

// The stored bytes of each document that the writes set whole (one plain set of the
// path, no merge): they do not depend on what is stored, so they are made before the
// file's write lock is taken. Throws as applying them would.
QHash<QString, QByteArray> prepareWholeSets(const QList<WriteOperation> &writes, const QByteArray &key, bool seals,
                                            const QDateTime &now, const QByteArray &magic) {
    QHash<QString, int> writesOf;
    for (const WriteOperation &w : writes)
        ++writesOf[w.document.path()];
    QHash<QString, QByteArray> out;
    for (const WriteOperation &w : writes) {
        const QString path = w.document.path();
        if (w.kind != WriteOperation::Kind::Set || w.options.merges() || writesOf.value(path) != 1)
            continue;
        const QByteArray encoded = docstore::encodeData(docstore::applySet(std::nullopt, w.data, w.options, now));
        if (encoded.size() > DocumentStore::kMaxDocumentBytes)
            throw tooBig(path, encoded.size());
        if (!seals) {
            out.insert(path, encoded);
            continue;
        }
        try {
            out.insert(path, sealing::seal(key, encoded, magic, path.toUtf8()));
        } catch (const std::exception &e) {
            throw DocumentStoreError::internal(
                QStringLiteral("Sealing %1 failed: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    return out;
}

// The stored bytes of a row as its plain binary form: a sealed row opens with key.
QByteArray unsealWith(const QByteArray &key, const QString &path, const QByteArray &stored) {
    if (!stored.startsWith(SqliteDocumentStore::sealedRowMagic()))
        return stored;
    if (key.isEmpty())
        throw DocumentStoreError::unavailable(
            QStringLiteral("%1 is sealed and the document store has no key for it").arg(path));
    const auto plain = sealing::open(key, stored, SqliteDocumentStore::sealedRowMagic(), path.toUtf8());
    if (!plain)
        throw DocumentStoreError::internal(QStringLiteral("The stored data of %1 does not open (changed or sealed "
                                                          "under another key); it is kept as it is")
                                               .arg(path));
    return *plain;
}

// The stored bytes of a row's plain binary form: sealed under key when the store seals.
QByteArray sealWith(const QByteArray &key, bool seals, const QString &path, const QByteArray &plain) {
    if (!seals)
        return plain;
    if (key.isEmpty())
        throw DocumentStoreError::unavailable(QStringLiteral("The document store has no key to seal %1").arg(path));
    try {
        return sealing::seal(key, plain, SqliteDocumentStore::sealedRowMagic(), path.toUtf8());
    } catch (const std::exception &e) {
        throw DocumentStoreError::internal(
            QStringLiteral("Sealing %1 failed: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

// What tests run on the writer's thread before each COMMIT of documents.
std::mutex g_beforeCommitLock;
std::function<void()> g_beforeCommit;

void runBeforeCommit() {
    std::function<void()> hook;
    {
        const std::lock_guard<std::mutex> lock(g_beforeCommitLock);
        hook = g_beforeCommit;
    }
    if (hook)
        hook();
}

} // namespace

// ---- prepared statements -----------------------------------------------------

struct SqliteDocumentStore::Statements {
    explicit Statements(const QSqlDatabase &db)
        : control(db), selectDocument(db), probeDocument(db), selectByParent(db), selectByGroup(db),
          selectNamesByParent(db), selectNamesByGroup(db), upsert(db), remove(db), readMeta(db), writeMeta(db) {}

    // The statements of a connection, prepared.
    static std::unique_ptr<Statements> prepared(const QSqlDatabase &db);

    QSqlQuery control; // BEGIN / COMMIT / ROLLBACK (no values)
    QSqlQuery selectDocument;
    // The data only when it is smaller than a bound, its version and its size: SQLite
    // gives a blob's length without reading it.
    QSqlQuery probeDocument;
    QSqlQuery selectByParent;
    QSqlQuery selectByGroup;
    // The paths and versions of a collection's documents, without their data.
    QSqlQuery selectNamesByParent;
    QSqlQuery selectNamesByGroup;
    QSqlQuery upsert;
    QSqlQuery remove;
    QSqlQuery readMeta;
    QSqlQuery writeMeta;
};

std::unique_ptr<SqliteDocumentStore::Statements> SqliteDocumentStore::Statements::prepared(const QSqlDatabase &db) {
    auto sql = std::make_unique<Statements>(db);
    const auto prepare = [](QSqlQuery &q, const QString &text) {
        if (!q.prepare(text))
            sqlFailed(QStringLiteral("Preparing a statement"), q.lastError());
    };
    prepare(sql->selectDocument, QStringLiteral("SELECT data, version FROM documents WHERE path = ?"));
    prepare(sql->selectByParent, QStringLiteral("SELECT path, data, version FROM documents WHERE parent = ?"));
    prepare(sql->selectByGroup, QStringLiteral("SELECT path, data, version FROM documents WHERE collection_id = ?"));
    prepare(sql->selectNamesByParent, QStringLiteral("SELECT path, version FROM documents WHERE parent = ?"));
    prepare(sql->selectNamesByGroup, QStringLiteral("SELECT path, version FROM documents WHERE collection_id = ?"));
    prepare(sql->upsert, QStringLiteral("INSERT INTO documents(path, parent, collection_id, data, version, "
                                        "create_time, update_time) VALUES (?, ?, ?, ?, ?, ?, ?) "
                                        "ON CONFLICT(path) DO UPDATE SET data = excluded.data, "
                                        "version = excluded.version, update_time = excluded.update_time"));
    prepare(sql->remove, QStringLiteral("DELETE FROM documents WHERE path = ?"));
    prepare(sql->readMeta, QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    prepare(sql->writeMeta, QStringLiteral("INSERT INTO meta(key, value) VALUES (?, ?) "
                                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    prepare(sql->probeDocument, QStringLiteral("SELECT CASE WHEN length(data) < ? THEN data END, version, "
                                               "length(data) FROM documents WHERE path = ?"));
    return sql;
}

struct SqliteDocumentStore::Applied {
    bool applied = false;
    QStringList touched;
    qint64 before = 0;
    qint64 sequence = 0;
};

// ---- the writer ------------------------------------------------------------------

// One thread with its own connection to the file. Jobs run there one at a time, in the
// order they were given; each one's result (or error) comes back on the thread that
// gave it, on a later turn of its loop. The connection is opened by the first job.
class SqliteDocumentStore::Writer {
public:
    explicit Writer(QString databasePath)
        : m_path(std::move(databasePath)),
          m_thread(std::make_unique<SqlWriterThread>(QStringLiteral("qm-documents-writer"))) {}
    // The same jobs run at once on the calling thread, with the statements of its own
    // connection (which stay the caller's).
    explicit Writer(Statements *statements) : m_borrowed(statements) {}

    // Jobs given before still run; then the connection is closed and the thread ends.
    ~Writer() {
        if (m_thread)
            m_thread->end([this]() { closeConnection(); });
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    template <class R>
    QCoro::Task<R> run(std::function<R(Writer &)> job) {
        if (!m_thread)
            co_return job(*this);
        std::function<R()> onThread = [this, job = std::move(job)]() { return job(*this); };
        auto running = m_thread->run<R>(std::move(onThread));
        co_return co_await std::move(running);
    }

    // ---- on the writer's thread ----

    Statements &sql() {
        if (m_borrowed)
            return *m_borrowed;
        if (!m_sql)
            open();
        return *m_sql;
    }

    // BEGIN IMMEDIATE on the writer's connection (beginImmediate).
    std::optional<QSqlError> tryBegin() { return beginImmediate(sql().control); }

    void commit(const QString &what) {
        if (!sql().control.exec(QStringLiteral("COMMIT")))
            sqlFailed(what, sql().control.lastError());
    }

    void rollback() {
        if (m_borrowed || m_sql)
            sql().control.exec(QStringLiteral("ROLLBACK"));
    }

    qint64 readSequence() {
        QSqlQuery &q = sql().readMeta;
        q.bindValue(0, kSequenceKey);
        execOrThrow(q, QStringLiteral("Reading the change sequence"));
        const qint64 value = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return value;
    }

    // The document at path, opened with key and decoded.
    std::optional<StoredDocument> read(const QString &path, const QByteArray &key) {
        QSqlQuery &q = sql().selectDocument;
        std::optional<StoredDocument> out;
        try {
            q.bindValue(0, path);
            execOrThrow(q, QStringLiteral("Reading %1").arg(path));
            if (q.next()) {
                StoredDocument d;
                d.path = path;
                d.blob = unsealWith(key, path, q.value(0).toByteArray());
                d.version = q.value(1).toLongLong();
                out = std::move(d);
            } else if (q.lastError().isValid()) {
                sqlFailed(QStringLiteral("Reading %1").arg(path), q.lastError());
            }
            q.finish();
        } catch (...) {
            q.finish();
            throw;
        }
        if (out) {
            out->data = docstore::decodeData(out->blob);
            out->decoded = true;
        }
        return out;
    }

    // Applies writes with the write lock held: ends with COMMIT, or with ROLLBACK when a
    // document of readVersions (path -> version seen, 0 for missing) changed meanwhile.
    // prepared holds the stored bytes of documents set whole, made before the lock was
    // taken; now is the write's server time.
    Applied apply(const QList<WriteOperation> &writes, const QHash<QString, qint64> &readVersions,
                  const QHash<QString, QByteArray> &prepared, const QDateTime &now, const QByteArray &key, bool seals) {
        Statements &s = sql();
        Applied result;
        QHash<QString, std::optional<QVariantMap>> working;
        result.before = readSequence();
        for (auto it = readVersions.constBegin(); it != readVersions.constEnd(); ++it) {
            const std::optional<StoredDocument> current = read(it.key(), key);
            if ((current ? current->version : 0) != it.value()) {
                rollback();
                return result;
            }
        }
        for (const WriteOperation &w : writes) {
            const QString path = w.document.path();
            if (prepared.contains(path)) {
                // Set whole, its stored bytes made already.
                working.insert(path, QVariantMap());
                result.touched.append(path);
                continue;
            }
            if (!working.contains(path)) {
                const std::optional<StoredDocument> current = read(path, key);
                working.insert(path, current ? std::optional<QVariantMap>(current->data) : std::nullopt);
                result.touched.append(path);
            }
            std::optional<QVariantMap> &data = working[path];
            switch (w.kind) {
            case WriteOperation::Kind::Set:
                data = docstore::applySet(data, w.data, w.options, now);
                break;
            case WriteOperation::Kind::Update:
                if (!data)
                    throw DocumentStoreError::notFound(QStringLiteral("No document to update: %1").arg(path));
                data = docstore::applyUpdate(*data, w.data, now);
                break;
            case WriteOperation::Kind::Delete:
                data.reset();
                break;
            }
        }

        result.sequence = result.before + 1;
        s.writeMeta.bindValue(0, kSequenceKey);
        s.writeMeta.bindValue(1, result.sequence);
        execOrThrow(s.writeMeta, QStringLiteral("Raising the change sequence"));
        const qint64 nowMs = now.toMSecsSinceEpoch();
        for (const QString &path : std::as_const(result.touched)) {
            const std::optional<QVariantMap> &data = working[path];
            if (data) {
                QSqlQuery &q = s.upsert;
                q.bindValue(0, path);
                q.bindValue(1, parentOf(path));
                q.bindValue(2, collectionIdOf(path));
                if (const auto made = prepared.constFind(path); made != prepared.constEnd()) {
                    q.bindValue(3, *made);
                } else {
                    const QByteArray encoded = docstore::encodeData(*data);
                    if (encoded.size() > kMaxDocumentBytes)
                        throw tooBig(path, encoded.size());
                    q.bindValue(3, sealWith(key, seals, path, encoded));
                }
                q.bindValue(4, result.sequence);
                q.bindValue(5, nowMs);
                q.bindValue(6, nowMs);
                execOrThrow(q, QStringLiteral("Writing %1").arg(path));
            } else {
                QSqlQuery &q = s.remove;
                q.bindValue(0, path);
                execOrThrow(q, QStringLiteral("Deleting %1").arg(path));
            }
        }
        runBeforeCommit();
        commit(QStringLiteral("Committing a write"));
        result.applied = true;
        return result;
    }

private:
    void open() {
        static std::atomic<quint64> counter{0};
        m_name = QStringLiteral("qm_documents_writer_%1").arg(++counter);
        try {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(m_path);
            if (!db.open())
                sqlFailed(QStringLiteral("Opening %1 for writing").arg(m_path), db.lastError());
            QSqlQuery setup(db);
            for (const QString &sql : {QStringLiteral("PRAGMA synchronous=NORMAL"),
                                       // What a write replaces or deletes is overwritten in the file.
                                       QStringLiteral("PRAGMA secure_delete=ON"),
                                       QStringLiteral("PRAGMA busy_timeout = %1").arg(kStatementBusyMs)}) {
                if (!setup.exec(sql))
                    sqlFailed(QStringLiteral("Preparing the database for writing"), setup.lastError());
            }
            setup.finish();
            m_sql = Statements::prepared(db);
        } catch (...) {
            closeConnection();
            throw;
        }
    }

    void closeConnection() {
        m_sql.reset();
        closeNamedConnection(m_name);
    }

    QString m_path;
    std::unique_ptr<SqlWriterThread> m_thread; // none: jobs run at once
    QString m_name;
    std::unique_ptr<Statements> m_sql;
    Statements *m_borrowed = nullptr;
};

void SqliteDocumentStore::setBeforeCommitForTests(std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(g_beforeCommitLock);
    g_beforeCommit = std::move(hook);
}

QString SqliteDocumentStore::unsavedWritesPath(const QString &databasePath) {
    return databasePath + QStringLiteral(".unsaved");
}

struct SqliteDocumentStore::Listener {
    quint64 id = 0;
    bool isQuery = false;
    DocumentReference document;
    Query query;
    std::shared_ptr<QueryPlan> plan;
    DocumentSnapshotCallback onDocument;
    QuerySnapshotCallback onQuery;
    StoredFormsCallback onForms;
    SnapshotErrorCallback onError;
    bool active = true;
    bool delivered = false;
    // The snapshots carry stored forms in place of decoded data (listenStoredForms).
    bool storedForms = false;
    bool lastExists = false;
    QByteArray lastBlob;
    // The last result without its stored forms (see evaluate).
    QList<StoredDocument> lastResult;
};

struct SqliteDocumentStore::TransactionRun {
    TransactionFunction fn;
    TransactionOptions options;
    Completer<void> done;
    bool finished = false;
    Clock *clock = nullptr;
    std::weak_ptr<void> clockAlive;
    Clock::TimerId timer = 0;

    void finish(std::exception_ptr error) {
        if (finished)
            return;
        finished = true;
        if (timer != 0 && clock && !clockAlive.expired())
            clock->cancel(timer);
        timer = 0;
        if (error)
            done.completeError(error);
        else
            done.complete();
    }
};

// ---- the transaction view -----------------------------------------------------

class SqliteDocumentStore::EmbeddedTransaction final : public Transaction {
public:
    EmbeddedTransaction(SqliteDocumentStore *store, std::shared_ptr<TransactionRun> run)
        : m_store(store), m_alive(store->m_alive), m_run(std::move(run)) {}

    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override {
        checkUsable();
        requireValid(document);
        // Reads come after the writes of the store that wait for a busy file.
        auto landing = m_store->writesLanded();
        co_await std::move(landing);
        checkUsable();
        if (!m_writes.isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Transactions require all reads to be executed before all writes"));
        const std::optional<StoredDocument> stored = m_store->readDocument(document.path());
        if (!m_reads.contains(document.path()))
            m_reads.insert(document.path(), stored ? stored->version : 0);
        co_return stored ? docstore::toSnapshot(*stored) : docstore::missingSnapshot(document);
    }

    Transaction &set(const DocumentReference &document, const QVariantMap &data, const SetOptions &options) override {
        return add({WriteOperation::Kind::Set, document, data, options});
    }
    Transaction &update(const DocumentReference &document, const QVariantMap &fields) override {
        return add({WriteOperation::Kind::Update, document, fields, {}});
    }
    Transaction &remove(const DocumentReference &document) override {
        return add({WriteOperation::Kind::Delete, document, {}, {}});
    }

    void close() { m_closed = true; }
    const QList<WriteOperation> &writes() const { return m_writes; }
    const QHash<QString, qint64> &reads() const { return m_reads; }

private:
    Transaction &add(WriteOperation write) {
        checkUsable();
        requireValid(write.document);
        m_writes.append(std::move(write));
        return *this;
    }

    void checkUsable() const {
        if (m_run->finished && !m_closed)
            throw DocumentStoreError::deadlineExceeded(QStringLiteral("The transaction ran out of time"));
        if (m_closed)
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The transaction is already over"));
        if (m_alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
        m_store->ensureUsable();
    }

    SqliteDocumentStore *m_store;
    std::weak_ptr<int> m_alive;
    std::shared_ptr<TransactionRun> m_run;
    QList<WriteOperation> m_writes;
    QHash<QString, qint64> m_reads;
    bool m_closed = false;
};

// ---- opening and closing ------------------------------------------------------

SqliteDocumentStore::SqliteDocumentStore(const QString &folder, QObject *parent, SealingKeySource sealingKey)
    : QObject(parent), m_folder(folder.isEmpty() ? defaultFolder() : folder), m_keySource(std::move(sealingKey)) {
    open();
}

SqliteDocumentStore::~SqliteDocumentStore() {
    failWaitingWrites(DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone")));
    m_listeners.clear();
    updateWatching();
    if (!m_terminated && m_sql)
        --openFolders()[folderKey(m_folder)];
    close();
}

QString SqliteDocumentStore::databasePath() const { return m_folder + QLatin1Char('/') + databaseFileName(); }

void SqliteDocumentStore::open() {
    static quint64 counter = 0;
    if (!makePrivateFolder(m_folder)) {
        m_openError = QStringLiteral("cannot create the folder %1").arg(m_folder);
        qm::log::print(qm::log::tagged(kLogTag, QStringLiteral("cannot open the document store: %1").arg(m_openError)));
        // Every read and write of this store fails from here on: the person is told, as
        // of a file that cannot be opened (never offered to start over; nothing of
        // theirs is touched).
        DamagedFile d = unreadableFile(DataReport::kDocuments, databasePath(),
                                       QStringLiteral("its folder %1 cannot be created").arg(m_folder));
        d.outcome = QStringLiteral("Nothing can be read from it or saved in it until that folder can be made (a "
                                   "file in its place or a missing permission stops it): quit Quillmere, mend it "
                                   "and start Quillmere again.");
        DataReport::instance().report(std::move(d));
        return;
    }
    // The database file is made owner-only before SQLite opens it; SQLite gives its
    // -wal and -shm files the mode of the database file. Files of an older install
    // are narrowed here too.
    narrowToOwner(m_folder);
    makePrivateFile(databasePath());
    for (const char *suffix : {"-wal", "-shm"}) {
        if (QFileInfo::exists(databasePath() + QLatin1String(suffix)))
            narrowToOwner(databasePath() + QLatin1String(suffix));
    }
    m_connectionName = QStringLiteral("qm_documents_%1").arg(++counter);
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open())
            sqlFailed(QStringLiteral("Opening %1").arg(databasePath()), db.lastError());

        QSqlQuery setup(db);
        const QStringList statements = {
            QStringLiteral("PRAGMA journal_mode=WAL"),
            QStringLiteral("PRAGMA synchronous=NORMAL"),
            // What a write replaces or deletes is overwritten in the file, not left in
            // its free pages.
            QStringLiteral("PRAGMA secure_delete=ON"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS documents ("
                           " path TEXT PRIMARY KEY NOT NULL,"
                           " parent TEXT NOT NULL,"
                           " collection_id TEXT NOT NULL,"
                           " data BLOB NOT NULL,"
                           " version INTEGER NOT NULL,"
                           " create_time INTEGER NOT NULL,"
                           " update_time INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_parent ON documents(parent)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS documents_by_collection_id ON documents(collection_id)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL)"),
        };
        for (const QString &sql : statements) {
            if (!setup.exec(sql))
                sqlFailed(QStringLiteral("Preparing the database"), setup.lastError());
        }
        setup.finish();
        // The settings rows are written only when missing (a new file): an INSERT takes
        // the write lock even when it adds nothing, and another store may hold it.
        QSet<QString> present;
        if (!setup.exec(QStringLiteral("SELECT key FROM meta")))
            sqlFailed(QStringLiteral("Preparing the database"), setup.lastError());
        while (setup.next())
            present.insert(setup.value(0).toString());
        setup.finish();
        for (const auto &[key, value] : {std::pair{kSequenceKey, qint64(0)}, std::pair{kSchemaKey, kSchemaVersion},
                                         std::pair{kCacheSizeKey, kDefaultCacheSizeBytes}}) {
            if (present.contains(key))
                continue;
            if (!setup.prepare(QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES (?, ?)")))
                sqlFailed(QStringLiteral("Preparing the database"), setup.lastError());
            setup.bindValue(0, key);
            setup.bindValue(1, value);
            execOrThrow(setup, QStringLiteral("Preparing the database"));
        }
        setup.finish();

        // From here on no statement waits longer than a frame inside SQLite; writes wait
        // for a busy file on the clock instead (writeOnWriter).
        if (!setup.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kStatementBusyMs)))
            sqlFailed(QStringLiteral("Preparing the database"), setup.lastError());
        setup.finish();

        auto sql = Statements::prepared(db);
        m_sql = std::move(sql);

        m_sql->readMeta.bindValue(0, kCacheSizeKey);
        execOrThrow(m_sql->readMeta, QStringLiteral("Reading the settings"));
        if (m_sql->readMeta.next())
            m_cacheSizeBytes = m_sql->readMeta.value(0).toLongLong();
        m_sql->readMeta.finish();
        m_seenSequence = readChangeSequence();
        m_writer = std::make_unique<Writer>(databasePath());
        m_here = std::make_unique<Writer>(m_sql.get());
        ++openFolders()[folderKey(m_folder)];
    } catch (const DocumentStoreError &e) {
        m_openError = e.message();
        qm::log::print(qm::log::tagged(kLogTag, QStringLiteral("cannot open the document store: %1").arg(e.message())));
        if (e.message().contains(QLatin1String("malformed")) || e.message().contains(QLatin1String("not a database")))
            reportDamage(databasePath(), QStringLiteral("is damaged (%1)").arg(e.message()));
        close();
    }
}

void SqliteDocumentStore::reportDamage(const QString &path, const QString &damage) {
    DamagedFile damaged;
    damaged.kind = QString::fromLatin1(DataReport::kDocuments);
    damaged.file = path;
    damaged.damage = damage;
    damaged.keptAt = path;
    damaged.essential = true;
    damaged.setAsideOnStartOver = {path};
    // What was written after the damage was found, and could not be saved in the file,
    // is kept beside it and moves aside with it.
    if (const QString unsaved = unsavedWritesPath(path); QFileInfo(unsaved).size() > 0) {
        damaged.unsavedAt = unsaved;
        damaged.setAsideOnStartOver.append(unsaved);
    }
    damaged.startOverLabel = QStringLiteral("Start over with an empty document store");
    DataReport::instance().report(std::move(damaged));
}

QString SqliteDocumentStore::damageMarkPath(const QString &databasePath) {
    return databasePath + QStringLiteral(".damage-found");
}

void SqliteDocumentStore::markDamaged(const QString &databasePath, const QString &damage) {
    // Only what SQLite said, never a document's bytes.
    const QString mark = damageMarkPath(databasePath);
    QFile file(mark);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(damage.left(1000).toUtf8() + '\n');
}

SqliteDocumentStore::FileCheck SqliteDocumentStore::checkFile(const QString &folder, CheckDepth depth,
                                                              qint64 fullCheckUpTo) {
    FileCheck check;
    check.path = QDir(folder.isEmpty() ? defaultFolder() : folder).filePath(databaseFileName());
    const QString mark = damageMarkPath(check.path);
    check.markedDamaged = QFileInfo::exists(mark);

    QFile file(check.path);
    if (!file.exists())
        return check;
    check.exists = true;
    // A folder in its place, no permission: no finding about the file's bytes.
    if (const FileOutcome opening = openForReading(check.path); !opening.ok() || !file.open(QIODevice::ReadOnly)) {
        check.readFailed = true;
        check.damage = QStringLiteral("cannot be opened: ") + (opening.ok() ? file.errorString() : opening.reason);
        return check;
    }
    const qint64 size = file.size();
    const QByteArray head = file.read(100);
    file.close();
    check.fullCheck = depth == CheckDepth::full || check.markedDamaged || size <= fullCheckUpTo;
    if (size == 0) {
        // A new store's file holds its first page from the first opening on.
        check.damage = QStringLiteral("is empty (0 bytes)");
        return check;
    }
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0"))) {
        check.damage = QStringLiteral("is not a database (its first bytes are not those of one)");
        return check;
    }
    const auto be = [&head](int at, int count) {
        quint64 v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | static_cast<unsigned char>(head[at + i]);
        return v;
    };
    const quint64 pageSize = be(16, 2) == 1 ? 65536 : be(16, 2);
    const quint64 pages = be(28, 4);
    // The page count in the header holds when it was written with the change counter.
    if (be(92, 4) == be(24, 4) && pageSize > 0 && quint64(size) < pages * pageSize) {
        check.damage = QStringLiteral("is cut short (%1 bytes of %2)").arg(size).arg(pages * pageSize);
        return check;
    }
    static std::atomic<quint64> counter{0};
    const QString connection = QStringLiteral("qm_documents_check_%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(check.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            // SQLite could not open it at all (no room for its lock, no permission): that
            // says nothing of its bytes either.
            check.readFailed = true;
            check.damage = QStringLiteral("cannot be opened (%1)").arg(db.lastError().text());
        } else {
            QSqlQuery q(db);
            // SQLite's own word for a damaged file is damage; any other failure (a read
            // the disk refused, a file changed under the check) says nothing of the
            // file's bytes.
            const auto failed = [&check](const QSqlError &error) {
                if (isReadFailure(error)) {
                    check.readFailed = true;
                    check.damage = QStringLiteral("cannot be read (%1)").arg(error.text());
                } else {
                    check.damage = QStringLiteral("is damaged (%1)").arg(error.text());
                }
            };
            if (check.fullCheck) {
                // Every page of the file is read: seconds for a store of hundreds of MB.
                if (!q.exec(QStringLiteral("PRAGMA quick_check(1)")) || !q.next())
                    failed(q.lastError());
                else if (q.value(0).toString() != QLatin1String("ok"))
                    check.damage = QStringLiteral("is damaged (%1)").arg(q.value(0).toString());
            } else if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema")) || !q.next()) {
                // The schema is on the first pages; reading it finds a file garbled there.
                failed(q.lastError());
            }
            q.finish();
            if (check.damage.isEmpty() &&
                q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM documents WHERE substr(data, 1, ?) = ?)"))) {
                q.bindValue(0, sealedRowMagic().size());
                q.bindValue(1, sealedRowMagic());
                if (q.exec() && q.next())
                    check.hasSealedRows = q.value(0).toBool();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // A full check that finds the file sound settles damage found before (or found in a
    // file set aside since).
    if (check.fullCheck && check.damage.isEmpty() && check.markedDamaged)
        QFile::remove(mark);
    return check;
}

void SqliteDocumentStore::close() {
    // The write under way, if any, ends first.
    m_writer.reset();
    m_here.reset();
    m_sql.reset();
    m_collections.clear();
    m_keptRows = 0;
    m_decoded.clear();
    closeNamedConnection(m_connectionName);
}

std::optional<DocumentStoreError> SqliteDocumentStore::openFailure() const {
    if (m_terminated || m_sql)
        return std::nullopt;
    return DocumentStoreError::unavailable(
        QStringLiteral("The document store could not be opened: %1").arg(m_openError));
}

void SqliteDocumentStore::ensureUsable() const {
    if (m_terminated)
        throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store has been terminated"));
    if (const std::optional<DocumentStoreError> failure = openFailure())
        throw *failure;
}

// ---- sealing at rest --------------------------------------------------------------

QCoro::Task<void> SqliteDocumentStore::sealingKeyReady() {
    if (!sealingKeyMissing())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    if (m_sealKeyLoading) {
        const Completer<void> loaded = m_sealKeyLoaded;
        co_await loaded;
        if (alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
        co_return;
    }
    m_sealKeyLoading = true;
    Completer<void> loaded;
    m_sealKeyLoaded = loaded;
    const SealingKeySource source = m_keySource;
    QString failure;
    QByteArray key;
    try {
        auto asking = source();
        key = co_await std::move(asking);
        if (key.size() != sealing::kKeyBytes)
            failure = QStringLiteral("the key has the wrong size");
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (alive.expired()) {
        const auto gone = DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
        loaded.completeError(gone);
        throw gone;
    }
    m_sealKeyLoading = false;
    if (failure.isEmpty()) {
        m_sealKey = key;
        sealPlainRows();
        loaded.complete();
        co_return;
    }
    qm::log::debug(kLogTag, QStringLiteral("the document store's key could not be had: %1").arg(failure));
    const auto error =
        DocumentStoreError::unavailable(QStringLiteral("The document store's key could not be read: ") + failure);
    loaded.completeError(error);
    throw error;
}

void SqliteDocumentStore::sealPlainRows() {
    if (!m_sql || m_terminated || m_writing)
        return;
    // Rows written before the file was sealed; their data and versions stay as they
    // are, only their stored form changes.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QList<std::pair<QString, QByteArray>> plain;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT path, data FROM documents WHERE substr(data, 1, ?) <> ?"));
        q.bindValue(0, sealedRowMagic().size());
        q.bindValue(1, sealedRowMagic());
        if (!q.exec())
            return;
        while (q.next())
            plain.append({q.value(0).toString(), q.value(1).toByteArray()});
    }
    if (plain.isEmpty())
        return;
    try {
        if (const auto busy = tryBeginWrite()) {
            qm::log::debug(kLogTag, QStringLiteral("rows of before stay plain until written: the file is busy"));
            return;
        }
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE documents SET data = ? WHERE path = ? AND data = ?"));
        for (const auto &[path, data] : std::as_const(plain)) {
            update.bindValue(0, sealRow(path, data));
            update.bindValue(1, path);
            update.bindValue(2, data);
            execOrThrow(update, QStringLiteral("Sealing %1").arg(path));
        }
        update.finish();
        if (!m_sql->control.exec(QStringLiteral("COMMIT")))
            sqlFailed(QStringLiteral("Sealing the rows of before"), m_sql->control.lastError());
        // The sealed pages go into the file now, over the plain ones.
        QSqlQuery checkpoint(db);
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        qm::log::debug(kLogTag, QStringLiteral("sealed %1 rows of before").arg(plain.size()));
    } catch (const DocumentStoreError &e) {
        m_sql->control.exec(QStringLiteral("ROLLBACK"));
        qm::log::debug(kLogTag, QStringLiteral("rows of before stay plain until written: %1").arg(e.message()));
    }
}

QByteArray SqliteDocumentStore::unsealRow(const QString &path, const QByteArray &stored) const {
    return unsealWith(m_sealKey, path, stored);
}

QByteArray SqliteDocumentStore::sealRow(const QString &path, const QByteArray &plain) const {
    return sealWith(m_sealKey, bool(m_keySource), path, plain);
}

// ---- reading ------------------------------------------------------------------

std::optional<StoredDocument> SqliteDocumentStore::readDocument(const QString &path, bool decode) {
    QSqlQuery &q = m_sql->selectDocument;
    std::optional<StoredDocument> out;
    try {
        q.bindValue(0, path);
        execOrThrow(q, QStringLiteral("Reading %1").arg(path));
        if (q.next()) {
            StoredDocument d;
            d.path = path;
            d.blob = unsealRow(path, q.value(0).toByteArray());
            d.version = q.value(1).toLongLong();
            ++m_storedFormsRead;
            out = std::move(d);
        } else if (q.lastError().isValid()) {
            // A row SQLite could not step to is no missing document.
            sqlFailed(QStringLiteral("Reading %1").arg(path), q.lastError());
        }
        q.finish();
    } catch (const DocumentStoreError &e) {
        q.finish();
        noteDamage(e);
        // A document read before the file went bad is still had as it was read.
        const auto kept = m_decoded.constFind(path);
        if (!isDataLoss(e) || kept == m_decoded.constEnd())
            throw;
        StoredDocument d;
        d.path = path;
        d.version = kept->first;
        d.data = kept->second;
        d.blob = docstore::encodeData(d.data);
        return d;
    }
    if (out && decode)
        out->data = decodedData(out->path, out->version, out->blob);
    else if (out)
        out->decoded = false;
    return out;
}

void SqliteDocumentStore::noteDamage(const DocumentStoreError &error) {
    if (!isDataLoss(error) || m_damageTold)
        return;
    m_damageTold = true;
    m_damageFound = error.message().section(QStringLiteral(": "), -1);
    reportDamageWhileOpen(databasePath(), m_damageFound);
}

void SqliteDocumentStore::reportDamageWhileOpen(const QString &path, const QString &damage, const QString &unsavedAt) {
    qm::log::print(qm::log::tagged(
        kLogTag, QStringLiteral("%1 was found damaged while open: %2; it is kept as it is").arg(path, damage)));
    markDamaged(path, damage);
    DamagedFile damaged;
    damaged.kind = QString::fromLatin1(DataReport::kDocuments);
    damaged.file = path;
    damaged.damage = QStringLiteral("was found damaged while Quillmere was running (%1)").arg(damage);
    damaged.keptAt = path;
    damaged.outcome = QStringLiteral("What is open stays as it is, but changes made now may not be saved. Quit "
                                     "Quillmere and start it again to choose what to do with the file.");
    if (!unsavedAt.isEmpty()) {
        damaged.unsavedAt = unsavedAt;
        damaged.outcome = QStringLiteral("Changes that could not be saved in it are kept in %1. Quit Quillmere and "
                                         "start it again to choose what to do with the file.")
                              .arg(QDir::toNativeSeparators(unsavedAt));
    }
    DataReport::instance().report(std::move(damaged));
}

QVariantMap SqliteDocumentStore::decodedData(const QString &path, qint64 version, const QByteArray &blob) {
    // Every write gives the document the store's next change sequence as its version,
    // so an equal version is equal data.
    const auto known = m_decoded.constFind(path);
    if (known != m_decoded.constEnd() && known->first == version)
        return known->second;
    QVariantMap data = docstore::decodeData(blob);
    keepDecoded(path, version, data, blob.size());
    return data;
}

void SqliteDocumentStore::keepDecoded(const QString &path, qint64 version, const QVariantMap &data,
                                      qsizetype storedBytes) {
    if (storedBytes >= kDecodedKeepBytes) {
        // What is kept of an older version goes too: it is no longer what the file holds.
        m_decoded.remove(path);
        return;
    }
    if (m_decoded.size() >= kDecodedLimit)
        m_decoded.clear();
    m_decoded.insert(path, {version, data});
}

namespace {

QString collectionKey(bool group, const QString &name) {
    return (group ? QStringLiteral("group:") : QStringLiteral("parent:")) + name;
}

} // namespace

QList<StoredDocument> SqliteDocumentStore::readCandidates(const Query &query, bool withData, bool *hadData) {
    const bool group = query.isCollectionGroup();
    const QString key = collectionKey(group, group ? query.collectionId() : query.collectionPath());
    QSqlQuery &q = withData ? (group ? m_sql->selectByGroup : m_sql->selectByParent)
                            : (group ? m_sql->selectNamesByGroup : m_sql->selectNamesByParent);
    // Rows kept with their stored form serve a reader of names too, not the other way.
    const auto usable = [&](const KeptCollection &kept) {
        if (hadData)
            *hadData = kept.withData;
        return kept.withData || !withData;
    };
    try {
        // The sequence is read before the rows: a write that lands in between leaves the
        // rows newer than the sequence they are kept under, never older.
        const qint64 sequence = readChangeSequence();
        const auto cached = m_collections.constFind(key);
        if (cached != m_collections.constEnd() && cached->sequence == sequence && usable(*cached))
            return cached->rows;

        q.bindValue(0, group ? query.collectionId() : query.collectionPath());
        execOrThrow(q, QStringLiteral("Reading the collection %1").arg(query.collectionId()));
        QList<StoredDocument> rows;
        while (q.next()) {
            StoredDocument d;
            d.path = q.value(0).toString();
            if (withData) {
                d.blob = unsealRow(d.path, q.value(1).toByteArray());
                d.version = q.value(2).toLongLong();
                ++m_storedFormsRead;
            } else {
                d.version = q.value(1).toLongLong();
            }
            d.decoded = false;
            rows.append(std::move(d));
        }
        // A row SQLite could not step past ends the loop as the last one would.
        if (q.lastError().isValid())
            sqlFailed(QStringLiteral("Reading the collection %1").arg(query.collectionId()), q.lastError());
        q.finish();
        keepCollection(key, sequence, rows, withData);
        if (hadData)
            *hadData = withData;
        return rows;
    } catch (const DocumentStoreError &e) {
        q.finish();
        noteDamage(e);
        // A collection read before the file went bad is still had as it was read.
        const auto kept = m_collections.constFind(key);
        if (!isDataLoss(e) || kept == m_collections.constEnd() || !usable(*kept))
            throw;
        return kept->rows;
    }
}

void SqliteDocumentStore::keepCollection(const QString &key, qint64 sequence, const QList<StoredDocument> &rows,
                                         bool withData) {
    if (const auto old = m_collections.constFind(key); old != m_collections.constEnd()) {
        m_keptRows -= old->rows.size();
        m_collections.erase(old);
    }
    if (rows.size() > kKeptRowLimit)
        return;
    if (m_keptRows + rows.size() > kKeptRowLimit) {
        m_collections.clear();
        m_keptRows = 0;
    }
    m_collections.insert(key, KeptCollection{sequence, rows, withData});
    m_keptRows += rows.size();
}

void SqliteDocumentStore::keepCollectionsAfterWrite(qint64 before, qint64 after, const QStringList &touched) {
    QSet<QString> written;
    for (const QString &path : touched) {
        written.insert(collectionKey(false, parentOf(path)));
        written.insert(collectionKey(true, collectionIdOf(path)));
    }
    // A collection read when the write began and not written by it is still as read.
    for (auto it = m_collections.begin(); it != m_collections.end();) {
        if (it->sequence == before && !written.contains(it.key())) {
            it->sequence = after;
            ++it;
        } else {
            m_keptRows -= it->rows.size();
            it = m_collections.erase(it);
        }
    }
}

namespace {

// Decodes the stored forms of documents at once, on a few threads when there is much
// to decode. The first failure is thrown once all are done.
void decodeTogether(const QList<StoredDocument *> &documents) {
    qsizetype bytes = 0;
    for (const StoredDocument *d : documents)
        bytes += d->blob.size();
    constexpr qsizetype kBytesForThreads = 512 * 1024;
    forEachIndexInParallel(documents.size(), parallelThreadsFor(documents.size(), bytes >= kBytesForThreads),
                           [&](qsizetype i) { documents[i]->data = docstore::decodeData(documents[i]->blob); });
}

// Checks the stored forms of documents handed out undecoded, on a few threads when there
// is much to read: a damaged one fails the read as decoding it would.
void checkForms(QList<StoredDocument> &documents) {
    qsizetype bytes = 0;
    for (StoredDocument &d : documents) {
        bytes += d.blob.size();
        d.decoded = false;
        d.data = QVariantMap();
    }
    // The listener's thread waits for the check: every core may take a share.
    constexpr qsizetype kBytesForThreads = 2 * 1024 * 1024;
    const int threads = waitedThreadsFor(documents.size(), bytes >= kBytesForThreads);
    forEachIndexInParallel(documents.size(), threads, [&](qsizetype i) { docstore::checkForm(documents[i].blob); });
}

} // namespace

QList<StoredDocument> SqliteDocumentStore::runQuery(const QueryPlan &plan, bool asForms) {
    if (!plan.readsFields()) {
        // Filtered, ordered and cut by the document name alone: the result is chosen from
        // the candidates' paths, and only the documents it returns are read and decoded.
        bool hadData = false;
        QList<StoredDocument> result = plan.run(readCandidates(plan.query(), false, &hadData));
        bool asChosen = true;
        for (StoredDocument &d : result) {
            if (hadData && asForms)
                continue;
            if (hadData) {
                d.data = decodedData(d.path, d.version, d.blob);
                d.decoded = true;
                continue;
            }
            std::optional<StoredDocument> stored = readDocument(d.path, false);
            // Another opening of the file wrote in between: the whole collection is read
            // again below, as one.
            if (!stored || stored->version != d.version) {
                asChosen = false;
                break;
            }
            d = std::move(*stored);
        }
        if (asChosen) {
            if (asForms)
                checkForms(result);
            else
                decodeAll(result);
            return result;
        }
    }
    // The candidates' fields are read from their stored form; only what the query
    // returns is decoded.
    QList<StoredDocument> result = plan.run(readCandidates(plan.query(), true));
    if (asForms)
        checkForms(result);
    else
        decodeAll(result);
    return result;
}

void SqliteDocumentStore::decodeAll(QList<StoredDocument> &documents) {
    // Documents read before at the same version are had from what was decoded then.
    QList<StoredDocument *> fresh;
    for (StoredDocument &d : documents) {
        if (d.decoded)
            continue;
        const auto known = m_decoded.constFind(d.path);
        if (known != m_decoded.constEnd() && known->first == d.version)
            d.data = known->second;
        else
            fresh.append(&d);
        d.decoded = true;
    }
    decodeTogether(fresh);
    for (const StoredDocument *d : std::as_const(fresh))
        keepDecoded(d->path, d->version, d->data, d->blob.size());
}

qint64 SqliteDocumentStore::readChangeSequence() {
    QSqlQuery &q = m_sql->readMeta;
    q.bindValue(0, kSequenceKey);
    try {
        execOrThrow(q, QStringLiteral("Reading the change sequence"));
    } catch (const DocumentStoreError &e) {
        noteDamage(e);
        throw;
    }
    const qint64 value = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return value;
}

QCoro::Task<DocumentSnapshot> SqliteDocumentStore::get(DocumentReference document) {
    ensureUsable();
    requireValid(document);
    auto readying = readyToRead();
    co_await std::move(readying);
    const QString path = document.path();
    // The row is read here only when it is small; a big one (unless it was decoded
    // before at this version) is read, opened and decoded on the writer.
    std::optional<qint64> bigVersion;
    QSqlQuery &probe = m_sql->probeDocument;
    try {
        probe.bindValue(0, kWorkerReadBytes);
        probe.bindValue(1, path);
        execOrThrow(probe, QStringLiteral("Reading %1").arg(path));
        const bool found = probe.next();
        if (!found && probe.lastError().isValid())
            sqlFailed(QStringLiteral("Reading %1").arg(path), probe.lastError());
        if (!found) {
            probe.finish();
            co_return docstore::missingSnapshot(document);
        }
        const qint64 version = probe.value(1).toLongLong();
        if (probe.value(2).toLongLong() >= kWorkerReadBytes) {
            bigVersion = version;
        } else {
            StoredDocument d;
            d.path = path;
            d.blob = unsealRow(path, probe.value(0).toByteArray());
            d.version = version;
            ++m_storedFormsRead;
            probe.finish();
            d.data = decodedData(path, d.version, d.blob);
            co_return docstore::toSnapshot(d);
        }
        probe.finish();
    } catch (const DocumentStoreError &) {
        probe.finish();
        // Read again the usual way, which tells damage and falls back on what was read.
        const std::optional<StoredDocument> stored = readDocument(path);
        co_return stored ? docstore::toSnapshot(*stored) : docstore::missingSnapshot(document);
    }
    if (const auto known = m_decoded.constFind(path); known != m_decoded.constEnd() && known->first == *bigVersion) {
        StoredDocument d;
        d.path = path;
        d.version = known->first;
        d.data = known->second;
        d.decoded = true;
        co_return docstore::toSnapshot(d);
    }
    const std::weak_ptr<int> alive = m_alive;
    std::function<std::optional<StoredDocument>(Writer &)> reading = [path, key = m_sealKey](Writer &writer) {
        return writer.read(path, key);
    };
    std::optional<StoredDocument> stored;
    try {
        auto read = m_writer->run<std::optional<StoredDocument>>(std::move(reading));
        stored = co_await std::move(read);
    } catch (const DocumentStoreError &e) {
        if (alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
        noteDamage(e);
        const auto kept = m_decoded.constFind(path);
        if (!isDataLoss(e) || kept == m_decoded.constEnd())
            throw;
        StoredDocument d;
        d.path = path;
        d.version = kept->first;
        d.data = kept->second;
        co_return docstore::toSnapshot(d);
    }
    if (alive.expired())
        throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    if (!stored)
        co_return docstore::missingSnapshot(document);
    keepDecoded(path, stored->version, stored->data, stored->blob.size());
    co_return docstore::toSnapshot(*stored);
}

QCoro::Task<QuerySnapshot> SqliteDocumentStore::query(Query query) {
    ensureUsable();
    const QueryPlan plan(query);
    auto readying = readyToRead();
    co_await std::move(readying);
    const QList<StoredDocument> result = runQuery(plan);
    QuerySnapshot snapshot;
    for (int i = 0; i < result.size(); ++i) {
        DocumentSnapshot s = docstore::toSnapshot(result[i]);
        snapshot.documents.append(s);
        snapshot.docChanges.append(DocumentChange{DocumentChange::Type::Added, s, -1, i});
    }
    co_return snapshot;
}

QCoro::Task<qint64> SqliteDocumentStore::count(Query query) {
    ensureUsable();
    const QueryPlan plan(query);
    auto readying = readyToRead();
    co_await std::move(readying);
    co_return plan.count(readCandidates(plan.query(), plan.readsFields()));
}

QCoro::Task<QStringList> SqliteDocumentStore::collectionIds() {
    ensureUsable();
    auto landing = writesLanded();
    co_await std::move(landing);
    checkForeignChanges();
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (!q.exec(QStringLiteral("SELECT DISTINCT collection_id FROM documents ORDER BY collection_id")))
        sqlFailed(QStringLiteral("Listing the collections"), q.lastError());
    QStringList ids;
    while (q.next())
        ids.append(q.value(0).toString());
    q.finish();
    co_return ids;
}

// ---- writing ------------------------------------------------------------------

QCoro::Task<void> SqliteDocumentStore::commitWrites(QList<WriteOperation> writes) {
    ensureUsable();
    for (const WriteOperation &w : writes)
        requireValid(w.document);
    checkForeignChanges();
    if (writes.isEmpty())
        co_return;
    auto applying = applyWrites(std::move(writes), {});
    co_await std::move(applying);
}

namespace {
// Hands the turn of writes on when the writer leaves, whichever way it leaves.
class WriteTurn {
public:
    WriteTurn(std::weak_ptr<int> alive, std::function<void()> pass)
        : m_alive(std::move(alive)), m_pass(std::move(pass)) {}
    ~WriteTurn() { release(); }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;
    void release() {
        if (m_pass && !m_alive.expired())
            m_pass();
        m_pass = nullptr;
    }

private:
    std::weak_ptr<int> m_alive;
    std::function<void()> m_pass;
};
} // namespace

template <class R>
QCoro::Task<R> SqliteDocumentStore::writeOnWriter(Writer *writer, std::function<R(Writer &)> work) {
    const std::weak_ptr<int> alive = m_alive;
    const auto gone = [] {
        return DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    };
    struct Tried {
        std::optional<QSqlError> busy;
        std::optional<R> value;
    };
    Clock &clock = Clock::instance();
    const qint64 start = clock.elapsedMs();
    for (int attempt = 0;; ++attempt) {
        ensureUsable();
        std::function<Tried(Writer &)> job = [work](Writer &writer) {
            Tried tried;
            tried.busy = writer.tryBegin();
            if (tried.busy)
                return tried;
            try {
                tried.value.emplace(work(writer));
            } catch (...) {
                writer.rollback();
                throw;
            }
            return tried;
        };
        std::optional<Tried> tried;
        try {
            auto running = writer->run<Tried>(std::move(job));
            tried.emplace(co_await std::move(running));
        } catch (const DocumentStoreError &e) {
            if (alive.expired())
                throw gone();
            noteDamage(e);
            throw;
        }
        if (alive.expired())
            throw gone();
        if (!tried->busy)
            co_return std::move(*tried->value);
        const qint64 waited = clock.elapsedMs() - start;
        if (waited >= kBusyTimeoutMs)
            sqlFailed(QStringLiteral("Starting a write"), *tried->busy);
        const qint64 step = std::min(busyRetryDelayMs(attempt), kBusyTimeoutMs - waited);
        co_await qm::delay(step);
        if (alive.expired())
            throw gone();
    }
}

QCoro::Task<bool> SqliteDocumentStore::applyWrites(QList<WriteOperation> writes, QHash<QString, qint64> readVersions) {
    ensureUsable();
    const std::weak_ptr<int> alive = m_alive;
    if (sealingKeyMissing()) {
        auto keying = sealingKeyReady();
        co_await std::move(keying);
        if (alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    }
    auto waiting = waitForWriteTurn();
    co_await std::move(waiting);
    if (alive.expired())
        throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    WriteTurn turn(alive, [this] { passWriteTurn(); });
    const QDateTime now = serverNow();
    // A big write is encoded and sealed on a worker, in its turn: the writer does not
    // hold the file's write lock meanwhile, and the writes still land in the order
    // they were asked for.
    QHash<QString, QByteArray> prepared;
    if (isLargeWrite(writes)) {
        auto preparing = [writes, key = m_sealKey, seals = bool(m_keySource), now] {
            return prepareWholeSets(writes, key, seals, now, sealedRowMagic());
        };
        prepared = co_await runOnWorker(std::move(preparing));
        if (alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
        ensureUsable();
    }
    std::function<Applied(Writer &)> work = [writes, readVersions, prepared, now, key = m_sealKey,
                                             seals = bool(m_keySource)](Writer &writer) {
        return writer.apply(writes, readVersions, prepared, now, key, seals);
    };
    std::optional<Applied> applied;
    std::exception_ptr failed;
    std::optional<DocumentStoreError> damage;
    try {
        // A heavy write runs on the writer's thread; a light one at once, on the store's
        // own connection (a write lock free at once means it lands in this turn).
        auto writing = writeOnWriter<Applied>(isHeavyWrite(writes) ? m_writer.get() : m_here.get(), std::move(work));
        applied.emplace(co_await std::move(writing));
    } catch (const DocumentStoreError &e) {
        failed = std::current_exception();
        if (!alive.expired() && isDataLoss(e))
            damage = e;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // What the person wrote is not lost with the program's memory when the file
        // turned out damaged: it is kept beside it (on a worker: it goes to the disk).
        if (damage) {
            auto keeping = keepUnsaved(writes, *damage);
            co_await std::move(keeping);
        }
        std::rethrow_exception(failed);
    }
    const Applied &result = *applied;
    // The file's write lock is given back; the next write of this store may go on
    // while the listeners hear of this one.
    turn.release();
    if (!result.applied)
        co_return false;

    keepCollectionsAfterWrite(result.before, result.sequence, result.touched);
    tellWatchers();
    const bool foreign = result.before != m_seenSequence;
    m_seenSequence = result.sequence;
    if (foreign) {
        refreshListeners(nullptr);
    } else {
        const QSet<QString> changed(result.touched.cbegin(), result.touched.cend());
        refreshListeners(&changed);
    }
    co_return true;
}

QCoro::Task<void> SqliteDocumentStore::keepUnsaved(QList<WriteOperation> writes, DocumentStoreError error) {
    const std::weak_ptr<int> alive = m_alive;
    const QString path = unsavedWritesPath(databasePath());
    QString failure;
    if (m_keySource && m_sealKey.isEmpty()) {
        failure = QStringLiteral("the store's key is not had");
    } else {
        auto keeping = [path, writes, when = serverNow(), key = m_keySource ? m_sealKey : QByteArray()] {
            QString why;
            if (!unsaved::keep(path, writes, when, key, &why))
                return why.isEmpty() ? QStringLiteral("it could not be written") : why;
            return QString();
        };
        failure = co_await runOnWorker(std::move(keeping));
        if (alive.expired())
            co_return;
    }
    if (!failure.isEmpty()) {
        qm::log::print(qm::log::tagged(
            kLogTag,
            QStringLiteral("a write that failed on the damaged file could not be kept in %1: %2").arg(path, failure)));
        co_return;
    }
    qm::log::print(qm::log::tagged(kLogTag, QStringLiteral("a write that failed on the damaged file (%1) is kept in %2")
                                                .arg(error.message().section(QStringLiteral(": "), -1), path)));
    // Told once in the window, in place of the notice of the damage.
    if (!m_unsavedTold) {
        m_unsavedTold = true;
        reportDamageWhileOpen(
            databasePath(), m_damageFound.isEmpty() ? error.message().section(QStringLiteral(": "), -1) : m_damageFound,
            path);
    }
}

std::optional<QSqlError> SqliteDocumentStore::tryBeginWrite() {
    try {
        return beginImmediate(m_sql->control);
    } catch (const DocumentStoreError &e) {
        noteDamage(e);
        throw;
    }
}

// ---- the turn of writes -------------------------------------------------------

QCoro::Task<void> SqliteDocumentStore::waitForWriteTurn() {
    if (!m_writing) {
        m_writing = true;
        m_writesLanded = Completer<void>();
        co_return;
    }
    Completer<void> turn;
    m_writeQueue.push_back(turn);
    co_await turn;
}

void SqliteDocumentStore::passWriteTurn() {
    if (m_writeQueue.empty()) {
        m_writing = false;
        // Reads that waited for the writes go on once this write's listeners are told.
        completeLater(m_writesLanded);
        return;
    }
    // The next write goes on after this one has told its listeners; it keeps the
    // turn meanwhile, so that a write asked for now queues behind it.
    Completer<void> next = m_writeQueue.front();
    m_writeQueue.pop_front();
    completeLater(next);
}

QCoro::Task<void> SqliteDocumentStore::readyToRead() {
    // Rows another opening of the file sealed are read only with the key.
    if (sealingKeyMissing()) {
        const std::weak_ptr<int> alive = m_alive;
        auto keying = sealingKeyReady();
        co_await std::move(keying);
        if (alive.expired())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    }
    auto landing = writesLanded();
    co_await std::move(landing);
    checkForeignChanges();
}

QCoro::Task<void> SqliteDocumentStore::writesLanded() {
    // Every read waits here first, so it is also where the sealing key is first had.
    if (sealingKeyMissing()) {
        auto keying = sealingKeyReady();
        co_await std::move(keying);
    }
    if (!m_writing)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const Completer<void> landed = m_writesLanded;
    co_await landed;
    if (alive.expired())
        throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"));
    ensureUsable();
}

void SqliteDocumentStore::failWaitingWrites(const DocumentStoreError &error) {
    std::deque<Completer<void>> waiting;
    waiting.swap(m_writeQueue);
    Completer<void> landed = m_writesLanded;
    m_writing = false;
    const std::exception_ptr failure = std::make_exception_ptr(error);
    QObject *app = QCoreApplication::instance();
    waiting.push_back(landed);
    for (Completer<void> &one : waiting) {
        if (app)
            QMetaObject::invokeMethod(
                app, [one, failure]() mutable { one.completeError(failure); }, Qt::QueuedConnection);
        else
            one.completeError(failure);
    }
}

// ---- transactions -------------------------------------------------------------

QCoro::Task<void> SqliteDocumentStore::runTransaction(TransactionFunction fn, TransactionOptions options) {
    ensureUsable();
    if (!fn)
        throw DocumentStoreError::invalidArgument(QStringLiteral("A transaction needs a function"));
    if (options.maxAttempts < 1)
        throw DocumentStoreError::invalidArgument(QStringLiteral("A transaction needs at least one attempt"));
    checkForeignChanges();

    auto run = std::make_shared<TransactionRun>();
    run->fn = std::move(fn);
    run->options = options;
    const Completer<void> done = run->done;
    if (options.timeoutMs > 0) {
        run->clock = &Clock::instance();
        run->clockAlive = run->clock->lifetime();
        std::weak_ptr<TransactionRun> weak = run;
        const qint64 timeoutMs = options.timeoutMs;
        run->timer = run->clock->schedule(timeoutMs, [weak, timeoutMs]() {
            if (auto r = weak.lock()) {
                r->timer = 0;
                r->finish(std::make_exception_ptr(DocumentStoreError::deadlineExceeded(
                    QStringLiteral("The transaction did not finish within %1 ms").arg(timeoutMs))));
            }
        });
    }
    qm::spawn(runAttempts(run));
    co_await done;
}

QCoro::Task<void> SqliteDocumentStore::runAttempts(std::shared_ptr<TransactionRun> run) {
    const std::weak_ptr<int> alive = m_alive;
    for (int attempt = 1; attempt <= run->options.maxAttempts; ++attempt) {
        if (run->finished)
            co_return;
        EmbeddedTransaction tx(this, run);
        try {
            co_await run->fn(tx);
        } catch (...) {
            tx.close();
            run->finish(std::current_exception());
            co_return;
        }
        tx.close();
        if (run->finished)
            co_return;
        if (alive.expired()) {
            run->finish(std::make_exception_ptr(
                DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"))));
            co_return;
        }
        try {
            auto applying = applyWrites(tx.writes(), tx.reads());
            const bool applied = co_await std::move(applying);
            if (applied) {
                run->finish(nullptr);
                co_return;
            }
        } catch (...) {
            run->finish(std::current_exception());
            co_return;
        }
        if (alive.expired()) {
            run->finish(std::make_exception_ptr(
                DocumentStoreError::failedPrecondition(QStringLiteral("The document store is gone"))));
            co_return;
        }
        qm::log::debug(kLogTag, QStringLiteral("transaction attempt %1 of %2 met a changed document")
                                    .arg(attempt)
                                    .arg(run->options.maxAttempts));
    }
    run->finish(std::make_exception_ptr(DocumentStoreError::aborted(
        QStringLiteral("The transaction was aborted after %1 attempts: documents it read kept changing")
            .arg(run->options.maxAttempts))));
}

// ---- listeners ----------------------------------------------------------------

ListenerRegistration SqliteDocumentStore::listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                                 SnapshotErrorCallback onError) {
    requireValid(document);
    if (const std::optional<DocumentStoreError> refused = openFailure())
        return refuseListener(*refused, std::move(onError));
    ensureUsable();
    auto listener = std::make_shared<Listener>();
    listener->id = m_nextListenerId++;
    listener->document = document;
    listener->onDocument = std::move(onNext);
    listener->onError = std::move(onError);
    return addListener(std::move(listener));
}

ListenerRegistration SqliteDocumentStore::listen(const Query &query, QuerySnapshotCallback onNext,
                                                 SnapshotErrorCallback onError) {
    if (const std::optional<DocumentStoreError> refused = openFailure())
        return refuseListener(*refused, std::move(onError));
    ensureUsable();
    auto listener = std::make_shared<Listener>();
    listener->id = m_nextListenerId++;
    listener->isQuery = true;
    listener->query = query;
    listener->onQuery = std::move(onNext);
    listener->onError = std::move(onError);
    return addListener(std::move(listener));
}

ListenerRegistration SqliteDocumentStore::listenStoredForms(const Query &query, StoredFormsCallback onNext,
                                                            SnapshotErrorCallback onError) {
    if (const std::optional<DocumentStoreError> refused = openFailure())
        return refuseListener(*refused, std::move(onError));
    ensureUsable();
    auto listener = std::make_shared<Listener>();
    listener->id = m_nextListenerId++;
    listener->isQuery = true;
    listener->storedForms = true;
    listener->query = query;
    listener->onForms = std::move(onNext);
    listener->onError = std::move(onError);
    return addListener(std::move(listener));
}

ListenerRegistration listenStoredForms(DocumentStore &store, const Query &query, StoredFormsCallback onNext,
                                       SnapshotErrorCallback onError) {
    if (auto *embedded = dynamic_cast<SqliteDocumentStore *>(&store))
        return embedded->listenStoredForms(query, std::move(onNext), std::move(onError));
    return store.listen(
        query,
        [onNext = std::move(onNext)](const QuerySnapshot &snapshot) {
            onNext(StoredFormsSnapshot{snapshot, {}});
        },
        std::move(onError));
}

ListenerRegistration SqliteDocumentStore::refuseListener(const DocumentStoreError &error,
                                                         SnapshotErrorCallback onError) {
    // Listeners are started from constructors, slots and QML bindings: a throw there
    // would end the program, so the failure takes the listener's own way out.
    auto removed = std::make_shared<bool>(false);
    Timer::singleShot(0, this, [removed, error, onError = std::move(onError)]() {
        if (*removed)
            return;
        if (onError)
            callSafely([&] { onError(error); });
        else
            qm::log::debug(kLogTag, QStringLiteral("snapshot listener not started: %1").arg(error.message()));
    });
    return ListenerRegistration([removed]() { *removed = true; });
}

ListenerRegistration SqliteDocumentStore::addListener(std::shared_ptr<Listener> listener) {
    m_listeners.emplace(listener->id, listener);
    updateWatching();
    const quint64 id = listener->id;
    // The first snapshot comes on a later turn of the loop, never inside listen().
    Timer::singleShot(0, this, [this, id]() { deliverFirst(id); });
    std::weak_ptr<int> alive = m_alive;
    return ListenerRegistration([this, alive, id]() {
        if (!alive.expired())
            removeListener(id);
    });
}

void SqliteDocumentStore::removeListener(quint64 id) {
    auto it = m_listeners.find(id);
    if (it == m_listeners.end())
        return;
    it->second->active = false;
    m_listeners.erase(it);
    updateWatching();
}

void SqliteDocumentStore::updateWatching() {
    const bool wanted = !m_listeners.empty() && !m_terminated;
    if (wanted == !m_watchKey.isEmpty())
        return;
    if (wanted) {
        m_watchKey = folderKey(m_folder);
        folderWatchers().insert(m_watchKey, this);
    } else {
        folderWatchers().remove(m_watchKey, this);
        m_watchKey.clear();
    }
}

void SqliteDocumentStore::tellWatchers() {
    const QString key = folderKey(m_folder);
    for (auto it = folderWatchers().constFind(key); it != folderWatchers().cend() && it.key() == key; ++it) {
        QObject *other = it.value();
        if (!other || other == this)
            continue;
        // On the next turn of the loop, as a change noticed by an operation.
        Timer::singleShot(0, other, [other]() {
            auto *store = static_cast<SqliteDocumentStore *>(other);
            if (store->m_terminated || !store->m_sql)
                return;
            try {
                store->checkForeignChanges();
            } catch (const DocumentStoreError &e) {
                // Busy or briefly unreadable: its next operation notices the change.
                qm::log::debug(kLogTag, QStringLiteral("reading the change sequence failed: %1").arg(e.message()));
            }
        });
    }
}

void SqliteDocumentStore::checkForeignChanges() {
    qint64 sequence = 0;
    try {
        sequence = readChangeSequence();
    } catch (const DocumentStoreError &e) {
        // A damaged file is told; what was read of it before is still had.
        if (!isDataLoss(e))
            throw;
        return;
    }
    if (sequence == m_seenSequence)
        return;
    m_seenSequence = sequence;
    if (!m_listeners.empty())
        scheduleRefresh();
}

void SqliteDocumentStore::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    Timer::singleShot(0, this, [this]() {
        m_refreshScheduled = false;
        refreshListeners(nullptr);
    });
}

void SqliteDocumentStore::deliverFirst(quint64 id) {
    auto it = m_listeners.find(id);
    if (it == m_listeners.end() || m_terminated)
        return;
    if (sealingKeyMissing()) {
        // The first snapshot waits for the key; when it cannot be had the listener
        // hears the error (evaluate fails on the sealed rows).
        const std::weak_ptr<int> alive = m_alive;
        auto then = [](SqliteDocumentStore *self, std::weak_ptr<int> alive, quint64 id) -> QCoro::Task<void> {
            try {
                auto keying = self->sealingKeyReady();
                co_await std::move(keying);
            } catch (const std::exception &) {
            }
            if (alive.expired())
                co_return;
            auto again = self->m_listeners.find(id);
            if (again == self->m_listeners.end() || self->m_terminated)
                co_return;
            self->evaluate(again->second, true);
        };
        spawn(then(this, alive, id));
        return;
    }
    evaluate(it->second, true);
}

void SqliteDocumentStore::refreshListeners(const QSet<QString> *changedPaths) {
    if (m_terminated)
        return;
    if (m_refreshing) {
        // A callback wrote again; go round once more when the current pass ends.
        m_refreshAgain = true;
        if (changedPaths)
            m_pendingPaths.unite(*changedPaths);
        else
            m_refreshAll = true;
        return;
    }
    m_refreshing = true;
    const std::weak_ptr<int> alive = m_alive;
    bool all = changedPaths == nullptr;
    QSet<QString> paths = changedPaths ? *changedPaths : QSet<QString>();
    for (;;) {
        QList<quint64> ids;
        for (const auto &[id, listener] : m_listeners)
            ids.append(id);
        for (quint64 id : std::as_const(ids)) {
            auto it = m_listeners.find(id);
            if (it == m_listeners.end())
                continue;
            const std::shared_ptr<Listener> listener = it->second;
            if (!listener->active || !listener->delivered)
                continue;
            if (!all) {
                bool affected = false;
                for (const QString &path : std::as_const(paths)) {
                    if (listener->isQuery ? (!listener->plan || listener->plan->covers(path))
                                          : listener->document.path() == path) {
                        affected = true;
                        break;
                    }
                }
                if (!affected)
                    continue;
            }
            evaluate(listener, false);
            if (alive.expired())
                return;
            if (m_terminated)
                break;
        }
        if (!m_refreshAgain || m_terminated)
            break;
        all = m_refreshAll;
        paths = m_pendingPaths;
        m_refreshAgain = false;
        m_refreshAll = false;
        m_pendingPaths.clear();
    }
    m_refreshAgain = false;
    m_refreshAll = false;
    m_pendingPaths.clear();
    m_refreshing = false;
}

bool SqliteDocumentStore::sameNamesAndVersions(const Listener &listener) {
    const QList<StoredDocument> chosen = listener.plan->run(readCandidates(listener.plan->query(), false));
    const QList<StoredDocument> &last = listener.lastResult;
    if (chosen.size() != last.size())
        return false;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (chosen[i].path != last[i].path || chosen[i].version != last[i].version)
            return false;
    }
    return true;
}

void SqliteDocumentStore::evaluate(std::shared_ptr<Listener> listener, bool first) {
    if (!listener->active || m_terminated || !m_sql)
        return;
    std::optional<DocumentSnapshot> documentSnapshot;
    std::optional<QuerySnapshot> querySnapshot;
    QList<QByteArray> forms; // for a listener of stored forms, one per document
    bool bigResult = false;
    try {
        if (!listener->isQuery) {
            const std::optional<StoredDocument> stored = readDocument(listener->document.path());
            const bool exists = stored.has_value();
            const QByteArray blob = exists ? stored->blob : QByteArray();
            if (!first && exists == listener->lastExists && blob == listener->lastBlob)
                return;
            listener->lastExists = exists;
            listener->lastBlob = blob;
            documentSnapshot = exists ? docstore::toSnapshot(*stored) : docstore::missingSnapshot(listener->document);
        } else {
            if (!listener->plan)
                listener->plan = std::make_shared<QueryPlan>(listener->query);
            // A query by name alone tells from its documents' names and versions that
            // nothing it returns changed, without reading or decoding any of them (big
            // documents are not kept decoded, so this spares decoding them again).
            if (!first && !listener->plan->readsFields() && sameNamesAndVersions(*listener))
                return;
            QList<StoredDocument> result = runQuery(*listener->plan, listener->storedForms);
            QuerySnapshot snapshot;
            if (first) {
                for (int i = 0; i < result.size(); ++i)
                    snapshot.docChanges.append(
                        DocumentChange{DocumentChange::Type::Added, docstore::toSnapshot(result[i]), -1, i});
            } else {
                snapshot.docChanges = docstore::diffResults(*listener->plan, listener->lastResult, result);
                if (snapshot.docChanges.isEmpty())
                    return;
            }
            for (const StoredDocument &d : std::as_const(result)) {
                snapshot.documents.append(docstore::toSnapshot(d));
                if (listener->storedForms)
                    forms.append(d.decoded ? QByteArray() : d.blob);
            }
            // What the next change check needs is each document's path, version and
            // decoded data (which the decoded cache and the listener's caller share);
            // the stored forms would be a second copy of the whole result. A document
            // too big to be kept decoded is kept as the digest of its stored form when
            // the query's order uses no field of it, so the listener holds none of it;
            // its removal is then told with its name alone.
            const bool byNameOnly = !listener->plan->readsFields();
            for (StoredDocument &d : result) {
                if (!d.decoded) {
                    // Handed out as its stored form: the form is kept only where the
                    // query's order reads fields from it.
                    bigResult = bigResult || d.blob.size() >= kDecodedKeepBytes;
                    if (byNameOnly) {
                        d.digest = docstore::formDigest(d.blob);
                        d.blob = QByteArray();
                    }
                    continue;
                }
                bigResult = bigResult || d.blob.size() >= kDecodedKeepBytes;
                if (byNameOnly && d.blob.size() >= kDecodedKeepBytes) {
                    d.digest = docstore::formDigest(d.blob);
                    d.data = QVariantMap();
                    d.decoded = false;
                }
                d.blob = QByteArray();
            }
            listener->lastResult = std::move(result);
            querySnapshot = std::move(snapshot);
        }
    } catch (const DocumentStoreError &error) {
        // A listener that fails stops, as in the cloud store.
        removeListener(listener->id);
        if (listener->onError)
            callSafely([&] { listener->onError(error); });
        else
            qm::log::debug(kLogTag, QStringLiteral("snapshot listener stopped: %1").arg(error.message()));
        return;
    }
    listener->delivered = true;
    if (documentSnapshot && listener->onDocument)
        callSafely([&] { listener->onDocument(*documentSnapshot); });
    if (querySnapshot && listener->onQuery)
        callSafely([&] { listener->onQuery(*querySnapshot); });
    if (querySnapshot && listener->onForms) {
        StoredFormsSnapshot delivered{std::move(*querySnapshot), std::move(forms)};
        callSafely([&] { listener->onForms(delivered); });
        querySnapshot = std::move(delivered.snapshot);
    }
    if (querySnapshot && bigResult) {
        // Nothing keeps the big documents decoded once their reader has them: letting
        // go of many megabytes of decoded data is done on a worker, not on this thread.
        auto release = [doomed = std::move(*querySnapshot)]() mutable { doomed = QuerySnapshot(); };
        spawn(runOnWorker(std::move(release)));
    }
}

// ---- settings and lifecycle ---------------------------------------------------

void SqliteDocumentStore::setCacheSizeBytes(qint64 bytes) {
    ensureUsable();
    if (bytes != kCacheSizeUnlimited && bytes < kMinimumCacheSizeBytes)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("The cache size must be at least %1 bytes, or unlimited").arg(kMinimumCacheSizeBytes));
    if (!m_writing) {
        // No write of this store is waiting: saved at once, unless the file is busy.
        const std::optional<QSqlError> busy = tryBeginWrite();
        if (!busy) {
            try {
                m_sql->writeMeta.bindValue(0, kCacheSizeKey);
                m_sql->writeMeta.bindValue(1, bytes);
                execOrThrow(m_sql->writeMeta, QStringLiteral("Saving the cache size"));
                if (!m_sql->control.exec(QStringLiteral("COMMIT")))
                    sqlFailed(QStringLiteral("Saving the cache size"), m_sql->control.lastError());
            } catch (...) {
                m_sql->control.exec(QStringLiteral("ROLLBACK"));
                throw;
            }
            m_cacheSizeBytes = bytes;
            return;
        }
    }
    // Saved in its turn once the file is free; the setting holds from now on.
    m_cacheSizeBytes = bytes;
    spawn(saveCacheSize(bytes));
}

QCoro::Task<void> SqliteDocumentStore::saveCacheSize(qint64 bytes) {
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto waiting = waitForWriteTurn();
        co_await std::move(waiting);
        if (alive.expired())
            co_return;
        WriteTurn turn(alive, [this] { passWriteTurn(); });
        std::function<bool(Writer &)> save = [bytes](Writer &writer) {
            Statements &s = writer.sql();
            s.writeMeta.bindValue(0, kCacheSizeKey);
            s.writeMeta.bindValue(1, bytes);
            execOrThrow(s.writeMeta, QStringLiteral("Saving the cache size"));
            writer.commit(QStringLiteral("Saving the cache size"));
            return true;
        };
        auto saving = writeOnWriter<bool>(m_here.get(), std::move(save));
        co_await std::move(saving);
    } catch (const DocumentStoreError &e) {
        qm::log::debug(kLogTag, QStringLiteral("the cache size was not saved: %1").arg(e.message()));
    }
}

qint64 SqliteDocumentStore::cacheSizeBytes() const { return m_cacheSizeBytes; }

QCoro::Task<void> SqliteDocumentStore::terminate() {
    if (m_terminated)
        co_return;
    const bool wasOpen = m_sql != nullptr;
    m_terminated = true;
    failWaitingWrites(DocumentStoreError::failedPrecondition(QStringLiteral("The document store has been terminated")));
    for (auto &[id, listener] : m_listeners)
        listener->active = false;
    m_listeners.clear();
    updateWatching();
    close();
    if (wasOpen)
        --openFolders()[folderKey(m_folder)];
    co_return;
}

QCoro::Task<void> SqliteDocumentStore::clearPersistence() {
    if (!m_terminated)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("Persistence can only be cleared after the document store is terminated"));
    if (openFolders().value(folderKey(m_folder)) > 0)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("Another document store is still open on %1").arg(m_folder));
    if (!deleteFolder(m_folder))
        throw DocumentStoreError::unavailable(QStringLiteral("Could not delete %1").arg(m_folder));
    co_return;
}

} // namespace qm::platform
