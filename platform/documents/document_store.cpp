#include "platform/documents/document_store.h"

#include "platform/documents/document_values.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

namespace qm::platform {

// ---- errors -----------------------------------------------------------------

DocumentStoreError::DocumentStoreError(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)),
      m_what((m_code + QStringLiteral(": ") + m_message).toUtf8()) {}

DocumentStoreError DocumentStoreError::invalidArgument(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::InvalidArgument), message};
}
DocumentStoreError DocumentStoreError::notFound(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::NotFound), message};
}
DocumentStoreError DocumentStoreError::aborted(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::Aborted), message};
}
DocumentStoreError DocumentStoreError::deadlineExceeded(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::DeadlineExceeded), message};
}
DocumentStoreError DocumentStoreError::failedPrecondition(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::FailedPrecondition), message};
}
DocumentStoreError DocumentStoreError::unavailable(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::Unavailable), message};
}
DocumentStoreError DocumentStoreError::diskFull(const QString &message) {
    DocumentStoreError error{QString::fromLatin1(DocumentErrorCode::Unavailable),
                             QStringLiteral("The disk is full: ") + message};
    error.m_diskFull = true;
    return error;
}
DocumentStoreError DocumentStoreError::internal(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::Internal), message};
}

DocumentStoreError DocumentStoreError::dataLoss(const QString &message) {
    return {QString::fromLatin1(DocumentErrorCode::DataLoss), message};
}

// ---- paths ------------------------------------------------------------------

QStringList splitDocumentPath(const QString &path) {
    if (path.isEmpty())
        throw DocumentStoreError::invalidArgument(QStringLiteral("Paths must not be empty"));
    const QStringList segments = path.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment.isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Invalid path '%1': segments must not be empty").arg(path));
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Invalid path '%1': '.' and '..' are not allowed as ids").arg(path));
        if (segment.size() > 4 && segment.startsWith(QLatin1String("__")) && segment.endsWith(QLatin1String("__")))
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Invalid path '%1': ids of the form __id__ are reserved").arg(path));
    }
    return segments;
}

DocumentReference::DocumentReference(const QString &path) {
    const QStringList segments = splitDocumentPath(path);
    if (segments.size() % 2 != 0)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Invalid document path '%1': a document path has an even number of segments").arg(path));
    m_path = path;
}

QString DocumentReference::id() const { return m_path.section(QLatin1Char('/'), -1); }

CollectionReference DocumentReference::parent() const {
    if (!isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("Empty document reference"));
    return CollectionReference(m_path.section(QLatin1Char('/'), 0, -2));
}

CollectionReference DocumentReference::collection(const QString &relativePath) const {
    if (!isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("Empty document reference"));
    splitDocumentPath(relativePath);
    return CollectionReference(m_path + QLatin1Char('/') + relativePath);
}

CollectionReference::CollectionReference(const QString &path) {
    const QStringList segments = splitDocumentPath(path);
    if (segments.size() % 2 != 1)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Invalid collection path '%1': a collection path has an odd number of segments").arg(path));
    m_collectionPath = path;
    m_collectionId = segments.last();
}

std::optional<DocumentReference> CollectionReference::parent() const {
    if (!m_collectionPath.contains(QLatin1Char('/')))
        return std::nullopt;
    return DocumentReference(m_collectionPath.section(QLatin1Char('/'), 0, -2));
}

DocumentReference CollectionReference::doc(const QString &relativePath) const {
    if (!isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("Empty collection reference"));
    splitDocumentPath(relativePath);
    return DocumentReference(m_collectionPath + QLatin1Char('/') + relativePath);
}

DocumentReference CollectionReference::doc() const { return doc(newDocumentId()); }

QString CollectionReference::newDocumentId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    auto *random = QRandomGenerator::system();
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(alphabet[random->bounded(62)]));
    return id;
}

// ---- sentinels --------------------------------------------------------------

QVariant FieldValue::serverTimestamp() { return QVariant::fromValue(FieldValue(Kind::ServerTimestamp, {})); }
QVariant FieldValue::deleteField() { return QVariant::fromValue(FieldValue(Kind::Delete, {})); }
QVariant FieldValue::increment(int n) { return increment(static_cast<qint64>(n)); }
QVariant FieldValue::increment(qint64 n) {
    return QVariant::fromValue(FieldValue(Kind::Increment, QVariant::fromValue<qint64>(n)));
}
QVariant FieldValue::increment(double n) { return QVariant::fromValue(FieldValue(Kind::Increment, QVariant(n))); }
QVariant FieldValue::arrayUnion(const QVariantList &elements) {
    return QVariant::fromValue(FieldValue(Kind::ArrayUnion, elements));
}
QVariant FieldValue::arrayRemove(const QVariantList &elements) {
    return QVariant::fromValue(FieldValue(Kind::ArrayRemove, elements));
}

const FieldValue *FieldValue::from(const QVariant &value) {
    if (value.metaType() != QMetaType::fromType<FieldValue>())
        return nullptr;
    return static_cast<const FieldValue *>(value.constData());
}

bool FieldValue::operator==(const FieldValue &other) const {
    return m_kind == other.m_kind && m_operand == other.m_operand;
}

// ---- snapshots --------------------------------------------------------------

DocumentReference DocumentSnapshot::reference() const {
    return path.isEmpty() ? DocumentReference() : DocumentReference(path);
}

QVariant DocumentSnapshot::get(const QString &fieldPath) const {
    return docstore::getField(data, docstore::parseFieldPath(fieldPath)).value_or(QVariant());
}

// ---- queries ----------------------------------------------------------------

std::optional<FilterOp> filterOpFromString(const QString &text) {
    static const QList<QPair<QString, FilterOp>> names = {
        {QStringLiteral("=="), FilterOp::Equal},
        {QStringLiteral("!="), FilterOp::NotEqual},
        {QStringLiteral("<"), FilterOp::LessThan},
        {QStringLiteral("<="), FilterOp::LessThanOrEqual},
        {QStringLiteral(">"), FilterOp::GreaterThan},
        {QStringLiteral(">="), FilterOp::GreaterThanOrEqual},
        {QStringLiteral("in"), FilterOp::In},
        {QStringLiteral("not-in"), FilterOp::NotIn},
        {QStringLiteral("array-contains"), FilterOp::ArrayContains},
        {QStringLiteral("array-contains-any"), FilterOp::ArrayContainsAny},
    };
    for (const auto &[name, op] : names) {
        if (name == text)
            return op;
    }
    return std::nullopt;
}

QString filterOpName(FilterOp op) {
    switch (op) {
    case FilterOp::Equal:
        return QStringLiteral("==");
    case FilterOp::NotEqual:
        return QStringLiteral("!=");
    case FilterOp::LessThan:
        return QStringLiteral("<");
    case FilterOp::LessThanOrEqual:
        return QStringLiteral("<=");
    case FilterOp::GreaterThan:
        return QStringLiteral(">");
    case FilterOp::GreaterThanOrEqual:
        return QStringLiteral(">=");
    case FilterOp::In:
        return QStringLiteral("in");
    case FilterOp::NotIn:
        return QStringLiteral("not-in");
    case FilterOp::ArrayContains:
        return QStringLiteral("array-contains");
    case FilterOp::ArrayContainsAny:
        return QStringLiteral("array-contains-any");
    }
    return {};
}

Query Query::collectionGroup(const QString &collectionId) {
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Invalid collection id '%1' for a collection group: it must be non-empty and hold no '/'")
                .arg(collectionId));
    Query q;
    q.m_collectionId = collectionId;
    q.m_group = true;
    return q;
}

Query Query::where(const QString &field, FilterOp op, const QVariant &value) const {
    Query q = *this;
    q.m_filters.append({field, op, value});
    return q;
}

Query Query::where(const QString &field, const QString &op, const QVariant &value) const {
    const std::optional<FilterOp> parsed = filterOpFromString(op);
    if (!parsed)
        throw DocumentStoreError::invalidArgument(QStringLiteral("Unknown query operator '%1'").arg(op));
    return where(field, *parsed, value);
}

Query Query::orderBy(const QString &field, bool descending) const {
    Query q = *this;
    q.m_orders.append({field, descending});
    return q;
}

Query Query::limit(qint64 n) const {
    Query q = *this;
    q.m_limit = n;
    q.m_limitToLast = false;
    return q;
}

Query Query::limitToLast(qint64 n) const {
    Query q = *this;
    q.m_limit = n;
    q.m_limitToLast = true;
    return q;
}

namespace {
QueryBound valuesBound(const QVariantList &values, bool inclusive) {
    return QueryBound{values, std::nullopt, inclusive};
}
QueryBound snapshotBound(const DocumentSnapshot &snapshot, bool inclusive) {
    return QueryBound{{}, snapshot, inclusive};
}
} // namespace

Query Query::startAt(const QVariantList &values) const {
    Query q = *this;
    q.m_start = valuesBound(values, true);
    return q;
}
Query Query::startAt(const DocumentSnapshot &snapshot) const {
    Query q = *this;
    q.m_start = snapshotBound(snapshot, true);
    return q;
}
Query Query::startAfter(const QVariantList &values) const {
    Query q = *this;
    q.m_start = valuesBound(values, false);
    return q;
}
Query Query::startAfter(const DocumentSnapshot &snapshot) const {
    Query q = *this;
    q.m_start = snapshotBound(snapshot, false);
    return q;
}
Query Query::endAt(const QVariantList &values) const {
    Query q = *this;
    q.m_end = valuesBound(values, true);
    return q;
}
Query Query::endAt(const DocumentSnapshot &snapshot) const {
    Query q = *this;
    q.m_end = snapshotBound(snapshot, true);
    return q;
}
Query Query::endBefore(const QVariantList &values) const {
    Query q = *this;
    q.m_end = valuesBound(values, false);
    return q;
}
Query Query::endBefore(const DocumentSnapshot &snapshot) const {
    Query q = *this;
    q.m_end = snapshotBound(snapshot, false);
    return q;
}

// ---- listeners --------------------------------------------------------------

ListenerRegistration::ListenerRegistration(std::function<void()> remover) : m_remover(std::move(remover)) {}

ListenerRegistration::~ListenerRegistration() { remove(); }

ListenerRegistration::ListenerRegistration(ListenerRegistration &&other) noexcept
    : m_remover(std::exchange(other.m_remover, {})) {}

ListenerRegistration &ListenerRegistration::operator=(ListenerRegistration &&other) noexcept {
    if (this != &other) {
        remove();
        m_remover = std::exchange(other.m_remover, {});
    }
    return *this;
}

void ListenerRegistration::remove() {
    auto remover = std::exchange(m_remover, {});
    if (remover)
        remover();
}

// ---- batches ----------------------------------------------------------------

WriteBatch::WriteBatch(DocumentStore *store) : m_store(store), m_state(std::make_shared<State>()) {}

void WriteBatch::checkOpen() const {
    if (m_state->committed)
        throw DocumentStoreError::failedPrecondition(
            QStringLiteral("A write batch can no longer be used after commit() has been called"));
}

WriteBatch &WriteBatch::set(const DocumentReference &document, const QVariantMap &data, const SetOptions &options) {
    checkOpen();
    m_state->writes.append({WriteOperation::Kind::Set, document, data, options});
    return *this;
}

WriteBatch &WriteBatch::update(const DocumentReference &document, const QVariantMap &fields) {
    checkOpen();
    m_state->writes.append({WriteOperation::Kind::Update, document, fields, {}});
    return *this;
}

WriteBatch &WriteBatch::remove(const DocumentReference &document) {
    checkOpen();
    m_state->writes.append({WriteOperation::Kind::Delete, document, {}, {}});
    return *this;
}

QCoro::Task<void> WriteBatch::commit() {
    checkOpen();
    m_state->committed = true;
    // Copies: the batch object may go away while the commit runs.
    DocumentStore *store = m_store;
    QList<WriteOperation> writes = m_state->writes;
    co_await store->commitWrites(std::move(writes));
}

// ---- the store --------------------------------------------------------------

namespace {
// Built outside the coroutines: braced lists inside co_await arguments trip GCC.
QList<WriteOperation> single(WriteOperation::Kind kind, DocumentReference document, QVariantMap data,
                             SetOptions options) {
    QList<WriteOperation> writes;
    writes.append(WriteOperation{kind, std::move(document), std::move(data), std::move(options)});
    return writes;
}
} // namespace

QCoro::Task<void> DocumentStore::set(DocumentReference document, QVariantMap data, SetOptions options) {
    QList<WriteOperation> writes =
        single(WriteOperation::Kind::Set, std::move(document), std::move(data), std::move(options));
    co_await commitWrites(std::move(writes));
}

QCoro::Task<void> DocumentStore::update(DocumentReference document, QVariantMap fields) {
    QList<WriteOperation> writes = single(WriteOperation::Kind::Update, std::move(document), std::move(fields), {});
    co_await commitWrites(std::move(writes));
}

QCoro::Task<void> DocumentStore::remove(DocumentReference document) {
    QList<WriteOperation> writes = single(WriteOperation::Kind::Delete, std::move(document), {}, {});
    co_await commitWrites(std::move(writes));
}

QCoro::Task<DocumentReference> DocumentStore::add(CollectionReference collection, QVariantMap data) {
    const DocumentReference document = collection.doc();
    QList<WriteOperation> writes = single(WriteOperation::Kind::Set, document, std::move(data), {});
    co_await commitWrites(std::move(writes));
    co_return document;
}

QCoro::Task<void> DocumentStore::clearCacheOfAccount(bool) { co_return; }

QString DocumentStore::defaultFolder() { return productLocalDir() + QStringLiteral("/firestore"); }

qint64 DocumentStore::folderSizeBytes(const QString &folder, qint64 stopAbove) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return 0;
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        total += info.size();
        if (stopAbove >= 0 && total > stopAbove)
            break;
    }
    return total;
}

bool DocumentStore::deleteFolder(const QString &folder) {
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

} // namespace qm::platform
