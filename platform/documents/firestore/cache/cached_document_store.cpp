#include "platform/documents/firestore/cache/cached_document_store.h"

#include "platform/documents/document_values.h"
#include "platform/documents/firestore/firestore_document_store.h"
#include "platform/documents/query_engine.h"
#include "platform/documents/sql_writer_thread.h"
#include "platform/documents/unsaved_writes.h"
#include "platform/kv/sealed_value.h"
#include "platform/paths.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/handoff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <tuple>

namespace qm::platform {

namespace {

const QString kLogTag = QStringLiteral("cloud cache");
// What a kept write is sealed with (a document's row is sealed with its path).
const QString kPendingContext = QStringLiteral("cache.sqlite pending");

// ---- writes as stored in the pending table ------------------------------------

// A sentinel inside a kept write is stored as a map with this key, which no field the
// engine takes can have (it refuses names of the form "__x__").
const QString kSentinelKey = QStringLiteral("__qm_sentinel__");
const QString kOperandKey = QStringLiteral("__qm_operand__");

QVariant wrapSentinels(const QVariant &value) {
    if (const FieldValue *sentinel = FieldValue::from(value)) {
        QVariantMap wrapped;
        wrapped.insert(kSentinelKey, QVariant::fromValue<qint64>(static_cast<int>(sentinel->kind())));
        if (sentinel->operand().isValid())
            wrapped.insert(kOperandKey, sentinel->operand());
        return wrapped;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.constBegin(); it != in.constEnd(); ++it)
            out.insert(it.key(), wrapSentinels(it.value()));
        return out;
    }
    return value;
}

QVariant unwrapSentinels(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    const QVariantMap in = value.toMap();
    if (in.contains(kSentinelKey)) {
        const QVariant operand = in.value(kOperandKey);
        switch (static_cast<FieldValue::Kind>(in.value(kSentinelKey).toLongLong())) {
        case FieldValue::Kind::ServerTimestamp:
            return FieldValue::serverTimestamp();
        case FieldValue::Kind::Delete:
            return FieldValue::deleteField();
        case FieldValue::Kind::Increment:
            if (operand.typeId() == QMetaType::Double)
                return FieldValue::increment(operand.toDouble());
            return FieldValue::increment(operand.toLongLong());
        case FieldValue::Kind::ArrayUnion:
            return FieldValue::arrayUnion(operand.toList());
        case FieldValue::Kind::ArrayRemove:
            return FieldValue::arrayRemove(operand.toList());
        case FieldValue::Kind::None:
            break;
        }
        throw DocumentStoreError::internal(QStringLiteral("A kept write holds an unknown special value"));
    }
    QVariantMap out;
    for (auto it = in.constBegin(); it != in.constEnd(); ++it)
        out.insert(it.key(), unwrapSentinels(it.value()));
    return out;
}

QByteArray encodeWrites(const QList<WriteOperation> &writes, const QDateTime &asked) {
    QVariantList operations;
    for (const WriteOperation &w : writes)
        operations.append(unsaved::operationRecord(w, wrapSentinels(w.data)));
    QVariantMap record;
    record.insert(QStringLiteral("asked"), QVariant::fromValue<qint64>(asked.toMSecsSinceEpoch()));
    record.insert(QStringLiteral("writes"), operations);
    return docstore::encodeData(record);
}

std::pair<QList<WriteOperation>, QDateTime> decodeWrites(const QByteArray &bytes) {
    const QVariantMap record = docstore::decodeData(bytes);
    QList<WriteOperation> writes;
    for (const QVariant &item : record.value(QStringLiteral("writes")).toList()) {
        std::optional<WriteOperation> w = unsaved::operationFrom(item.toMap());
        if (!w)
            throw DocumentStoreError::internal(QStringLiteral("A kept write is of an unknown kind"));
        w->data = unwrapSentinels(w->data).toMap();
        writes.append(std::move(*w));
    }
    return {writes, QDateTime::fromMSecsSinceEpoch(record.value(QStringLiteral("asked")).toLongLong(), Qt::UTC)};
}

bool holdsSentinel(const QVariant &value) {
    if (FieldValue::from(value))
        return true;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return std::any_of(map.cbegin(), map.cend(), [](const QVariant &v) { return holdsSentinel(v); });
    }
    return false;
}

bool isAway(const DocumentStoreError &error) {
    return error.code() == QLatin1String(DocumentErrorCode::Unavailable) ||
           error.code() == QLatin1String(DocumentErrorCode::DeadlineExceeded);
}

// The engine ended the call, not the write: it said nothing of whether the write landed.
bool isCancelled(const DocumentStoreError &error) {
    return error.code() == QLatin1String(FirestoreErrorCode::Cancelled);
}

// ---- the cache file -----------------------------------------------------------

// The words of what a job of the cache's writer threw.
QString messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DocumentStoreError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// One thread with its own connection to the cache file, where every write of the cache
// runs (its commit waits for the disk), one job at a time in the order they were given;
// a job's result or error comes back on the thread that gave it, on a later turn of its
// loop. Reads stay on the store's own connection (WAL: they never wait for a write).
class CacheWriter {
public:
    explicit CacheWriter(QString path) : m_path(std::move(path)), m_thread(QStringLiteral("qm-cloud-cache-writer")) {}
    // The jobs given before still run; then the connection closes and the thread ends.
    ~CacheWriter() {
        m_thread.end([this]() { closeNamedConnection(m_connection); });
    }
    CacheWriter(const CacheWriter &) = delete;
    CacheWriter &operator=(const CacheWriter &) = delete;

    // Runs job on the writer's thread; done(error) on the giving thread afterwards
    // (error empty when it went through).
    void post(std::function<void(QSqlDatabase &)> job, std::function<void(const QString &)> done = {}) {
        std::function<void(std::exception_ptr)> told;
        if (done)
            told = [done = std::move(done)](std::exception_ptr error) { done(error ? messageOf(error) : QString()); };
        m_thread.post(
            [this, job = std::move(job)]() {
                QSqlDatabase db = database();
                job(db);
            },
            std::move(told));
    }

    template <class R>
    QCoro::Task<R> run(std::function<R(QSqlDatabase &)> job) {
        std::function<R()> onThread = [this, job = std::move(job)]() {
            QSqlDatabase db = database();
            return job(db);
        };
        auto running = m_thread.run<R>(std::move(onThread));
        std::optional<R> value;
        QString failure;
        try {
            value.emplace(co_await std::move(running));
        } catch (...) {
            failure = messageOf(std::current_exception());
        }
        if (!value)
            throw DocumentStoreError::unavailable(QStringLiteral("The local cache failed: %1").arg(failure));
        co_return std::move(*value);
    }

private:
    // ---- on the writer's thread ----
    // The writer's connection, opened by the first job; an open or a setting the file
    // refuses closes it again, and the next job tries afresh.
    QSqlDatabase database() {
        if (m_connection.isEmpty()) {
            static std::atomic<int> counter{0};
            m_connection = QStringLiteral("qm-cloud-cache-writer-%1").arg(++counter);
            try {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
                db.setDatabaseName(m_path);
                if (!db.open())
                    throw DocumentStoreError::unavailable(
                        QStringLiteral("The local cache failed: %1").arg(db.lastError().text()));
                QSqlQuery q(db);
                for (const QString &sql :
                     {QStringLiteral("PRAGMA synchronous=FULL"), QStringLiteral("PRAGMA busy_timeout=10000")}) {
                    if (!q.exec(sql))
                        throw DocumentStoreError::unavailable(
                            QStringLiteral("The local cache failed: %1").arg(q.lastError().text()));
                }
            } catch (...) {
                closeNamedConnection(m_connection);
                throw;
            }
        }
        return QSqlDatabase::database(m_connection, false);
    }

    QString m_path;
    QString m_connection;
    SqlWriterThread m_thread;
};

// The cache file. Reads run on the store's thread, on a connection of its own; writes
// go to the CacheWriter in their order, and until the writer has committed them the
// rows they put or evict are held here (unwritten), so a read sees every write asked
// for. The documents' sizes are kept in memory for the bound.
class CacheFile {
public:
    struct Row {
        bool found = false;
        QVariantMap data;
    };
    struct Put {
        QString path;
        bool found = false;
        QVariantMap data;
    };

    ~CacheFile() { close(); }

    // The key rows and kept writes are sealed under (empty: the plain form).
    QByteArray key;
    static QByteArray sealedMagic() { return QByteArrayLiteral("\xA7QMCACHE1"); }
    QByteArray sealed(const QString &context, const QByteArray &plain) const {
        if (key.isEmpty())
            return plain;
        try {
            return sealing::seal(key, plain, sealedMagic(), context.toUtf8());
        } catch (const std::exception &e) {
            throw DocumentStoreError::internal(QStringLiteral("The cache could not seal: %1").arg(e.what()));
        }
    }
    // The plain form; nullopt when the bytes are sealed and do not open under the key.
    std::optional<QByteArray> opened(const QString &context, const QByteArray &stored) const {
        if (!stored.startsWith(sealedMagic()))
            return stored;
        if (key.isEmpty())
            return std::nullopt;
        return sealing::open(key, stored, sealedMagic(), context.toUtf8());
    }

    bool open(const QString &path, QString *error) {
        static int counter = 0;
        m_connection = QStringLiteral("qm-cloud-cache-%1").arg(++counter);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(path);
            if (!db.open()) {
                *error = db.lastError().text();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(m_connection);
                m_connection.clear();
                return false;
            }
        }
        try {
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            exec(QStringLiteral("PRAGMA synchronous=FULL"));
            exec(QStringLiteral("PRAGMA busy_timeout=10000"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS documents(path TEXT PRIMARY KEY, parent TEXT NOT NULL, "
                                "collection_id TEXT NOT NULL, found INTEGER NOT NULL, data BLOB, bytes INTEGER NOT "
                                "NULL, used INTEGER NOT NULL)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_parent ON documents(parent)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_collection ON documents(collection_id)"));
            exec(QStringLiteral("CREATE INDEX IF NOT EXISTS documents_used ON documents(used)"));
            exec(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS pending(seq INTEGER PRIMARY KEY AUTOINCREMENT, writes BLOB NOT NULL)"));
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value INTEGER)"));
            readSizes();
            for (const RowUse &use : std::as_const(m_rows))
                m_use = std::max(m_use, use.used);
        } catch (const DocumentStoreError &e) {
            *error = e.message();
            close();
            return false;
        }
        m_writer = std::make_unique<CacheWriter>(path);
        return true;
    }

    // Waits for the writes given so far (the writer's thread ends), then closes.
    void close() {
        m_writer.reset();
        m_unwritten.clear();
        if (m_connection.isEmpty())
            return;
        closeNamedConnection(m_connection);
    }
    bool isOpen() const { return !m_connection.isEmpty(); }

    std::optional<Row> row(const QString &path) {
        if (const auto it = m_unwritten.constFind(path); it != m_unwritten.cend()) {
            if (it->evicted)
                return std::nullopt;
            return Row{it->found, it->data};
        }
        QSqlQuery q = prepared(QStringLiteral("SELECT found, data FROM documents WHERE path = ?"));
        q.addBindValue(path);
        run(q);
        if (!q.next())
            return std::nullopt;
        Row row;
        row.found = q.value(0).toBool();
        if (row.found) {
            const std::optional<QByteArray> plain = opened(path, q.value(1).toByteArray());
            if (!plain)
                return std::nullopt;
            row.data = docstore::decodeData(*plain);
        }
        return row;
    }

    // The documents the cache holds of a query's collection or group, but those in skip
    // (which are neither read nor decoded).
    QList<docstore::StoredDocument> rowsOf(const Query &query, const QSet<QString> &skip = {}) {
        const QString where = query.isCollectionGroup() ? QStringLiteral("collection_id = ? AND found")
                                                        : QStringLiteral("parent = ? AND found");
        QSqlQuery names = prepared(QStringLiteral("SELECT path FROM documents WHERE ") + where);
        names.addBindValue(query.isCollectionGroup() ? query.collectionId() : query.collectionPath());
        run(names);
        QStringList paths;
        while (names.next()) {
            const QString path = names.value(0).toString();
            if (!skip.contains(path) && !m_unwritten.contains(path))
                paths.append(path);
        }
        QList<docstore::StoredDocument> rows;
        for (const QString &path : std::as_const(paths)) {
            QSqlQuery q = prepared(QStringLiteral("SELECT data FROM documents WHERE path = ?"));
            q.addBindValue(path);
            run(q);
            if (!q.next())
                continue;
            const std::optional<QByteArray> plain = opened(path, q.value(0).toByteArray());
            if (!plain)
                continue;
            docstore::StoredDocument d;
            d.path = path;
            d.blob = *plain;
            d.data = docstore::decodeData(d.blob);
            rows.append(std::move(d));
        }
        // What the writer has not committed yet, as it will be.
        for (auto it = m_unwritten.cbegin(); it != m_unwritten.cend(); ++it) {
            if (it->evicted || !it->found || skip.contains(it.key()))
                continue;
            const DocumentReference ref(it.key());
            if (query.isCollectionGroup() ? ref.parent().id() != query.collectionId()
                                          : ref.parent().path() != query.collectionPath())
                continue;
            docstore::StoredDocument d;
            d.path = it.key();
            d.blob = it->plain;
            d.data = it->data;
            rows.append(std::move(d));
        }
        return rows;
    }

    // One transaction on the writer: the rows put and evicted, and the pending write
    // removed. Held here until it is committed.
    void apply(const QList<Put> &puts, const QStringList &evicts, std::optional<qint64> donePending = std::nullopt) {
        if (puts.isEmpty() && evicts.isEmpty() && !donePending)
            return;
        checkOpen();
        struct Insert {
            QString path;
            QString parent;
            QString collectionId;
            bool found = false;
            QByteArray blob;
            qint64 bytes = 0;
            qint64 used = 0;
        };
        const quint64 ticket = ++m_tickets;
        QList<Insert> inserts;
        for (const Put &put : puts) {
            const QByteArray plain = put.found ? docstore::encodeData(put.data) : QByteArray();
            Insert insert;
            insert.path = put.path;
            const DocumentReference ref(put.path);
            insert.parent = ref.parent().path();
            insert.collectionId = ref.parent().id();
            insert.found = put.found;
            insert.blob = put.found ? sealed(put.path, plain) : QByteArray();
            insert.bytes = insert.blob.size() + put.path.toUtf8().size();
            insert.used = ++m_use;
            size(put.path, insert.bytes, insert.used);
            m_unwritten.insert(put.path, Unwritten{false, put.found, put.data, plain, ticket});
            inserts.append(std::move(insert));
        }
        for (const QString &path : evicts) {
            size(path, std::nullopt, 0);
            m_unwritten.insert(path, Unwritten{true, false, {}, {}, ticket});
        }
        m_writer->post(
            [inserts = std::move(inserts), evicts, donePending](QSqlDatabase &db) {
                if (!db.transaction())
                    throw failure(db.lastError());
                try {
                    for (const Insert &insert : inserts) {
                        QSqlQuery q(db);
                        q.prepare(QStringLiteral("INSERT OR REPLACE INTO documents(path, parent, collection_id, "
                                                 "found, data, bytes, used) VALUES (?, ?, ?, ?, ?, ?, ?)"));
                        q.addBindValue(insert.path);
                        q.addBindValue(insert.parent);
                        q.addBindValue(insert.collectionId);
                        q.addBindValue(insert.found ? 1 : 0);
                        q.addBindValue(insert.blob);
                        q.addBindValue(insert.bytes);
                        q.addBindValue(insert.used);
                        run(q);
                    }
                    for (const QString &path : evicts) {
                        QSqlQuery del(db);
                        del.prepare(QStringLiteral("DELETE FROM documents WHERE path = ?"));
                        del.addBindValue(path);
                        run(del);
                    }
                    if (donePending) {
                        QSqlQuery q(db);
                        q.prepare(QStringLiteral("DELETE FROM pending WHERE seq = ?"));
                        q.addBindValue(*donePending);
                        run(q);
                    }
                    if (!db.commit())
                        throw failure(db.lastError());
                } catch (...) {
                    db.rollback();
                    throw;
                }
            },
            written(ticket, QStringLiteral("what the engine told could not be kept")));
    }

    void touch(const QStringList &paths) {
        if (paths.isEmpty() || !isOpen())
            return;
        QList<std::pair<QString, qint64>> uses;
        for (const QString &path : paths) {
            uses.append({path, ++m_use});
            if (const auto it = m_rows.find(path); it != m_rows.end())
                it->used = m_use;
        }
        m_writer->post([uses](QSqlDatabase &db) {
            if (!db.transaction())
                return;
            for (const auto &[path, used] : uses) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("UPDATE documents SET used = ? WHERE path = ?"));
                q.addBindValue(used);
                q.addBindValue(path);
                q.exec();
            }
            db.commit();
        });
    }

    // Appends a write to the pending table, committed to the disk (on the writer, after
    // every write given before it); its sequence number.
    QCoro::Task<qint64> appendPending(QByteArray record) {
        checkOpen();
        const QByteArray sealedRecord = sealed(kPendingContext, record);
        std::function<qint64(QSqlDatabase &)> inserting = [sealedRecord](QSqlDatabase &db) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO pending(writes) VALUES (?)"));
            q.addBindValue(sealedRecord);
            run(q);
            return q.lastInsertId().toLongLong();
        };
        auto appending = m_writer->run<qint64>(std::move(inserting));
        co_return co_await std::move(appending);
    }

    QList<std::pair<qint64, QByteArray>> pendingRecords() {
        QSqlQuery q = prepared(QStringLiteral("SELECT seq, writes FROM pending ORDER BY seq"));
        run(q);
        QList<std::pair<qint64, QByteArray>> out;
        while (q.next()) {
            const std::optional<QByteArray> plain = opened(kPendingContext, q.value(1).toByteArray());
            if (!plain) {
                log::print(log::tagged(kLogTag, QStringLiteral("a kept write does not open under the cache's key")));
                continue;
            }
            out.append({q.value(0).toLongLong(), *plain});
        }
        return out;
    }

    // Every row's path and size, least recently used first (from what is held here: the
    // writes the writer has not committed yet count).
    QList<std::pair<QString, qint64>> byUse() const {
        QList<std::tuple<qint64, QString, qint64>> rows;
        rows.reserve(m_rows.size());
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
            rows.append({it->used, it.key(), it->bytes});
        std::sort(rows.begin(), rows.end());
        QList<std::pair<QString, qint64>> out;
        out.reserve(rows.size());
        for (const auto &[used, path, bytes] : rows)
            out.append({path, bytes});
        return out;
    }

    std::optional<qint64> setting(const QString &key) {
        QSqlQuery q = prepared(QStringLiteral("SELECT value FROM settings WHERE key = ?"));
        q.addBindValue(key);
        run(q);
        if (!q.next())
            return std::nullopt;
        return q.value(0).toLongLong();
    }
    void setSetting(const QString &key, qint64 value) {
        checkOpen();
        m_writer->post(
            [key, value](QSqlDatabase &db) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)"));
                q.addBindValue(key);
                q.addBindValue(value);
                run(q);
            },
            [](const QString &error) {
                if (!error.isEmpty())
                    log::debug(kLogTag, QStringLiteral("the cache size could not be kept: %1").arg(error));
            });
    }

    qint64 bytes() const { return m_bytes; }
    int count() const { return static_cast<int>(m_rows.size()); }

private:
    struct RowUse {
        qint64 bytes = 0;
        qint64 used = 0;
    };
    struct Unwritten {
        bool evicted = false;
        bool found = false;
        QVariantMap data;
        QByteArray plain;
        quint64 ticket = 0;
    };

    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }

    void checkOpen() const {
        if (m_connection.isEmpty() || !m_writer)
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The local cache is closed"));
    }
    QSqlQuery prepared(const QString &sql) {
        if (m_connection.isEmpty())
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The local cache is closed"));
        QSqlQuery q(database());
        if (!q.prepare(sql))
            throw failure(q.lastError());
        return q;
    }
    void exec(const QString &sql) {
        QSqlQuery q = prepared(sql);
        run(q);
    }
    static void run(QSqlQuery &q) {
        if (!q.exec())
            throw failure(q.lastError());
    }
    static DocumentStoreError failure(const QSqlError &error) {
        return DocumentStoreError::unavailable(QStringLiteral("The local cache failed: %1").arg(error.text()));
    }

    // A row's size and use from now on (no size: it goes).
    void size(const QString &path, std::optional<qint64> bytes, qint64 used) {
        if (const auto it = m_rows.constFind(path); it != m_rows.cend()) {
            m_bytes -= it->bytes;
            m_rows.erase(it);
        }
        if (bytes) {
            m_rows.insert(path, RowUse{*bytes, used});
            m_bytes += *bytes;
        }
    }
    void readSizes() {
        QSqlQuery q = prepared(QStringLiteral("SELECT path, bytes, used FROM documents"));
        run(q);
        m_rows.clear();
        m_bytes = 0;
        while (q.next()) {
            m_rows.insert(q.value(0).toString(), RowUse{q.value(1).toLongLong(), q.value(2).toLongLong()});
            m_bytes += q.value(1).toLongLong();
        }
    }

    // When the writer has committed the job of ticket (or failed it): the rows held for
    // it and the jobs before it are on the disk (or, failed, the file's rows stand, and
    // the sizes are read again from it).
    std::function<void(const QString &)> written(quint64 ticket, QString what) {
        return [this, alive = std::weak_ptr<int>(m_alive), ticket, what](const QString &error) {
            if (alive.expired())
                return;
            m_unwritten.removeIf(
                [ticket](const QHash<QString, Unwritten>::iterator &it) { return it.value().ticket <= ticket; });
            if (error.isEmpty())
                return;
            log::debug(kLogTag, QStringLiteral("%1: %2").arg(what, error));
            try {
                readSizes();
            } catch (const DocumentStoreError &) {
            }
        };
    }

    QString m_connection;
    std::unique_ptr<CacheWriter> m_writer;
    QHash<QString, Unwritten> m_unwritten;
    QHash<QString, RowUse> m_rows;
    qint64 m_bytes = 0;
    qint64 m_use = 0;
    quint64 m_tickets = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

docstore::StoredDocument storedOf(const QString &path, const QVariantMap &data) {
    docstore::StoredDocument d;
    d.path = path;
    d.data = data;
    d.blob = docstore::encodeData(data);
    return d;
}

bool sameDocument(const DocumentSnapshot &a, const DocumentSnapshot &b) {
    if (a.exists != b.exists)
        return false;
    return !a.exists || docstore::encodeData(a.data) == docstore::encodeData(b.data);
}

bool sameMetadata(const SnapshotMetadata &a, const SnapshotMetadata &b) {
    return a.fromCache == b.fromCache && a.hasPendingWrites == b.hasPendingWrites;
}

// Passes a transaction's calls on, noting which documents it writes.
class NotingTransaction : public Transaction {
public:
    NotingTransaction(Transaction &inner, QStringList *written) : m_inner(inner), m_written(written) {}
    QCoro::Task<DocumentSnapshot> get(DocumentReference document) override { return m_inner.get(document); }
    Transaction &set(const DocumentReference &document, const QVariantMap &data,
                     const SetOptions &options = {}) override {
        m_written->append(document.path());
        m_inner.set(document, data, options);
        return *this;
    }
    Transaction &update(const DocumentReference &document, const QVariantMap &fields) override {
        m_written->append(document.path());
        m_inner.update(document, fields);
        return *this;
    }
    Transaction &remove(const DocumentReference &document) override {
        m_written->append(document.path());
        m_inner.remove(document);
        return *this;
    }

private:
    Transaction &m_inner;
    QStringList *m_written;
};

QCoro::Task<void> runNoting(TransactionFunction fn, std::shared_ptr<QStringList> written, Transaction &tx) {
    NotingTransaction noting(tx, written.get());
    auto running = fn(noting);
    co_await std::move(running);
}

} // namespace

// ---- the store's state ----------------------------------------------------------

struct CachedDocumentStore::Impl : std::enable_shared_from_this<Impl> {
    std::unique_ptr<FirestoreDocumentStore> engine;
    CachedStoreOptions options;
    CacheFile file;
    QString openError;
    bool terminated = false;
    bool reachable = true;
    qint64 cacheBytes = kDefaultCacheSizeBytes;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    // The sealing key: asked for once (keyLoading), every operation waiting for it.
    bool keyReady = false;
    bool keyLoading = false;
    QString keyError;
    Completer<void> keyLoaded;
    bool keepUnsentOnClear = true;
    std::function<void(int)> onPendingChanged;
    std::function<void(const RefusedWrite &)> onRefused;

    // A write from the moment it is asked for until the engine took or refused it.
    // shown: laid over what reads and listeners see (once the engine was found away
    // while it waited); a write sent at once while the engine answers is shown only when
    // the engine has taken it.
    struct Pending {
        qint64 seq = 0;
        QDateTime asked;
        QList<WriteOperation> writes;
        bool shown = false;
        std::optional<Completer<void>> waiter;
    };
    std::deque<Pending> pending;
    QHash<QString, int> pendingPaths;
    bool flushing = false;
    Clock::TimerId retryTimer = 0;
    int retryDelayMs = 0;

    struct Listener;
    std::map<quint64, std::shared_ptr<Listener>> listeners;
    quint64 nextListenerId = 1;

    // ---- opening ----

    // Reads the writes kept by an earlier store on the folder, and starts sending them.
    void loadPending() {
        try {
            for (const auto &[seq, record] : file.pendingRecords()) {
                Pending p;
                p.seq = seq;
                std::tie(p.writes, p.asked) = decodeWrites(record);
                p.shown = true;
                notePaths(p.writes, +1);
                pending.push_back(std::move(p));
            }
        } catch (const DocumentStoreError &e) {
            log::print(log::tagged(kLogTag, QStringLiteral("the kept writes could not be read: %1").arg(e.message())));
        }
        if (!pending.empty())
            notifyPending();
    }

    static QCoro::Task<void> loadKey(std::shared_ptr<Impl> self) {
        QByteArray key;
        QString error;
        try {
            auto asking = self->options.sealingKey();
            key = co_await std::move(asking);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (error.isEmpty() && key.size() != sealing::kKeyBytes)
            error = QStringLiteral("the key has %1 bytes, not %2").arg(key.size()).arg(sealing::kKeyBytes);
        self->keyLoading = false;
        Completer<void> loaded = std::exchange(self->keyLoaded, Completer<void>{});
        if (!error.isEmpty()) {
            // Asked again by the next operation.
            self->keyError = error;
            log::print(log::tagged(kLogTag, QStringLiteral("the cache's key could not be had: %1").arg(error)));
        } else if (!self->terminated) {
            self->keyError.clear();
            self->file.key = key;
            self->keyReady = true;
            if (self->file.isOpen()) {
                self->loadPending();
                if (!self->pending.empty() && !self->flushing)
                    spawn(flush(self));
            }
        }
        loaded.complete();
    }

    // Waits for the sealing key (at once when there is none or it is had).
    static QCoro::Task<void> ready(std::shared_ptr<Impl> self) {
        if (self->keyReady)
            co_return;
        // Taken first: a key source that answers at once completes it inside the spawn.
        const Completer<void> loaded = self->keyLoaded;
        if (!self->keyLoading) {
            self->keyLoading = true;
            spawn(loadKey(self));
        }
        co_await loaded;
        if (!self->keyReady)
            throw DocumentStoreError::unavailable(
                QStringLiteral("The local cache's key could not be had: %1").arg(self->keyError));
    }

    // ---- views ----

    struct View {
        bool known = false;
        bool exists = false;
        QVariantMap data;
        bool pending = false;
    };

    void checkOpen() const {
        if (terminated)
            throw DocumentStoreError::failedPrecondition(QStringLiteral("The document store has been terminated"));
        if (!file.isOpen())
            throw DocumentStoreError::unavailable(
                QStringLiteral("The local cache cannot be opened: %1").arg(openError));
    }

    View baseOf(const QString &path) {
        View v;
        if (const auto row = file.row(path)) {
            v.known = true;
            v.exists = row->found;
            v.data = row->data;
        }
        return v;
    }

    static void applyWrite(View &v, const WriteOperation &w, const QDateTime &asked) {
        switch (w.kind) {
        case WriteOperation::Kind::Set: {
            std::optional<QVariantMap> current;
            if (v.exists)
                current = v.data;
            v.data = docstore::applySet(current, w.data, w.options, asked);
            v.exists = true;
            v.known = true;
            return;
        }
        case WriteOperation::Kind::Update:
            // An update of a document the cache does not hold is shown once the engine has it.
            if (v.exists)
                v.data = docstore::applyUpdate(v.data, w.data, asked);
            return;
        case WriteOperation::Kind::Delete:
            v.known = true;
            v.exists = false;
            v.data.clear();
            return;
        }
    }

    bool shownPending(const QString &path) const {
        if (!pendingPaths.contains(path))
            return false;
        for (const Pending &p : pending) {
            if (!p.shown)
                continue;
            for (const WriteOperation &w : p.writes) {
                if (w.document.path() == path)
                    return true;
            }
        }
        return false;
    }

    // The base with the shown writes laid over it, oldest first.
    View laidOver(const QString &path, View v) const {
        if (!pendingPaths.contains(path))
            return v;
        for (const Pending &p : pending) {
            if (!p.shown)
                continue;
            for (const WriteOperation &w : p.writes) {
                if (w.document.path() != path)
                    continue;
                try {
                    applyWrite(v, w, p.asked);
                } catch (const DocumentStoreError &) {
                    continue; // refused when asked for; never kept
                }
                v.pending = true;
            }
        }
        return v;
    }

    // A query's result from candidates (the engine's versions) with the shown writes laid over.
    QList<docstore::StoredDocument> resultOf(const docstore::QueryPlan &plan,
                                             QList<docstore::StoredDocument> candidates) {
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < candidates.size(); ++i)
            at.insert(candidates[i].path, i);
        QSet<QString> gone;
        for (auto it = pendingPaths.constBegin(); it != pendingPaths.constEnd(); ++it) {
            const QString &path = it.key();
            if (!plan.covers(path) || !shownPending(path))
                continue;
            View base;
            const auto found = at.constFind(path);
            if (found != at.constEnd()) {
                base.known = base.exists = true;
                base.data = candidates[*found].data;
            } else {
                base = baseOf(path);
            }
            const View v = laidOver(path, base);
            if (found != at.constEnd()) {
                if (v.exists)
                    candidates[*found] = storedOf(path, v.data);
                else
                    gone.insert(path);
            } else if (v.exists) {
                candidates.append(storedOf(path, v.data));
            }
        }
        if (!gone.isEmpty())
            candidates.removeIf([&gone](const docstore::StoredDocument &d) { return gone.contains(d.path); });
        return plan.run(candidates);
    }

    DocumentSnapshot snapshotOf(const QString &path, const View &v, bool fromCache) const {
        DocumentSnapshot s = v.exists ? docstore::toSnapshot(storedOf(path, v.data))
                                      : docstore::missingSnapshot(DocumentReference(path));
        s.metadata.fromCache = fromCache;
        s.metadata.hasPendingWrites = v.pending;
        return s;
    }

    QuerySnapshot querySnapshotOf(const docstore::QueryPlan &plan, const QList<docstore::StoredDocument> &before,
                                  const QList<docstore::StoredDocument> &result, bool fromCache) const {
        QuerySnapshot s;
        for (const docstore::StoredDocument &d : result) {
            DocumentSnapshot doc = docstore::toSnapshot(d);
            doc.metadata.fromCache = fromCache;
            doc.metadata.hasPendingWrites = shownPending(d.path);
            s.metadata.hasPendingWrites = s.metadata.hasPendingWrites || doc.metadata.hasPendingWrites;
            s.documents.append(std::move(doc));
        }
        s.metadata.fromCache = fromCache;
        s.docChanges = docstore::diffResults(plan, before, result);
        for (DocumentChange &change : s.docChanges) {
            change.document.metadata.fromCache = fromCache;
            change.document.metadata.hasPendingWrites = shownPending(change.document.path);
        }
        return s;
    }

    // ---- keeping what the engine told ----

    static CacheFile::Put putOf(const DocumentSnapshot &s) { return CacheFile::Put{s.path, s.exists, s.data}; }
    // What a listener hears of the engine's failure: it goes, and its caller is told
    // (nothing once the store or the listener is gone).
    static SnapshotErrorCallback engineFailed(std::weak_ptr<Impl> weakStore, std::weak_ptr<Listener> weak);

    // Documents of the engine's answer to a query that the cache holds and would show for
    // it, but that the engine's answer leaves out, are out of date: they go (unless a
    // write waits on them), until what the cache shows is what the engine said.
    QStringList staleFor(const docstore::QueryPlan &plan, const QList<docstore::StoredDocument> &answer) {
        QSet<QString> answered;
        for (const docstore::StoredDocument &d : answer)
            answered.insert(d.path);
        // The engine's documents stand for themselves; only the others are read.
        QList<docstore::StoredDocument> rows = answer + file.rowsOf(plan.query(), answered);
        QStringList stale;
        for (int round = 0; round < 16; ++round) {
            const QList<docstore::StoredDocument> shown = plan.run(rows);
            QSet<QString> now;
            for (const docstore::StoredDocument &d : shown) {
                if (!answered.contains(d.path) && !pendingPaths.contains(d.path))
                    now.insert(d.path);
            }
            if (now.isEmpty())
                break;
            stale.append(QStringList(now.cbegin(), now.cend()));
            rows.removeIf([&now](const docstore::StoredDocument &d) { return now.contains(d.path); });
        }
        return stale;
    }

    void keep(const QList<CacheFile::Put> &puts, const QStringList &evicts = {}) {
        try {
            file.apply(puts, evicts);
            enforceBound();
        } catch (const DocumentStoreError &e) {
            log::debug(kLogTag, QStringLiteral("what the engine told could not be kept: %1").arg(e.message()));
        }
    }

    // Past the bound, the least recently used documents go (down to nine tenths of it),
    // but never one a waiting write holds or a listener shows.
    void enforceBound() {
        if (cacheBytes == kCacheSizeUnlimited || file.bytes() <= cacheBytes)
            return;
        QSet<QString> kept;
        for (auto it = pendingPaths.constBegin(); it != pendingPaths.constEnd(); ++it)
            kept.insert(it.key());
        for (const auto &[id, listener] : listeners)
            shownBy(*listener, kept);
        const qint64 target = cacheBytes / 10 * 9;
        qint64 total = file.bytes();
        QStringList evicts;
        for (const auto &[path, bytes] : file.byUse()) {
            if (total <= target)
                break;
            if (kept.contains(path))
                continue;
            evicts.append(path);
            total -= bytes;
        }
        file.apply({}, evicts);
    }

    void shownBy(const Listener &listener, QSet<QString> &paths) const;

    // ---- reachability and sending ----

    void notifyPending() {
        if (onPendingChanged)
            onPendingChanged(static_cast<int>(pending.size()));
    }

    void notePaths(const QList<WriteOperation> &writes, int delta) {
        for (const WriteOperation &w : writes) {
            const QString path = w.document.path();
            const int n = pendingPaths.value(path) + delta;
            if (n > 0)
                pendingPaths.insert(path, n);
            else
                pendingPaths.remove(path);
        }
    }

    // A call or a stream reached the engine.
    void engineAnswered() {
        if (terminated)
            return;
        if (!reachable) {
            reachable = true;
            retryDelayMs = 0;
            if (retryTimer)
                Clock::instance().cancel(retryTimer);
            retryTimer = 0;
            for (auto &[id, listener] : listeners)
                resync(*listener);
            refreshListeners(false);
        }
        if (!pending.empty() && !flushing)
            spawn(flush(shared_from_this()));
    }

    // A call or a stream found the engine away: every waiting write is shown, its caller
    // answered (the write is kept), and the sending tried again after the back-off.
    void engineAway() {
        if (terminated)
            return;
        const bool changed = reachable;
        reachable = false;
        for (Pending &p : pending)
            p.shown = true;
        if (changed) {
            for (auto &[id, listener] : listeners)
                unsync(*listener);
        }
        refreshListeners(false);
        QList<Completer<void>> waiters;
        for (Pending &p : pending) {
            if (p.waiter)
                waiters.append(*std::exchange(p.waiter, std::nullopt));
        }
        scheduleRetry();
        for (Completer<void> &waiter : waiters)
            waiter.complete();
    }

    void scheduleRetry() {
        if (retryTimer || pending.empty() || terminated || flushing)
            return;
        retryDelayMs = retryDelayMs == 0 ? options.retryDelayMs : std::min(retryDelayMs * 2, options.maxRetryDelayMs);
        std::weak_ptr<Impl> weak = weak_from_this();
        retryTimer = Clock::instance().schedule(retryDelayMs, [weak]() {
            auto self = weak.lock();
            if (!self)
                return;
            self->retryTimer = 0;
            if (!self->terminated && !self->flushing)
                spawn(flush(self));
        });
    }

    // Sends the waiting writes one after another, oldest first, until none is left or
    // the engine is away.
    static QCoro::Task<void> flush(std::shared_ptr<Impl> self) {
        if (self->flushing)
            co_return;
        self->flushing = true;
        if (self->retryTimer)
            Clock::instance().cancel(self->retryTimer);
        self->retryTimer = 0;
        while (!self->pending.empty() && !self->terminated) {
            const qint64 seq = self->pending.front().seq;
            const QList<WriteOperation> writes = self->pending.front().writes;
            const QDateTime asked = self->pending.front().asked;
            const bool shown = self->pending.front().shown;
            std::optional<DocumentStoreError> failure;
            try {
                auto sending = self->engine->commitWrites(writes);
                co_await std::move(sending);
            } catch (const DocumentStoreError &e) {
                failure = e;
            }
            if (self->terminated)
                break;
            if (failure && isAway(*failure)) {
                self->flushing = false;
                self->engineAway();
                co_return;
            }
            // A kept write whose commit the engine cancelled (a call of its own it dropped,
            // an increment the store does not send twice itself) stays kept, in its turn,
            // and is sent again after the back-off: dropping it would lose what the person
            // was shown as written. Sent again, an increment may count twice, as after a
            // commit whose answer never came.
            if (failure && !self->pending.front().waiter && isCancelled(*failure)) {
                self->flushing = false;
                self->scheduleRetry();
                co_return;
            }
            // The engine's version of what the write touched: worked out here where the
            // write needs nothing of the engine, else read from it.
            QStringList paths;
            for (const WriteOperation &w : writes) {
                if (!paths.contains(w.document.path()))
                    paths.append(w.document.path());
            }
            QList<CacheFile::Put> puts;
            QStringList evicts;
            QStringList toRead;
            for (const QString &path : std::as_const(paths)) {
                bool read = failure.has_value() && shown;
                View v = self->baseOf(path);
                if (!failure) {
                    for (const WriteOperation &w : writes) {
                        if (w.document.path() != path)
                            continue;
                        if (holdsSentinel(w.data) || (w.kind == WriteOperation::Kind::Update && !v.exists)) {
                            read = true;
                            break;
                        }
                        applyWrite(v, w, asked);
                    }
                }
                if (read)
                    toRead.append(path);
                else if (!failure && v.known)
                    puts.append(CacheFile::Put{path, v.exists, v.data});
            }
            for (const QString &path : std::as_const(toRead)) {
                std::optional<DocumentSnapshot> read;
                try {
                    auto reading = self->engine->get(DocumentReference(path));
                    read = co_await std::move(reading);
                } catch (const DocumentStoreError &) {
                }
                if (read)
                    puts.append(putOf(*read));
                else
                    evicts.append(path);
            }
            if (self->terminated)
                break;
            try {
                self->file.apply(puts, evicts, seq);
            } catch (const DocumentStoreError &e) {
                // The write reached the engine; sending it again after a restart is the
                // lesser harm than losing it.
                log::debug(kLogTag, QStringLiteral("a sent write could not be struck off: %1").arg(e.message()));
            }
            Pending done = std::move(self->pending.front());
            self->pending.pop_front();
            self->notePaths(done.writes, -1);
            self->retryDelayMs = 0;
            self->reachable = true;
            try {
                self->enforceBound();
            } catch (const DocumentStoreError &) {
            }
            self->notifyPending();
            self->refreshListeners(false);
            if (failure) {
                if (done.waiter) {
                    done.waiter->completeError(*failure);
                } else {
                    log::print(log::tagged(
                        kLogTag, QStringLiteral("a write kept while offline was refused by the engine: %1: %2")
                                     .arg(failure->code(), failure->message())));
                    if (self->onRefused)
                        self->onRefused(RefusedWrite{done.writes, failure->code(), failure->message()});
                }
            } else if (done.waiter) {
                done.waiter->complete();
            }
        }
        self->flushing = false;
    }

    // ---- listeners ----

    void resync(Listener &listener);
    void unsync(Listener &listener);
    void evaluate(const std::shared_ptr<Listener> &listener);
    // Tells every listener what changed; onlyFromCache: only those that show the cache.
    void refreshListeners(bool onlyFromCache);
    void removeListener(quint64 id);
    ListenerRegistration add(std::shared_ptr<Listener> listener);
    void deliverFirstSoon(quint64 id);
    void startWhenReady(const std::shared_ptr<Listener> &listener);
    static QCoro::Task<void> startLater(std::shared_ptr<Impl> self, std::weak_ptr<Listener> weak);

    void shutDown() {
        terminated = true;
        if (retryTimer)
            Clock::instance().cancel(retryTimer);
        retryTimer = 0;
        auto all = std::exchange(listeners, {});
        for (auto &[id, listener] : all)
            stopListener(*listener);
    }
    static void stopListener(Listener &listener);
};

struct CachedDocumentStore::Impl::Listener {
    quint64 id = 0;
    std::optional<DocumentReference> document;
    std::optional<docstore::QueryPlan> plan;
    DocumentSnapshotCallback onDocument;
    QuerySnapshotCallback onQuery;
    SnapshotErrorCallback onError;
    // Opens the engine's listener, once the cache's key is had.
    std::function<ListenerRegistration()> startEngine;
    ListenerRegistration engineListener;

    // What the engine last told (hasEngine once it told anything), and whether that is
    // what the listener shows (synced) or the cache is (while the engine is away).
    bool hasEngine = false;
    bool synced = false;
    DocumentSnapshot engineDocument;
    QList<docstore::StoredDocument> engineDocuments;

    bool told = false;
    bool stopped = false;
    DocumentSnapshot lastDocument;
    QList<docstore::StoredDocument> lastResult;
    SnapshotMetadata lastMetadata;
};

void CachedDocumentStore::Impl::shownBy(const Listener &listener, QSet<QString> &paths) const {
    if (listener.document)
        paths.insert(listener.document->path());
    for (const docstore::StoredDocument &d : listener.lastResult)
        paths.insert(d.path);
    for (const docstore::StoredDocument &d : listener.engineDocuments)
        paths.insert(d.path);
}

void CachedDocumentStore::Impl::resync(Listener &listener) { listener.synced = listener.hasEngine; }
void CachedDocumentStore::Impl::unsync(Listener &listener) { listener.synced = false; }

void CachedDocumentStore::Impl::stopListener(Listener &listener) {
    listener.stopped = true;
    listener.engineListener.remove();
}

void CachedDocumentStore::Impl::evaluate(const std::shared_ptr<Listener> &listener) {
    Listener &l = *listener;
    if (l.stopped || terminated || !keyReady)
        return;
    // The first snapshot waits for the engine's while the engine answers.
    if (!l.told && !l.synced && reachable)
        return;
    const bool fromCache = !l.synced;
    try {
        if (l.document) {
            const QString path = l.document->path();
            View base;
            if (l.synced) {
                base.known = true;
                base.exists = l.engineDocument.exists;
                base.data = l.engineDocument.data;
            } else {
                base = baseOf(path);
            }
            const DocumentSnapshot s = snapshotOf(path, laidOver(path, base), fromCache);
            if (l.told && sameDocument(s, l.lastDocument) && sameMetadata(s.metadata, l.lastMetadata))
                return;
            l.lastDocument = s;
            l.lastMetadata = s.metadata;
            l.told = true;
            if (l.onDocument)
                l.onDocument(s);
            return;
        }
        const QList<docstore::StoredDocument> candidates = l.synced ? l.engineDocuments : file.rowsOf(l.plan->query());
        const QList<docstore::StoredDocument> result = resultOf(*l.plan, candidates);
        const QList<docstore::StoredDocument> before = l.told ? l.lastResult : QList<docstore::StoredDocument>{};
        QuerySnapshot s = querySnapshotOf(*l.plan, before, result, fromCache);
        if (l.told && s.docChanges.isEmpty() && sameMetadata(s.metadata, l.lastMetadata))
            return;
        l.lastResult = result;
        l.lastMetadata = s.metadata;
        l.told = true;
        if (l.onQuery)
            l.onQuery(s);
    } catch (const DocumentStoreError &e) {
        log::debug(kLogTag, QStringLiteral("a listener could not be told: %1").arg(e.message()));
    }
}

void CachedDocumentStore::Impl::refreshListeners(bool onlyFromCache) {
    QList<std::shared_ptr<Listener>> all;
    for (const auto &[id, listener] : listeners) {
        if (!onlyFromCache || !listener->synced)
            all.append(listener);
    }
    for (const std::shared_ptr<Listener> &listener : std::as_const(all))
        evaluate(listener);
}

void CachedDocumentStore::Impl::removeListener(quint64 id) {
    auto it = listeners.find(id);
    if (it == listeners.end())
        return;
    std::shared_ptr<Listener> listener = it->second;
    listeners.erase(it);
    stopListener(*listener);
}

void CachedDocumentStore::Impl::deliverFirstSoon(quint64 id) {
    std::weak_ptr<Impl> weak = weak_from_this();
    QMetaObject::invokeMethod(
        receiver.get(),
        [weak, id]() {
            auto self = weak.lock();
            if (!self)
                return;
            auto it = self->listeners.find(id);
            if (it != self->listeners.end())
                self->evaluate(it->second);
        },
        Qt::QueuedConnection);
}

void CachedDocumentStore::Impl::startWhenReady(const std::shared_ptr<Listener> &listener) {
    if (keyReady) {
        listener->engineListener = listener->startEngine();
        return;
    }
    spawn(startLater(shared_from_this(), listener));
}

QCoro::Task<void> CachedDocumentStore::Impl::startLater(std::shared_ptr<Impl> self, std::weak_ptr<Listener> weak) {
    std::optional<DocumentStoreError> failed;
    try {
        auto readying = ready(self);
        co_await std::move(readying);
    } catch (const DocumentStoreError &e) {
        failed = e;
    }
    auto listener = weak.lock();
    if (!listener || listener->stopped || self->terminated)
        co_return;
    if (failed) {
        SnapshotErrorCallback tell = listener->onError;
        self->removeListener(listener->id);
        if (tell)
            tell(*failed);
        co_return;
    }
    listener->engineListener = listener->startEngine();
    if (!self->reachable)
        self->evaluate(listener);
}

ListenerRegistration CachedDocumentStore::Impl::add(std::shared_ptr<Listener> listener) {
    listener->id = nextListenerId++;
    listeners.emplace(listener->id, listener);
    if (!reachable)
        deliverFirstSoon(listener->id);
    std::weak_ptr<Impl> weak = weak_from_this();
    const quint64 id = listener->id;
    return ListenerRegistration([weak, id]() {
        if (auto self = weak.lock())
            self->removeListener(id);
    });
}

// ---- the store --------------------------------------------------------------------

CachedDocumentStore::CachedDocumentStore(std::unique_ptr<FirestoreDocumentStore> engine, CachedStoreOptions options)
    : d(std::make_shared<Impl>()) {
    d->options = std::move(options);
    if (d->options.folder.isEmpty())
        d->options.folder = defaultCacheFolder();
    open(std::move(engine));
}

void CachedDocumentStore::open(std::unique_ptr<FirestoreDocumentStore> engine) {
    d->engine = std::move(engine);
    QDir().mkpath(d->options.folder);
    const QString path = databasePath();
    QString error;
    if (!d->file.open(path, &error)) {
        // A cache that cannot be read is kept aside for a look, and a new one made.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(path, aside);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        log::print(log::tagged(
            kLogTag,
            QStringLiteral("the cache could not be opened (%1); kept as %2").arg(error, QFileInfo(aside).fileName())));
        if (!d->file.open(path, &error))
            d->openError = error;
    }
    if (d->file.isOpen()) {
        try {
            if (const auto bound = d->file.setting(QStringLiteral("cache_size_bytes")))
                d->cacheBytes = *bound;
        } catch (const DocumentStoreError &e) {
            log::debug(kLogTag, QStringLiteral("the cache size could not be read: %1").arg(e.message()));
        }
    }
    std::weak_ptr<Impl> weak = d;
    d->engine->setConnectionObserver([weak](bool connected) {
        auto self = weak.lock();
        if (!self)
            return;
        if (connected)
            self->engineAnswered();
        else
            self->engineAway();
    });
    // The writes an earlier store kept are read (once the key is had) and sent, from the
    // next turn of the loop on.
    if (!d->options.sealingKey) {
        d->keyReady = true;
        if (d->file.isOpen())
            d->loadPending();
    }
    QMetaObject::invokeMethod(
        d->receiver.get(),
        [weak]() {
            auto self = weak.lock();
            if (!self || self->terminated || !self->file.isOpen())
                return;
            if (!self->keyReady && !self->keyLoading) {
                self->keyLoading = true;
                spawn(Impl::loadKey(self));
            } else if (self->keyReady && !self->pending.empty() && !self->flushing) {
                spawn(Impl::flush(self));
            }
        },
        Qt::QueuedConnection);
}

CachedDocumentStore::~CachedDocumentStore() {
    d->shutDown();
    d->engine->setConnectionObserver({});
}

QString CachedDocumentStore::defaultCacheFolder() { return productLocalDir() + QStringLiteral("/firestore-cache"); }

FirestoreDocumentStore &CachedDocumentStore::engine() { return *d->engine; }
const QString &CachedDocumentStore::folder() const { return d->options.folder; }
QString CachedDocumentStore::databasePath() const { return d->options.folder + QLatin1Char('/') + databaseFileName(); }
QString CachedDocumentStore::unsentWritesPath() const {
    return QDir::cleanPath(QDir(d->options.folder).absolutePath()) + QStringLiteral(".unsent");
}

QCoro::Task<DocumentSnapshot> CachedDocumentStore::get(DocumentReference document) {
    std::shared_ptr<Impl> self = d;
    self->checkOpen();
    auto readying = Impl::ready(self);
    co_await std::move(readying);
    self->checkOpen();
    if (!document.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("No document named"));
    const QString path = document.path();
    std::optional<DocumentSnapshot> answered;
    std::optional<DocumentStoreError> away;
    try {
        auto asking = self->engine->get(document);
        answered = co_await std::move(asking);
    } catch (const DocumentStoreError &e) {
        if (!isAway(e))
            throw;
        away = e;
    }
    self->checkOpen();
    if (answered) {
        self->engineAnswered();
        self->keep({Impl::putOf(*answered)});
        self->refreshListeners(true);
        Impl::View base;
        base.known = true;
        base.exists = answered->exists;
        base.data = answered->data;
        const Impl::View v = self->laidOver(path, base);
        if (!v.pending)
            co_return *answered;
        co_return self->snapshotOf(path, v, false);
    }
    self->engineAway();
    const Impl::View v = self->laidOver(path, self->baseOf(path));
    if (!v.known)
        throw DocumentStoreError::unavailable(
            QStringLiteral("%1 is not in the local cache, and the engine cannot be reached: %2")
                .arg(path, away->message()));
    self->file.touch({path});
    co_return self->snapshotOf(path, v, true);
}

QCoro::Task<QuerySnapshot> CachedDocumentStore::query(Query query) {
    std::shared_ptr<Impl> self = d;
    self->checkOpen();
    auto readying = Impl::ready(self);
    co_await std::move(readying);
    self->checkOpen();
    const docstore::QueryPlan plan(query);
    std::optional<QuerySnapshot> answered;
    std::optional<DocumentStoreError> away;
    try {
        auto asking = self->engine->query(query);
        answered = co_await std::move(asking);
    } catch (const DocumentStoreError &e) {
        if (!isAway(e))
            throw;
        away = e;
    }
    self->checkOpen();
    if (answered) {
        self->engineAnswered();
        QList<CacheFile::Put> puts;
        QList<docstore::StoredDocument> engineDocs;
        for (const DocumentSnapshot &s : answered->documents) {
            puts.append(Impl::putOf(s));
            engineDocs.append(storedOf(s.path, s.data));
        }
        try {
            self->file.apply(puts, {});
            self->file.apply({}, self->staleFor(plan, engineDocs));
            self->enforceBound();
        } catch (const DocumentStoreError &e) {
            log::debug(kLogTag, QStringLiteral("a query's answer could not be kept: %1").arg(e.message()));
        }
        self->refreshListeners(true);
        bool laid = false;
        for (auto it = self->pendingPaths.constBegin(); it != self->pendingPaths.constEnd() && !laid; ++it)
            laid = plan.covers(it.key()) && self->shownPending(it.key());
        if (!laid)
            co_return *answered;
        const QList<docstore::StoredDocument> result = self->resultOf(plan, engineDocs);
        co_return self->querySnapshotOf(plan, {}, result, false);
    }
    self->engineAway();
    const QList<docstore::StoredDocument> result = self->resultOf(plan, self->file.rowsOf(query));
    QStringList used;
    for (const docstore::StoredDocument &doc : result)
        used.append(doc.path);
    self->file.touch(used);
    co_return self->querySnapshotOf(plan, {}, result, true);
}

QCoro::Task<qint64> CachedDocumentStore::count(Query query) {
    std::shared_ptr<Impl> self = d;
    self->checkOpen();
    try {
        auto counting = self->engine->count(query);
        const qint64 n = co_await std::move(counting);
        self->engineAnswered();
        co_return n;
    } catch (const DocumentStoreError &e) {
        if (isAway(e))
            self->engineAway();
        throw;
    }
}

QCoro::Task<void> CachedDocumentStore::commitWrites(QList<WriteOperation> writes) {
    std::shared_ptr<Impl> self = d;
    self->checkOpen();
    auto readying = Impl::ready(self);
    co_await std::move(readying);
    self->checkOpen();
    if (writes.isEmpty())
        co_return;
    const QDateTime asked = Clock::instance().now();
    // What the engine would refuse of the values themselves is refused here, before
    // anything is kept.
    for (const WriteOperation &w : std::as_const(writes)) {
        if (!w.document.isValid())
            throw DocumentStoreError::invalidArgument(QStringLiteral("A write names no document"));
        if (w.kind == WriteOperation::Kind::Set)
            docstore::applySet(std::nullopt, w.data, w.options, asked);
        else if (w.kind == WriteOperation::Kind::Update)
            docstore::applyUpdate(QVariantMap{}, w.data, asked);
    }
    QByteArray record;
    try {
        record = encodeWrites(writes, asked);
    } catch (const DocumentStoreError &e) {
        throw DocumentStoreError::invalidArgument(e.message());
    }
    // Kept on the disk (on the cache's writer) before it is sent.
    auto keeping = self->file.appendPending(record);
    const qint64 seq = co_await std::move(keeping);
    if (self->terminated)
        co_return; // kept in the file: the next store on the folder sends it
    Impl::Pending p;
    p.seq = seq;
    p.asked = asked;
    p.writes = writes;
    p.shown = !self->reachable;
    Completer<void> done;
    if (self->reachable)
        p.waiter = done;
    self->notePaths(writes, +1);
    self->pending.push_back(std::move(p));
    self->notifyPending();
    if (!self->reachable) {
        self->refreshListeners(false);
        self->scheduleRetry();
        co_return;
    }
    if (!self->flushing)
        spawn(Impl::flush(self));
    co_await done;
}

QCoro::Task<void> CachedDocumentStore::runTransaction(TransactionFunction fn, TransactionOptions options) {
    std::shared_ptr<Impl> self = d;
    self->checkOpen();
    auto readying = Impl::ready(self);
    co_await std::move(readying);
    self->checkOpen();
    auto written = std::make_shared<QStringList>();
    TransactionFunction noting = [fn, written](Transaction &tx) { return runNoting(fn, written, tx); };
    try {
        auto running = self->engine->runTransaction(noting, options);
        co_await std::move(running);
    } catch (const DocumentStoreError &e) {
        if (isAway(e))
            self->engineAway();
        throw;
    }
    self->engineAnswered();
    QStringList paths = *written;
    paths.removeDuplicates();
    QList<CacheFile::Put> puts;
    QStringList evicts;
    for (const QString &path : std::as_const(paths)) {
        std::optional<DocumentSnapshot> read;
        try {
            auto reading = self->engine->get(DocumentReference(path));
            read = co_await std::move(reading);
        } catch (const DocumentStoreError &) {
        }
        if (read)
            puts.append(Impl::putOf(*read));
        else
            evicts.append(path);
    }
    if (self->terminated)
        co_return;
    self->keep(puts, evicts);
    self->refreshListeners(true);
}

SnapshotErrorCallback CachedDocumentStore::Impl::engineFailed(std::weak_ptr<Impl> weakStore,
                                                              std::weak_ptr<Listener> weak) {
    return [weakStore, weak](const DocumentStoreError &e) {
        auto self = weakStore.lock();
        auto l = weak.lock();
        if (!self || !l || l->stopped)
            return;
        SnapshotErrorCallback tell = l->onError;
        self->removeListener(l->id);
        if (tell)
            tell(e);
    };
}

ListenerRegistration CachedDocumentStore::listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                                 SnapshotErrorCallback onError) {
    d->checkOpen();
    if (!document.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("A listener names no document"));
    auto listener = std::make_shared<Impl::Listener>();
    listener->document = document;
    listener->onDocument = std::move(onNext);
    listener->onError = std::move(onError);
    std::weak_ptr<Impl> weakStore = d;
    std::weak_ptr<Impl::Listener> weak = listener;
    ListenerRegistration registration = d->add(listener);
    listener->startEngine = [engine = d->engine.get(), document, weakStore, weak]() {
        return engine->listen(
            document,
            [weakStore, weak](const DocumentSnapshot &s) {
                auto self = weakStore.lock();
                auto l = weak.lock();
                if (!self || !l || l->stopped)
                    return;
                l->engineDocument = s;
                l->hasEngine = l->synced = true;
                self->engineAnswered();
                self->keep({Impl::putOf(s)});
                self->refreshListeners(true);
                self->evaluate(l);
            },
            Impl::engineFailed(weakStore, weak));
    };
    d->startWhenReady(listener);
    return registration;
}

ListenerRegistration CachedDocumentStore::listen(const Query &query, QuerySnapshotCallback onNext,
                                                 SnapshotErrorCallback onError) {
    d->checkOpen();
    auto listener = std::make_shared<Impl::Listener>();
    listener->plan.emplace(query);
    listener->onQuery = std::move(onNext);
    listener->onError = std::move(onError);
    std::weak_ptr<Impl> weakStore = d;
    std::weak_ptr<Impl::Listener> weak = listener;
    ListenerRegistration registration = d->add(listener);
    listener->startEngine = [engine = d->engine.get(), query, weakStore, weak]() {
        return engine->listen(
            query,
            [weakStore, weak](const QuerySnapshot &s) {
                auto self = weakStore.lock();
                auto l = weak.lock();
                if (!self || !l || l->stopped)
                    return;
                const bool first = !l->hasEngine;
                l->engineDocuments.clear();
                QList<CacheFile::Put> puts;
                for (const DocumentSnapshot &doc : s.documents) {
                    l->engineDocuments.append(storedOf(doc.path, doc.data));
                    puts.append(Impl::putOf(doc));
                }
                // A document that left the result may be gone or changed: what the cache
                // holds of it is no longer known to be the engine's.
                QStringList evicts;
                for (const DocumentChange &change : s.docChanges) {
                    if (change.type == DocumentChange::Type::Removed &&
                        !self->pendingPaths.contains(change.document.path))
                        evicts.append(change.document.path);
                }
                l->hasEngine = l->synced = true;
                self->engineAnswered();
                try {
                    self->file.apply(puts, evicts);
                    if (first)
                        self->file.apply({}, self->staleFor(*l->plan, l->engineDocuments));
                    self->enforceBound();
                } catch (const DocumentStoreError &e) {
                    log::debug(kLogTag, QStringLiteral("a listener's answer could not be kept: %1").arg(e.message()));
                }
                self->refreshListeners(true);
                self->evaluate(l);
            },
            Impl::engineFailed(weakStore, weak));
    };
    d->startWhenReady(listener);
    return registration;
}

void CachedDocumentStore::setCacheSizeBytes(qint64 bytes) {
    if (bytes != kCacheSizeUnlimited && bytes < kMinimumCacheSizeBytes)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("The cache size must be at least %1 bytes or unlimited").arg(kMinimumCacheSizeBytes));
    d->cacheBytes = bytes;
    d->engine->setCacheSizeBytes(bytes);
    if (!d->file.isOpen())
        return;
    try {
        d->file.setSetting(QStringLiteral("cache_size_bytes"), bytes);
        d->enforceBound();
    } catch (const DocumentStoreError &e) {
        log::debug(kLogTag, QStringLiteral("the cache size could not be kept: %1").arg(e.message()));
    }
}

qint64 CachedDocumentStore::cacheSizeBytes() const { return d->cacheBytes; }

QCoro::Task<void> CachedDocumentStore::terminate() {
    std::shared_ptr<Impl> self = d;
    if (self->terminated)
        co_return;
    // Callers waiting on a write hear that it is kept; it stays in the file.
    QList<Completer<void>> waiters;
    for (Impl::Pending &p : self->pending) {
        if (p.waiter)
            waiters.append(*std::exchange(p.waiter, std::nullopt));
    }
    self->shutDown();
    for (Completer<void> &waiter : waiters)
        waiter.complete();
    auto stopping = self->engine->terminate();
    co_await std::move(stopping);
    self->file.close();
}

bool CachedDocumentStore::isTerminated() const { return d->terminated; }

QCoro::Task<void> CachedDocumentStore::clearPersistence() {
    std::shared_ptr<Impl> self = d;
    if (!self->terminated)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("clearPersistence() can only be called after terminate()"));
    // Writes not yet sent are the person's: kept outside the folder before it is cleared.
    for (const Impl::Pending &p : self->pending) {
        if (!self->keepUnsentOnClear)
            break;
        QString failure;
        if (!unsaved::keep(unsentWritesPath(), p.writes, p.asked, self->file.key, &failure))
            throw DocumentStoreError::unavailable(
                QStringLiteral("The writes not yet sent could not be kept, so the cache stays: %1").arg(failure));
    }
    self->pending.clear();
    self->pendingPaths.clear();
    const QString path = databasePath();
    for (const QString &name : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (QFileInfo::exists(name) && !QFile::remove(name))
            throw DocumentStoreError::unavailable(QStringLiteral("%1 could not be deleted").arg(name));
    }
    co_return;
}

void CachedDocumentStore::setKeepUnsentOnClear(bool keep) { d->keepUnsentOnClear = keep; }

QCoro::Task<void> CachedDocumentStore::clearCacheOfAccount(bool keepUnsent) {
    auto stopping = terminate();
    co_await std::move(stopping);
    setKeepUnsentOnClear(keepUnsent);
    // When the writes not yet sent cannot be kept apart, the cache file stays with them
    // and the store stays closed (thrown): opened again it would send them under the
    // next person's sign-in, or show the last person's documents.
    auto clearing = clearPersistence();
    co_await std::move(clearing);
    const std::shared_ptr<Impl> old = d;
    if (old->options.newEngine) {
        // The same object, a new cache on the folder: every holder of the store goes on
        // with it; what the old one still runs ends on its own (terminated).
        d = std::make_shared<Impl>();
        d->options = old->options;
        d->onPendingChanged = old->onPendingChanged;
        d->onRefused = old->onRefused;
        old->engine->setConnectionObserver({});
        open(old->options.newEngine());
        log::print(log::tagged(kLogTag, keepUnsent ? QStringLiteral("cleared at sign-out")
                                                   : QStringLiteral("cleared at the account's deletion")));
    }
}

CachedDocumentStore::StartCheck CachedDocumentStore::checkAtStart(const QString &folder, qint64 ceilingBytes) {
    StartCheck check;
    check.bytes = folderSizeBytes(folder, ceilingBytes);
    if (check.bytes <= ceilingBytes)
        return check;
    const QString path = folder + QLatin1Char('/') + databaseFileName();
    if (!QFileInfo::exists(path))
        return check;
    const QString connection = QStringLiteral("qm-cloud-cache-start-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("DELETE FROM documents")) || !q.exec(QStringLiteral("VACUUM")) ||
                !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                check.error = q.lastError().text();
            else
                check.cleared = true;
            db.close();
        } else {
            check.error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!check.cleared) {
        // Unreadable: kept aside for a look, and the next store starts a new file.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        if (QFile::rename(path, aside)) {
            QFile::remove(path + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            check.cleared = true;
        }
    }
    return check;
}

int CachedDocumentStore::pendingWriteCount() const { return static_cast<int>(d->pending.size()); }
bool CachedDocumentStore::engineReachable() const { return d->reachable; }
qint64 CachedDocumentStore::cachedBytes() const { return d->file.bytes(); }
int CachedDocumentStore::cachedDocumentCount() const { return d->file.count(); }

bool CachedDocumentStore::holds(const QString &path) const {
    if (!d->file.isOpen())
        return false;
    try {
        return d->file.row(path).has_value();
    } catch (const DocumentStoreError &) {
        return false;
    }
}

void CachedDocumentStore::setOnPendingWritesChanged(std::function<void(int)> callback) {
    d->onPendingChanged = std::move(callback);
}

void CachedDocumentStore::setOnWriteRefused(std::function<void(const RefusedWrite &)> callback) {
    d->onRefused = std::move(callback);
}

} // namespace qm::platform
