#pragma once
// The cloud document store: documents in collections at any depth, queries,
// atomic write batches, optimistic transactions and live snapshot listeners.
//
// DocumentStore is the interface the program codes against. On this machine the
// embedded SqliteDocumentStore (sqlite_document_store.h) implements it; a remote
// store can implement the same interface later.
//
// Values are decoded maps (QVariantMap) whose leaves are null, bool, qint64,
// double, QDateTime (UTC), QString, QByteArray, DocumentReference, QVariantList
// and QVariantMap. Writes may also hold FieldValue sentinels (server time, field
// delete, increment, array union and remove).

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

// ---- errors -----------------------------------------------------------------

// Every failure of the store. code() is one of the texts below; message() says
// what went wrong in words.
class DocumentStoreError : public std::exception {
public:
    DocumentStoreError(QString code, QString message);

    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }
    // "code: message".
    const char *what() const noexcept override { return m_what.constData(); }

    static DocumentStoreError invalidArgument(const QString &message);
    static DocumentStoreError notFound(const QString &message);
    static DocumentStoreError aborted(const QString &message);
    static DocumentStoreError deadlineExceeded(const QString &message);
    static DocumentStoreError failedPrecondition(const QString &message);
    static DocumentStoreError unavailable(const QString &message);
    static DocumentStoreError internal(const QString &message);
    // The store's file itself is damaged (SQLite finds it malformed).
    static DocumentStoreError dataLoss(const QString &message);
    // The disk is full: "unavailable" (nothing of the write landed; it may be tried
    // again once there is space) with diskFull() true.
    static DocumentStoreError diskFull(const QString &message);

    // The failure is a full disk (the message then starts "The disk is full").
    bool diskFull() const { return m_diskFull; }

private:
    QString m_code;
    QString m_message;
    QByteArray m_what;
    bool m_diskFull = false;
};

namespace DocumentErrorCode {
inline constexpr const char *InvalidArgument = "invalid-argument";
inline constexpr const char *NotFound = "not-found";
inline constexpr const char *Aborted = "aborted";
inline constexpr const char *DeadlineExceeded = "deadline-exceeded";
inline constexpr const char *FailedPrecondition = "failed-precondition";
inline constexpr const char *Unavailable = "unavailable";
inline constexpr const char *Internal = "internal";
inline constexpr const char *DataLoss = "data-loss";
} // namespace DocumentErrorCode

// ---- paths and references ---------------------------------------------------

class CollectionReference;

// Splits a slash-separated path into its segments. Throws invalid-argument when
// the path is empty or a segment is empty, "." or "..", or of the reserved form
// "__x__".
QStringList splitDocumentPath(const QString &path);

// A document by its full path ("users/u1/journal_entries/2026-1-02"): an even
// number of segments.
class DocumentReference {
public:
    DocumentReference() = default;
    // Throws invalid-argument when path is not a document path.
    explicit DocumentReference(const QString &path);

    bool isValid() const { return !m_path.isEmpty(); }
    const QString &path() const { return m_path; }
    // The last segment.
    QString id() const;
    // The collection that holds this document.
    CollectionReference parent() const;
    // A sub-collection of this document; relativePath may go deeper ("a/b/c").
    CollectionReference collection(const QString &relativePath) const;

    bool operator==(const DocumentReference &other) const { return m_path == other.m_path; }
    bool operator!=(const DocumentReference &other) const { return m_path != other.m_path; }

private:
    QString m_path;
};

// ---- sentinels --------------------------------------------------------------

// A special value inside a write, resolved by the store when the write commits.
// The factories return the sentinel wrapped in a QVariant so it can be placed
// straight into a QVariantMap.
class FieldValue {
public:
    enum class Kind { None, ServerTimestamp, Delete, Increment, ArrayUnion, ArrayRemove };

    FieldValue() = default;

    // The store's current time (from qm::Clock) at commit.
    static QVariant serverTimestamp();
    // Removes the field (update, and set with merge).
    static QVariant deleteField();
    // Adds n to the field; a missing or non-numeric field counts as 0. Two integers
    // give an integer, anything with a double gives a double.
    static QVariant increment(int n);
    static QVariant increment(qint64 n);
    static QVariant increment(double n);
    // Appends the elements that the array does not hold yet (a non-array field
    // counts as empty).
    static QVariant arrayUnion(const QVariantList &elements);
    // Removes every occurrence of the elements (a non-array field becomes empty).
    static QVariant arrayRemove(const QVariantList &elements);

    Kind kind() const { return m_kind; }
    const QVariant &operand() const { return m_operand; }

    // The sentinel held by value, or nullptr when value holds something else.
    static const FieldValue *from(const QVariant &value);

    bool operator==(const FieldValue &other) const;

private:
    FieldValue(Kind kind, QVariant operand) : m_kind(kind), m_operand(std::move(operand)) {}
    Kind m_kind = Kind::None;
    QVariant m_operand;
};

// ---- writes -----------------------------------------------------------------

struct SetOptions {
    // Merge every field given into the existing document (nested maps merge).
    bool merge = false;
    // Only these field paths ("a.b") are written; others in the data are ignored.
    QStringList mergeFields;

    static SetOptions mergeAll() { return SetOptions{true, {}}; }
    static SetOptions fields(QStringList paths) { return SetOptions{false, std::move(paths)}; }
    bool merges() const { return merge || !mergeFields.isEmpty(); }
};

struct WriteOperation {
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    DocumentReference document;
    // Set: the document data. Update: field paths ("a.b.c") to values.
    QVariantMap data;
    SetOptions options;
};

// ---- snapshots --------------------------------------------------------------

struct SnapshotMetadata {
    // True when the data came from a local cache instead of the source of truth.
    bool fromCache = false;
    // True when the snapshot holds local writes not yet confirmed by the source.
    bool hasPendingWrites = false;
};

// One document as read at one moment.
struct DocumentSnapshot {
    DocumentSnapshot() = default;

    QString id;
    QString path;
    bool exists = false;
    QVariantMap data;
    SnapshotMetadata metadata;

    bool fromCache() const { return metadata.fromCache; }
    DocumentReference reference() const;
    // The value at a dotted field path ("a.b"); an invalid QVariant when missing.
    QVariant get(const QString &fieldPath) const;
};

struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    Type type = Type::Added;
    DocumentSnapshot document;
    // Position before the change (-1 for Added) and after it (-1 for Removed),
    // counted as if the changes were applied one after another in order.
    int oldIndex = -1;
    int newIndex = -1;
};

struct QuerySnapshot {
    QList<DocumentSnapshot> documents;
    // Against the previous snapshot of the same listener; for a one-off query or a
    // listener's first snapshot every document is Added.
    QList<DocumentChange> docChanges;
    SnapshotMetadata metadata;

    bool fromCache() const { return metadata.fromCache; }
    int size() const { return static_cast<int>(documents.size()); }
    bool empty() const { return documents.isEmpty(); }
};

// ---- queries ----------------------------------------------------------------

enum class FilterOp {
    Equal,              // "=="
    NotEqual,           // "!="
    LessThan,           // "<"
    LessThanOrEqual,    // "<="
    GreaterThan,        // ">"
    GreaterThanOrEqual, // ">="
    In,                 // "in"
    NotIn,              // "not-in"
    ArrayContains,      // "array-contains"
    ArrayContainsAny,   // "array-contains-any"
};

// "==" etc.; nullopt for an unknown text.
std::optional<FilterOp> filterOpFromString(const QString &text);
QString filterOpName(FilterOp op);

// The field path that stands for the document's own name in where, orderBy and
// cursors. Values for it are a DocumentReference, a full path, or (in a query on
// one collection) a document id.
inline const QString kDocumentIdField = QStringLiteral("__name__");

struct QueryFilter {
    QString field;
    FilterOp op = FilterOp::Equal;
    QVariant value;
};

struct QueryOrder {
    QString field;
    bool descending = false;
};

// Where a query starts or ends: values for the orderBy fields (a prefix of them),
// or a document snapshot whose values are taken for every ordering field.
struct QueryBound {
    QVariantList values;
    std::optional<DocumentSnapshot> snapshot;
    bool inclusive = true;
};

// A query on one collection or on every collection with one id (collection
// group). Builder methods return a changed copy; checks that need the whole query
// run when it is executed (an invalid query fails with invalid-argument).
class Query {
public:
    Query() = default;

    // Every collection named collectionId at any depth. Throws invalid-argument when
    // the id is empty or holds "/".
    static Query collectionGroup(const QString &collectionId);

    Query where(const QString &field, FilterOp op, const QVariant &value) const;
    // op as text: "==", "!=", "<", "<=", ">", ">=", "in", "not-in",
    // "array-contains", "array-contains-any". Throws invalid-argument for others.
    Query where(const QString &field, const QString &op, const QVariant &value) const;
    Query orderBy(const QString &field, bool descending = false) const;
    Query limit(qint64 n) const;
    // The last n documents of the query's order (needs an orderBy).
    Query limitToLast(qint64 n) const;

    Query startAt(const QVariantList &values) const;
    Query startAt(const DocumentSnapshot &snapshot) const;
    Query startAfter(const QVariantList &values) const;
    Query startAfter(const DocumentSnapshot &snapshot) const;
    Query endAt(const QVariantList &values) const;
    Query endAt(const DocumentSnapshot &snapshot) const;
    Query endBefore(const QVariantList &values) const;
    Query endBefore(const DocumentSnapshot &snapshot) const;

    bool isValid() const { return !m_collectionId.isEmpty(); }
    bool isCollectionGroup() const { return m_group; }
    // The collection's full path; empty for a collection group.
    const QString &collectionPath() const { return m_collectionPath; }
    // The last segment of the collection path, or the group's id.
    const QString &collectionId() const { return m_collectionId; }
    const QList<QueryFilter> &filters() const { return m_filters; }
    const QList<QueryOrder> &orders() const { return m_orders; }
    // -1 when unlimited.
    qint64 limitCount() const { return m_limit; }
    bool limitsToLast() const { return m_limitToLast; }
    const std::optional<QueryBound> &startBound() const { return m_start; }
    const std::optional<QueryBound> &endBound() const { return m_end; }

protected:
    QString m_collectionPath;
    QString m_collectionId;
    bool m_group = false;
    QList<QueryFilter> m_filters;
    QList<QueryOrder> m_orders;
    qint64 m_limit = -1;
    bool m_limitToLast = false;
    std::optional<QueryBound> m_start;
    std::optional<QueryBound> m_end;
};

// A collection by its full path ("users/u1/journal_entries"): an odd number of
// segments. It is also the query for all of its documents.
class CollectionReference : public Query {
public:
    CollectionReference() = default;
    // Throws invalid-argument when path is not a collection path.
    explicit CollectionReference(const QString &path);

    const QString &path() const { return m_collectionPath; }
    const QString &id() const { return m_collectionId; }
    // The document that holds this collection; nullopt for a top-level collection.
    std::optional<DocumentReference> parent() const;
    // A document of this collection; relativePath may go deeper ("id/sub/id2").
    DocumentReference doc(const QString &relativePath) const;
    // A document with a new random id.
    DocumentReference doc() const;

    // A random 20-character id of letters and digits.
    static QString newDocumentId();

    bool operator==(const CollectionReference &other) const { return m_collectionPath == other.m_collectionPath; }
};

// ---- listeners --------------------------------------------------------------

using DocumentSnapshotCallback = std::function<void(const DocumentSnapshot &)>;
using QuerySnapshotCallback = std::function<void(const QuerySnapshot &)>;
using SnapshotErrorCallback = std::function<void(const DocumentStoreError &)>;

// The handle of a snapshot listener. remove() stops it, and so does destroying the
// handle; move it to keep the listener running. Safe to use after the store is gone.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::function<void()> remover);
    ~ListenerRegistration();
    ListenerRegistration(ListenerRegistration &&other) noexcept;
    ListenerRegistration &operator=(ListenerRegistration &&other) noexcept;
    ListenerRegistration(const ListenerRegistration &) = delete;
    ListenerRegistration &operator=(const ListenerRegistration &) = delete;

    void remove();
    bool isActive() const { return static_cast<bool>(m_remover); }

private:
    std::function<void()> m_remover;
};

// ---- batches and transactions -----------------------------------------------

class DocumentStore;

// Writes collected and committed together: either all of them land or none. A
// batch commits once.
class WriteBatch {
public:
    explicit WriteBatch(DocumentStore *store);

    WriteBatch &set(const DocumentReference &document, const QVariantMap &data, const SetOptions &options = {});
    WriteBatch &update(const DocumentReference &document, const QVariantMap &fields);
    WriteBatch &remove(const DocumentReference &document);

    int size() const { return static_cast<int>(m_state->writes.size()); }
    const QList<WriteOperation> &writes() const { return m_state->writes; }

    // Fails with failed-precondition when committed before, and otherwise as the
    // store's commitWrites().
    QCoro::Task<void> commit();

private:
    struct State {
        QList<WriteOperation> writes;
        bool committed = false;
    };
    void checkOpen() const;
    DocumentStore *m_store = nullptr;
    std::shared_ptr<State> m_state;
};

// The view a transaction function gets. Reads come before writes; writes are
// buffered and committed together when the function has finished.
class Transaction {
public:
    virtual ~Transaction() = default;

    virtual QCoro::Task<DocumentSnapshot> get(DocumentReference document) = 0;
    virtual Transaction &set(const DocumentReference &document, const QVariantMap &data,
                             const SetOptions &options = {}) = 0;
    virtual Transaction &update(const DocumentReference &document, const QVariantMap &fields) = 0;
    virtual Transaction &remove(const DocumentReference &document) = 0;
};

using TransactionFunction = std::function<QCoro::Task<void>(Transaction &)>;

struct TransactionOptions {
    // Runs of the function before the transaction fails with "aborted".
    int maxAttempts = 5;
    // Overall time limit on qm::Clock (0: none); fails with "deadline-exceeded".
    qint64 timeoutMs = 0;
};

// ---- the store --------------------------------------------------------------

class DocumentStore {
public:
    // The cache size the program sets at start (100 MiB) and the value that means
    // "no bound".
    static constexpr qint64 kDefaultCacheSizeBytes = 104857600;
    static constexpr qint64 kCacheSizeUnlimited = -1;
    static constexpr qint64 kMinimumCacheSizeBytes = 1048576;
    // The most one document may hold, measured on its stored form: a write that makes a
    // document bigger fails with "invalid-argument" and changes nothing.
    static constexpr qint64 kMaxDocumentBytes = 1048576;

    virtual ~DocumentStore() = default;

    // References (a bad path throws invalid-argument).
    static DocumentReference doc(const QString &path) { return DocumentReference(path); }
    static CollectionReference collection(const QString &path) { return CollectionReference(path); }
    static Query collectionGroup(const QString &collectionId) { return Query::collectionGroup(collectionId); }
    WriteBatch batch() { return WriteBatch(this); }

    virtual QCoro::Task<DocumentSnapshot> get(DocumentReference document) = 0;
    // Writes the document; without options the old data is replaced.
    QCoro::Task<void> set(DocumentReference document, QVariantMap data, SetOptions options = {});
    // Changes the given field paths; fails with "not-found" when the document is missing.
    QCoro::Task<void> update(DocumentReference document, QVariantMap fields);
    // Deletes the document (its sub-collections stay). Deleting a missing document succeeds.
    QCoro::Task<void> remove(DocumentReference document);
    // Writes data as a new document with a random id in collection.
    QCoro::Task<DocumentReference> add(CollectionReference collection, QVariantMap data);

    virtual QCoro::Task<QuerySnapshot> query(Query query) = 0;
    virtual QCoro::Task<qint64> count(Query query) = 0;

    // Commits writes atomically: all land or none do. Listeners fire once after.
    virtual QCoro::Task<void> commitWrites(QList<WriteOperation> writes) = 0;

    // Runs fn and commits its writes atomically. When a document it read changed
    // before the commit, fn runs again (up to options.maxAttempts runs), then the
    // transaction fails with "aborted". An exception from fn ends it without retry.
    virtual QCoro::Task<void> runTransaction(TransactionFunction fn, TransactionOptions options = {}) = 0;

    // Snapshot listeners. The first snapshot arrives soon after the call (never
    // inside it); later ones after each committed change to the result.
    virtual ListenerRegistration listen(const DocumentReference &document, DocumentSnapshotCallback onNext,
                                        SnapshotErrorCallback onError = {}) = 0;
    virtual ListenerRegistration listen(const Query &query, QuerySnapshotCallback onNext,
                                        SnapshotErrorCallback onError = {}) = 0;

    // The local cache bound in bytes (or kCacheSizeUnlimited); kept as a setting.
    virtual void setCacheSizeBytes(qint64 bytes) = 0;
    virtual qint64 cacheSizeBytes() const = 0;
    virtual bool persistenceEnabled() const = 0;

    // Closes the store; afterwards every operation fails with "failed-precondition"
    // and listeners stop.
    virtual QCoro::Task<void> terminate() = 0;
    virtual bool isTerminated() const = 0;
    // Deletes the store's files; only after terminate().
    virtual QCoro::Task<void> clearPersistence() = 0;
    // At sign-out (keepUnsent) and at an account's deletion (not): a local cache of the
    // source drops everything it keeps of the signed-in person (terminate() then
    // clearPersistence(); at sign-out the writes not yet sent are kept apart first) and
    // the store opens again, empty, for whoever signs in next. A store whose data is the
    // person's own copy (the embedded store) keeps it: the default does nothing.
    virtual QCoro::Task<void> clearCacheOfAccount(bool keepUnsent);

    // The store's folder on this machine: productLocalDir()/"firestore".
    static QString defaultFolder();
    // Sum of the lengths of the files under folder, recursively, without following
    // links; 0 when the folder is missing. With stopAbove >= 0 the count stops as
    // soon as the total exceeds it.
    static qint64 folderSizeBytes(const QString &folder, qint64 stopAbove = -1);
    // Deletes folder with everything in it; true when it is gone afterwards.
    static bool deleteFolder(const QString &folder);
};

} // namespace qm::platform

Q_DECLARE_METATYPE(qm::platform::DocumentReference)
Q_DECLARE_METATYPE(qm::platform::FieldValue)
