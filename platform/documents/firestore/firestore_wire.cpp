#include "platform/documents/firestore/firestore_wire.h"

#include "platform/documents/firestore/firestore_document_store.h"
#include "platform/documents/query_engine.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace qm::platform::firestore {

using docstore::FieldPath;
using docstore::isInequality;
using docstore::kindOf;
using docstore::ValueKind;

namespace {

std::string utf8(const QString &text) { return text.toStdString(); }
QString fromUtf8(const std::string &text) { return QString::fromStdString(text); }

bool isPlainSegment(const QString &segment) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z_0-9]*$"));
    return plain.match(segment).hasMatch();
}

QString joined(const FieldPath &path) { return path.join(QLatin1Char('.')); }

bool isMap(const QVariant &value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

QVariantMap asMap(const QVariant &value) {
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    return value.toMap();
}

// What a write's data turns into: plain fields, the paths a mask names, transforms.
struct Collected {
    QVariantMap fields;
    QList<FieldPath> deletes;
    QList<std::pair<FieldPath, FieldValue>> transforms;
};

// Walks data (under prefix) into out: sentinels taken apart, the rest normalised.
// leaves collects the paths a merge writes (every leaf; an empty map is a leaf).
void collect(const QVariantMap &data, const FieldPath &prefix, bool deletesAllowed, Collected &out,
             QList<FieldPath> *leaves) {
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        FieldPath path = prefix;
        path.append(it.key());
        const QString where = joined(path);
        if (it.key().isEmpty())
            throw DocumentStoreError::invalidArgument(QStringLiteral("A field name is empty in '%1'").arg(where));
        if (const FieldValue *sentinel = FieldValue::from(it.value())) {
            if (sentinel->kind() == FieldValue::Kind::Delete) {
                if (!deletesAllowed)
                    throw DocumentStoreError::invalidArgument(
                        QStringLiteral("deleteField() can only be used with update() and set() with merge "
                                       "(found in field '%1')")
                            .arg(where));
                out.deletes.append(path);
                if (leaves)
                    leaves->append(path);
            } else {
                out.transforms.append({path, *sentinel});
            }
            continue;
        }
        if (isMap(it.value())) {
            const QVariantMap inner = asMap(it.value());
            // Not a merge: the map is written whole (its sentinels still come out). A
            // merge writes each of its leaves; an empty map is a leaf.
            const bool whole = inner.isEmpty() || !leaves;
            collect(inner, path, whole ? false : deletesAllowed, out, whole ? nullptr : leaves);
            if (!docstore::getField(out.fields, path))
                docstore::setField(out.fields, path, QVariantMap());
            if (whole && leaves)
                leaves->append(path);
            continue;
        }
        docstore::setField(out.fields, path, docstore::normalize(it.value(), where));
        if (leaves)
            leaves->append(path);
    }
}

// One value (possibly a map holding sentinels) placed at path.
void collectAt(const FieldPath &path, const QVariant &value, Collected &out) {
    const QString where = joined(path);
    if (const FieldValue *sentinel = FieldValue::from(value)) {
        if (sentinel->kind() == FieldValue::Kind::Delete)
            out.deletes.append(path);
        else
            out.transforms.append({path, *sentinel});
        return;
    }
    if (isMap(value)) {
        collect(asMap(value), path, false, out, nullptr);
        if (!docstore::getField(out.fields, path))
            docstore::setField(out.fields, path, QVariantMap());
        return;
    }
    docstore::setField(out.fields, path, docstore::normalize(value, where));
}

void toFields(const QVariantMap &data, google::protobuf::Map<std::string, v1::Value> *out, const Names &names) {
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        toValue(it.value(), &(*out)[utf8(it.key())], names);
}

void toTransform(const FieldPath &path, const FieldValue &sentinel, v1::DocumentTransform::FieldTransform *out,
                 const Names &names) {
    out->set_field_path(quotedFieldPath(path));
    const QString where = joined(path);
    switch (sentinel.kind()) {
    case FieldValue::Kind::ServerTimestamp:
        out->set_set_to_server_value(v1::DocumentTransform::FieldTransform::REQUEST_TIME);
        break;
    case FieldValue::Kind::Increment:
        toValue(docstore::normalize(sentinel.operand(), where), out->mutable_increment(), names);
        break;
    case FieldValue::Kind::ArrayUnion:
    case FieldValue::Kind::ArrayRemove: {
        const QVariant list = docstore::normalize(sentinel.operand(), where);
        v1::ArrayValue *array = sentinel.kind() == FieldValue::Kind::ArrayUnion ? out->mutable_append_missing_elements()
                                                                                : out->mutable_remove_all_from_array();
        for (const QVariant &element : list.toList())
            toValue(element, array->add_values(), names);
        break;
    }
    case FieldValue::Kind::Delete:
    case FieldValue::Kind::None:
        throw DocumentStoreError::invalidArgument(QStringLiteral("No transform for the value of '%1'").arg(where));
    }
}

} // namespace

// ---- names ------------------------------------------------------------------

Names::Names(const QString &projectId, const QString &databaseId)
    : m_database(QStringLiteral("projects/%1/databases/%2").arg(projectId, databaseId)),
      m_root(m_database + QStringLiteral("/documents")) {}

std::string Names::name(const QString &documentPath) const { return utf8(m_root + QLatin1Char('/') + documentPath); }

std::string Names::collectionParent(const QString &collectionPath) const {
    const qsizetype slash = collectionPath.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return utf8(m_root);
    return name(collectionPath.left(slash));
}

QString Names::pathOf(const std::string &name) const {
    const QString text = fromUtf8(name);
    const QString prefix = m_root + QLatin1Char('/');
    if (!text.startsWith(prefix))
        throw DocumentStoreError::internal(
            QStringLiteral("The engine named a document of another database: %1").arg(text));
    return text.mid(prefix.size());
}

std::string quotedFieldPath(const FieldPath &path) {
    QStringList out;
    for (const QString &segment : path) {
        if (isPlainSegment(segment)) {
            out.append(segment);
        } else {
            QString escaped = segment;
            escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            escaped.replace(QLatin1Char('`'), QStringLiteral("\\`"));
            out.append(QLatin1Char('`') + escaped + QLatin1Char('`'));
        }
    }
    return utf8(out.join(QLatin1Char('.')));
}

// ---- values -----------------------------------------------------------------

void toValue(const QVariant &value, v1::Value *out, const Names &names) {
    switch (kindOf(value)) {
    case ValueKind::Null:
        out->set_null_value(google::protobuf::NULL_VALUE);
        return;
    case ValueKind::Boolean:
        out->set_boolean_value(value.toBool());
        return;
    case ValueKind::Number:
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            out->set_double_value(value.toDouble());
        else
            out->set_integer_value(value.toLongLong());
        return;
    case ValueKind::Timestamp: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch();
        qint64 seconds = ms / 1000;
        qint64 rest = ms % 1000;
        if (rest < 0) {
            rest += 1000;
            seconds -= 1;
        }
        out->mutable_timestamp_value()->set_seconds(seconds);
        out->mutable_timestamp_value()->set_nanos(int(rest * 1000000));
        return;
    }
    case ValueKind::String:
        out->set_string_value(utf8(value.toString()));
        return;
    case ValueKind::Bytes: {
        const QByteArray bytes = value.toByteArray();
        out->set_bytes_value(std::string(bytes.constData(), size_t(bytes.size())));
        return;
    }
    case ValueKind::Reference:
        out->set_reference_value(names.name(value.value<DocumentReference>().path()));
        return;
    case ValueKind::Array: {
        v1::ArrayValue *array = out->mutable_array_value();
        for (const QVariant &element : value.toList())
            toValue(element, array->add_values(), names);
        return;
    }
    case ValueKind::Map:
        toFields(asMap(value), out->mutable_map_value()->mutable_fields(), names);
        return;
    }
}

QVariant fromValue(const v1::Value &value, const Names &names) {
    switch (value.value_type_case()) {
    case v1::Value::kNullValue:
    case v1::Value::VALUE_TYPE_NOT_SET:
        return QVariant(); // null, read as the embedded store reads it
    case v1::Value::kBooleanValue:
        return value.boolean_value();
    case v1::Value::kIntegerValue:
        return QVariant::fromValue<qint64>(value.integer_value());
    case v1::Value::kDoubleValue:
        return value.double_value();
    case v1::Value::kTimestampValue: {
        const qint64 ms = value.timestamp_value().seconds() * 1000 + value.timestamp_value().nanos() / 1000000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case v1::Value::kStringValue:
        return fromUtf8(value.string_value());
    case v1::Value::kBytesValue:
        return QByteArray(value.bytes_value().data(), qsizetype(value.bytes_value().size()));
    case v1::Value::kReferenceValue:
        return QVariant::fromValue(DocumentReference(names.pathOf(value.reference_value())));
    case v1::Value::kGeoPointValue:
        return QVariantMap{{QStringLiteral("latitude"), value.geo_point_value().latitude()},
                           {QStringLiteral("longitude"), value.geo_point_value().longitude()}};
    case v1::Value::kArrayValue: {
        QVariantList list;
        list.reserve(value.array_value().values_size());
        for (const v1::Value &element : value.array_value().values())
            list.append(fromValue(element, names));
        return list;
    }
    case v1::Value::kMapValue:
        return fromFields(value.map_value().fields(), names);
    default:
        throw DocumentStoreError::internal(
            QStringLiteral("The engine answered with a kind of value the store does not read (%1)")
                .arg(int(value.value_type_case())));
    }
}

QVariantMap fromFields(const google::protobuf::Map<std::string, v1::Value> &fields, const Names &names) {
    QVariantMap out;
    for (const auto &[key, value] : fields)
        out.insert(fromUtf8(key), fromValue(value, names));
    return out;
}

DocumentSnapshot toSnapshot(const v1::Document &document, const Names &names) {
    DocumentSnapshot snapshot;
    snapshot.path = names.pathOf(document.name());
    snapshot.id = snapshot.path.section(QLatin1Char('/'), -1);
    snapshot.exists = true;
    snapshot.data = fromFields(document.fields(), names);
    return snapshot;
}

// ---- writes -----------------------------------------------------------------

v1::Write toWrite(const WriteOperation &write, const Names &names) {
    if (!write.document.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("A write names no document"));
    v1::Write out;
    const std::string name = names.name(write.document.path());
    if (write.kind == WriteOperation::Kind::Delete) {
        out.set_delete_(name);
        return out;
    }

    Collected collected;
    QList<FieldPath> mask;
    bool masked = false;
    if (write.kind == WriteOperation::Kind::Update) {
        masked = true;
        if (write.data.isEmpty())
            throw DocumentStoreError::invalidArgument(QStringLiteral("An update names no fields"));
        for (auto it = write.data.cbegin(); it != write.data.cend(); ++it) {
            const FieldPath path =
                it.key() == kDocumentIdField ? FieldPath{it.key()} : docstore::parseFieldPath(it.key());
            collectAt(path, it.value(), collected);
            if (const FieldValue *sentinel = FieldValue::from(it.value());
                !sentinel || sentinel->kind() == FieldValue::Kind::Delete)
                mask.append(path);
        }
        out.mutable_current_document()->set_exists(true);
    } else if (!write.options.mergeFields.isEmpty()) {
        masked = true;
        for (const QString &field : write.options.mergeFields) {
            const FieldPath path = docstore::parseFieldPath(field);
            const std::optional<QVariant> value = docstore::getField(write.data, path);
            if (!value)
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("Field '%1' is named in the merge fields but missing from the data").arg(field));
            collectAt(path, *value, collected);
            if (const FieldValue *sentinel = FieldValue::from(*value);
                !sentinel || sentinel->kind() == FieldValue::Kind::Delete)
                mask.append(path);
        }
    } else if (write.options.merge) {
        masked = true;
        collect(write.data, {}, true, collected, &mask);
    } else {
        collect(write.data, {}, false, collected, nullptr);
    }

    v1::Document *document = out.mutable_update();
    document->set_name(name);
    toFields(collected.fields, document->mutable_fields(), names);
    if (masked) {
        google::firestore::v1::DocumentMask *fieldMask = out.mutable_update_mask();
        for (const FieldPath &path : std::as_const(mask))
            fieldMask->add_field_paths(quotedFieldPath(path));
    }
    for (const auto &[path, sentinel] : std::as_const(collected.transforms))
        toTransform(path, sentinel, out.add_update_transforms(), names);
    return out;
}

// ---- queries ----------------------------------------------------------------

namespace {

bool takesList(FilterOp op) { return op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny; }

v1::StructuredQuery::FieldFilter::Operator engineOp(FilterOp op) {
    using F = v1::StructuredQuery::FieldFilter;
    switch (op) {
    case FilterOp::Equal:
        return F::EQUAL;
    case FilterOp::NotEqual:
        return F::NOT_EQUAL;
    case FilterOp::LessThan:
        return F::LESS_THAN;
    case FilterOp::LessThanOrEqual:
        return F::LESS_THAN_OR_EQUAL;
    case FilterOp::GreaterThan:
        return F::GREATER_THAN;
    case FilterOp::GreaterThanOrEqual:
        return F::GREATER_THAN_OR_EQUAL;
    case FilterOp::In:
        return F::IN;
    case FilterOp::NotIn:
        return F::NOT_IN;
    case FilterOp::ArrayContains:
        return F::ARRAY_CONTAINS;
    case FilterOp::ArrayContainsAny:
        return F::ARRAY_CONTAINS_ANY;
    }
    return F::OPERATOR_UNSPECIFIED;
}

std::string enginePath(const QString &field) {
    if (field == kDocumentIdField)
        return utf8(kDocumentIdField);
    return quotedFieldPath(docstore::parseFieldPath(field));
}

// A value for the document name: a reference, a full path, or an id in the queried
// collection.
QVariant nameValue(const QVariant &value, const Query &query) {
    if (kindOf(value) == ValueKind::Reference)
        return value;
    if (kindOf(value) != ValueKind::String)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Values for the document name must be a reference, a path or an id"));
    const QString text = value.toString();
    if (text.contains(QLatin1Char('/')))
        return QVariant::fromValue(DocumentReference(text));
    if (query.isCollectionGroup())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("A collection group query needs full document paths for the document name, not '%1'")
                .arg(text));
    return QVariant::fromValue(DocumentReference(query.collectionPath() + QLatin1Char('/') + text));
}

void toFilter(const QueryFilter &filter, const Query &query, v1::StructuredQuery::Filter *out, const Names &names) {
    const bool isName = filter.field == kDocumentIdField;
    QVariant value = docstore::normalize(filter.value, filter.field);
    if (takesList(filter.op)) {
        if (kindOf(value) != ValueKind::Array)
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("A '%1' filter needs a list of values").arg(filterOpName(filter.op)));
        if (isName) {
            QVariantList list;
            for (const QVariant &item : value.toList())
                list.append(nameValue(item, query));
            value = list;
        }
    } else if (isName) {
        value = nameValue(value, query);
    }
    const bool isNull = kindOf(value) == ValueKind::Null;
    const bool nan = docstore::isNaN(value);
    if ((filter.op == FilterOp::Equal || filter.op == FilterOp::NotEqual) && (isNull || nan)) {
        using U = v1::StructuredQuery::UnaryFilter;
        U *unary = out->mutable_unary_filter();
        unary->mutable_field()->set_field_path(enginePath(filter.field));
        if (filter.op == FilterOp::Equal)
            unary->set_op(isNull ? U::IS_NULL : U::IS_NAN);
        else
            unary->set_op(isNull ? U::IS_NOT_NULL : U::IS_NOT_NAN);
        return;
    }
    v1::StructuredQuery::FieldFilter *field = out->mutable_field_filter();
    field->mutable_field()->set_field_path(enginePath(filter.field));
    field->set_op(engineOp(filter.op));
    toValue(value, field->mutable_value(), names);
}

struct FullOrder {
    QString field;
    bool descending = false;
};

QList<FullOrder> fullOrdering(const Query &query) {
    QList<FullOrder> orders;
    bool nameOrdered = false;
    for (const QueryOrder &o : query.orders()) {
        orders.append({o.field, o.descending});
        if (o.field == kDocumentIdField) {
            nameOrdered = true;
            break;
        }
    }
    if (orders.isEmpty()) {
        QStringList fields;
        for (const QueryFilter &f : query.filters()) {
            if (isInequality(f.op) && !fields.contains(f.field))
                fields.append(f.field);
        }
        std::sort(fields.begin(), fields.end());
        for (const QString &field : std::as_const(fields)) {
            orders.append({field, false});
            if (field == kDocumentIdField)
                nameOrdered = true;
        }
    }
    if (!nameOrdered)
        orders.append({kDocumentIdField, orders.isEmpty() ? false : orders.last().descending});
    return orders;
}

void toCursor(const QueryBound &bound, const Query &query, const QList<FullOrder> &orders, bool atStart,
              v1::Cursor *out, const Names &names) {
    // A start cursor is "before" its position when inclusive, an end cursor when not.
    out->set_before(atStart ? bound.inclusive : !bound.inclusive);
    if (bound.snapshot) {
        const DocumentSnapshot &s = *bound.snapshot;
        if (!s.exists)
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Cannot use a missing document ('%1') as a query cursor").arg(s.path));
        for (const FullOrder &order : orders) {
            if (order.field == kDocumentIdField) {
                toValue(QVariant::fromValue(DocumentReference(s.path)), out->add_values(), names);
                continue;
            }
            const QVariant value = s.get(order.field);
            if (!value.isValid())
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("The cursor document '%1' has no field '%2' the query orders by")
                        .arg(s.path, order.field));
            toValue(docstore::normalize(value, order.field), out->add_values(), names);
        }
        return;
    }
    if (bound.values.size() > orders.size())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("A query cursor has more values (%1) than the query has orderings (%2)")
                .arg(bound.values.size())
                .arg(orders.size()));
    for (qsizetype i = 0; i < bound.values.size(); ++i) {
        QVariant value = docstore::normalize(bound.values[i], orders[i].field);
        if (orders[i].field == kDocumentIdField)
            value = nameValue(value, query);
        toValue(value, out->add_values(), names);
    }
}

} // namespace

EngineQuery toEngineQuery(const Query &query, const Names &names) {
    if (!query.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("The query names no collection"));
    EngineQuery out;
    out.parent = query.isCollectionGroup() ? utf8(names.root()) : names.collectionParent(query.collectionPath());
    v1::StructuredQuery &q = out.query;
    v1::StructuredQuery::CollectionSelector *from = q.add_from();
    from->set_collection_id(utf8(query.collectionId()));
    from->set_all_descendants(query.isCollectionGroup());

    const QList<QueryFilter> &filters = query.filters();
    if (filters.size() == 1) {
        toFilter(filters.first(), query, q.mutable_where(), names);
    } else if (filters.size() > 1) {
        v1::StructuredQuery::CompositeFilter *all = q.mutable_where()->mutable_composite_filter();
        all->set_op(v1::StructuredQuery::CompositeFilter::AND);
        for (const QueryFilter &filter : filters)
            toFilter(filter, query, all->add_filters(), names);
    }

    if (query.limitsToLast() && query.orders().isEmpty())
        throw DocumentStoreError::invalidArgument(QStringLiteral("limitToLast() needs at least one orderBy()"));
    out.reversed = query.limitsToLast();
    const QList<FullOrder> orders = fullOrdering(query);
    QList<FullOrder> sent = orders;
    if (out.reversed) {
        for (FullOrder &order : sent)
            order.descending = !order.descending;
    }
    for (const FullOrder &order : std::as_const(sent)) {
        v1::StructuredQuery::Order *o = q.add_order_by();
        o->mutable_field()->set_field_path(enginePath(order.field));
        o->set_direction(order.descending ? v1::StructuredQuery::DESCENDING : v1::StructuredQuery::ASCENDING);
    }
    // Reversed, the end bound is where the engine starts and the start where it ends.
    const std::optional<QueryBound> &first = out.reversed ? query.endBound() : query.startBound();
    const std::optional<QueryBound> &last = out.reversed ? query.startBound() : query.endBound();
    if (first)
        toCursor(*first, query, orders, true, q.mutable_start_at(), names);
    if (last)
        toCursor(*last, query, orders, false, q.mutable_end_at(), names);
    if (query.limitCount() >= 0) {
        if (query.limitCount() > std::numeric_limits<int32_t>::max())
            throw DocumentStoreError::invalidArgument(QStringLiteral("The query's limit is too large"));
        q.mutable_limit()->set_value(int32_t(query.limitCount()));
    }
    return out;
}

// ---- errors -----------------------------------------------------------------

QString errorCodeName(grpc::StatusCode code) {
    switch (code) {
    case grpc::StatusCode::OK:
        return QStringLiteral("ok");
    case grpc::StatusCode::CANCELLED:
        return QString::fromLatin1(FirestoreErrorCode::Cancelled);
    case grpc::StatusCode::UNKNOWN:
        return QString::fromLatin1(FirestoreErrorCode::Unknown);
    case grpc::StatusCode::INVALID_ARGUMENT:
        return QString::fromLatin1(DocumentErrorCode::InvalidArgument);
    case grpc::StatusCode::DEADLINE_EXCEEDED:
        return QString::fromLatin1(DocumentErrorCode::DeadlineExceeded);
    case grpc::StatusCode::NOT_FOUND:
        return QString::fromLatin1(DocumentErrorCode::NotFound);
    case grpc::StatusCode::ALREADY_EXISTS:
        return QString::fromLatin1(FirestoreErrorCode::AlreadyExists);
    case grpc::StatusCode::PERMISSION_DENIED:
        return QString::fromLatin1(FirestoreErrorCode::PermissionDenied);
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        return QString::fromLatin1(FirestoreErrorCode::ResourceExhausted);
    case grpc::StatusCode::FAILED_PRECONDITION:
        return QString::fromLatin1(DocumentErrorCode::FailedPrecondition);
    case grpc::StatusCode::ABORTED:
        return QString::fromLatin1(DocumentErrorCode::Aborted);
    case grpc::StatusCode::OUT_OF_RANGE:
        return QString::fromLatin1(FirestoreErrorCode::OutOfRange);
    case grpc::StatusCode::UNIMPLEMENTED:
        return QString::fromLatin1(FirestoreErrorCode::Unimplemented);
    case grpc::StatusCode::INTERNAL:
        return QString::fromLatin1(DocumentErrorCode::Internal);
    case grpc::StatusCode::UNAVAILABLE:
        return QString::fromLatin1(DocumentErrorCode::Unavailable);
    case grpc::StatusCode::DATA_LOSS:
        return QString::fromLatin1(DocumentErrorCode::DataLoss);
    case grpc::StatusCode::UNAUTHENTICATED:
        return QString::fromLatin1(FirestoreErrorCode::Unauthenticated);
    default:
        return QString::fromLatin1(FirestoreErrorCode::Unknown);
    }
}

DocumentStoreError toError(const grpc::Status &status) {
    QString message = fromUtf8(status.error_message());
    if (message.isEmpty())
        message = QStringLiteral("The engine gave status %1 without a message").arg(int(status.error_code()));
    return DocumentStoreError(errorCodeName(status.error_code()), message);
}

} // namespace qm::platform::firestore
