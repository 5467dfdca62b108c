#include "platform/documents/query_engine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qm::platform::docstore {

bool isInequality(FilterOp op) {
    switch (op) {
    case FilterOp::NotEqual:
    case FilterOp::LessThan:
    case FilterOp::LessThanOrEqual:
    case FilterOp::GreaterThan:
    case FilterOp::GreaterThanOrEqual:
    case FilterOp::NotIn:
        return true;
    default:
        return false;
    }
}

namespace {

constexpr int kMaxDisjunction = 30;

bool isRange(FilterOp op) {
    return op == FilterOp::LessThan || op == FilterOp::LessThanOrEqual || op == FilterOp::GreaterThan ||
           op == FilterOp::GreaterThanOrEqual;
}

bool takesList(FilterOp op) { return op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny; }

bool containsEqual(const QVariantList &list, const QVariant &value) {
    for (const QVariant &item : list) {
        if (valuesEqual(item, value))
            return true;
    }
    return false;
}

// Equal as stored: the same kinds all the way down (an integer 1 is not a float 1.0,
// which the store keeps apart), and equal values.
bool sameStored(const QVariant &a, const QVariant &b) {
    if (a.metaType() != b.metaType())
        return false;
    if (a.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap(), right = b.toMap();
        if (left.size() != right.size())
            return false;
        for (auto l = left.cbegin(), r = right.cbegin(); l != left.cend(); ++l, ++r) {
            if (l.key() != r.key() || !sameStored(l.value(), r.value()))
                return false;
        }
        return true;
    }
    if (a.metaType().id() == QMetaType::QVariantList) {
        const QVariantList left = a.toList(), right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameStored(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    return valuesEqual(a, b);
}

bool sameData(const QVariantMap &a, const QVariantMap &b) { return sameStored(QVariant(a), QVariant(b)); }

} // namespace

std::optional<QVariant> fieldOf(const StoredDocument &document, const FieldPath &path) {
    return document.decoded ? getField(document.data, path) : readField(document.blob, path);
}

DocumentSnapshot toSnapshot(const StoredDocument &document) {
    DocumentSnapshot s;
    s.path = document.path;
    s.id = document.path.section(QLatin1Char('/'), -1);
    s.exists = true;
    s.data = document.data;
    return s;
}

DocumentSnapshot missingSnapshot(const DocumentReference &document) {
    DocumentSnapshot s;
    s.path = document.path();
    s.id = document.id();
    s.exists = false;
    return s;
}

// ---- plan -------------------------------------------------------------------

QueryPlan::QueryPlan(const Query &query) : m_query(query) {
    if (!query.isValid())
        throw DocumentStoreError::invalidArgument(QStringLiteral("The query names no collection"));

    for (const QueryFilter &f : query.filters()) {
        Filter filter;
        filter.op = f.op;
        filter.isName = f.field == kDocumentIdField;
        if (!filter.isName)
            filter.path = parseFieldPath(f.field);
        const QString where = QStringLiteral("the filter on '%1'").arg(f.field);
        if (takesList(f.op)) {
            if (kindOf(f.value) != ValueKind::Array)
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("A '%1' filter needs a list of values").arg(filterOpName(f.op)));
            const QVariantList list = normalize(f.value, f.field).toList();
            if (list.isEmpty() || list.size() > kMaxDisjunction)
                throw DocumentStoreError::invalidArgument(QStringLiteral("A '%1' filter needs between 1 and %2 values")
                                                              .arg(filterOpName(f.op))
                                                              .arg(kMaxDisjunction));
            for (const QVariant &item : list)
                filter.values.append(filter.isName ? nameValue(item, where) : item);
        } else {
            filter.value = filter.isName ? nameValue(normalize(f.value, f.field), where) : normalize(f.value, f.field);
        }
        if (isRange(f.op) && (kindOf(filter.value) == ValueKind::Null || isNaN(filter.value)))
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("A '%1' filter cannot compare with null or NaN").arg(filterOpName(f.op)));
        if (filter.isName && (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny))
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("'%1' cannot be used on the document name").arg(filterOpName(f.op)));
        m_filters.append(filter);
    }

    // The full ordering: explicit clauses; without them, the fields of inequality
    // filters; the document name last, in the direction of the last clause.
    bool nameOrdered = false;
    for (const QueryOrder &o : query.orders()) {
        Order order;
        order.isName = o.field == kDocumentIdField;
        if (!order.isName)
            order.path = parseFieldPath(o.field);
        order.descending = o.descending;
        nameOrdered = nameOrdered || order.isName;
        m_orders.append(order);
        if (order.isName)
            break; // the name decides; later clauses never matter
    }
    if (m_orders.isEmpty()) {
        QStringList fields;
        for (const QueryFilter &f : query.filters()) {
            if (isInequality(f.op) && !fields.contains(f.field))
                fields.append(f.field);
        }
        std::sort(fields.begin(), fields.end());
        for (const QString &field : std::as_const(fields)) {
            Order order;
            order.isName = field == kDocumentIdField;
            if (!order.isName)
                order.path = parseFieldPath(field);
            nameOrdered = nameOrdered || order.isName;
            m_orders.append(order);
            if (order.isName)
                break;
        }
    }
    if (!nameOrdered) {
        Order name;
        name.isName = true;
        name.descending = m_orders.isEmpty() ? false : m_orders.last().descending;
        m_orders.append(name);
    }

    if (query.limitCount() != -1 && query.limitCount() <= 0)
        throw DocumentStoreError::invalidArgument(QStringLiteral("A query limit must be a positive number"));
    if (query.limitsToLast() && query.orders().isEmpty())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("limitToLast() queries need at least one orderBy() clause"));

    if (query.startBound())
        m_start = resolveBound(*query.startBound(), QStringLiteral("start"));
    if (query.endBound())
        m_end = resolveBound(*query.endBound(), QStringLiteral("end"));
}

QVariant QueryPlan::nameValue(const QVariant &value, const QString &context) const {
    if (kindOf(value) == ValueKind::Reference)
        return value;
    if (kindOf(value) != ValueKind::String)
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Values for the document name in %1 must be a reference, a path or an id").arg(context));
    const QString text = value.toString();
    if (text.contains(QLatin1Char('/')))
        return QVariant::fromValue(DocumentReference(text));
    if (m_query.isCollectionGroup())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("A collection group query needs full document paths for the document name in %1, not '%2'")
                .arg(context, text));
    splitDocumentPath(text);
    return QVariant::fromValue(DocumentReference(m_query.collectionPath() + QLatin1Char('/') + text));
}

QueryPlan::Bound QueryPlan::resolveBound(const QueryBound &bound, const QString &which) const {
    Bound out;
    out.inclusive = bound.inclusive;
    const QString context = QStringLiteral("the %1 cursor").arg(which);
    if (bound.snapshot) {
        const DocumentSnapshot &s = *bound.snapshot;
        if (!s.exists)
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Cannot use a missing document ('%1') as the %2 cursor").arg(s.path, which));
        for (const Order &order : m_orders) {
            if (order.isName) {
                out.values.append(QVariant::fromValue(DocumentReference(s.path)));
                continue;
            }
            const std::optional<QVariant> value = getField(s.data, order.path);
            if (!value)
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("The %1 cursor document '%2' has no field '%3' used in orderBy()")
                        .arg(which, s.path, order.path.join('.')));
            out.values.append(normalize(*value, order.path.join('.')));
        }
        return out;
    }
    if (bound.values.size() > m_orders.size())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("Too many values for the %1 cursor: it has %2, the query orders by %3 fields")
                .arg(which)
                .arg(bound.values.size())
                .arg(m_orders.size()));
    for (qsizetype i = 0; i < bound.values.size(); ++i) {
        const Order &order = m_orders[i];
        const QVariant value = normalize(bound.values[i], context);
        out.values.append(order.isName ? nameValue(value, context) : value);
    }
    return out;
}

QVariant QueryPlan::orderValue(const StoredDocument &document, const Order &order) const {
    if (order.isName)
        return QVariant::fromValue(DocumentReference(document.path));
    return fieldOf(document, order.path).value_or(QVariant());
}

bool QueryPlan::filterHolds(const Filter &filter, const StoredDocument &document) const {
    std::optional<QVariant> value;
    if (filter.isName)
        value = QVariant::fromValue(DocumentReference(document.path));
    else
        value = fieldOf(document, filter.path);
    if (!value)
        return false;
    const QVariant &v = *value;
    switch (filter.op) {
    case FilterOp::Equal:
        return valuesEqual(v, filter.value);
    case FilterOp::NotEqual:
        return kindOf(v) != ValueKind::Null && !valuesEqual(v, filter.value);
    case FilterOp::LessThan:
    case FilterOp::LessThanOrEqual:
    case FilterOp::GreaterThan:
    case FilterOp::GreaterThanOrEqual: {
        if (kindOf(v) != kindOf(filter.value) || isNaN(v))
            return false;
        const int c = compareValues(v, filter.value);
        if (filter.op == FilterOp::LessThan)
            return c < 0;
        if (filter.op == FilterOp::LessThanOrEqual)
            return c <= 0;
        if (filter.op == FilterOp::GreaterThan)
            return c > 0;
        return c >= 0;
    }
    case FilterOp::In:
        return containsEqual(filter.values, v);
    case FilterOp::NotIn:
        return kindOf(v) != ValueKind::Null && !containsEqual(filter.values, v);
    case FilterOp::ArrayContains:
        return kindOf(v) == ValueKind::Array && containsEqual(v.toList(), filter.value);
    case FilterOp::ArrayContainsAny: {
        if (kindOf(v) != ValueKind::Array)
            return false;
        const QVariantList items = v.toList();
        for (const QVariant &wanted : filter.values) {
            if (containsEqual(items, wanted))
                return true;
        }
        return false;
    }
    }
    return false;
}

bool QueryPlan::covers(const QString &documentPath) const {
    // Read in place: this runs for every candidate of every query.
    const QStringView path(documentPath);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QStringView parent = path.left(slash);
    if (m_query.isCollectionGroup())
        return parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1) == m_query.collectionId();
    return parent == m_query.collectionPath();
}

int QueryPlan::compare(const StoredDocument &a, const StoredDocument &b) const {
    for (const Order &order : m_orders) {
        int c = compareValues(orderValue(a, order), orderValue(b, order));
        if (order.descending)
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

int QueryPlan::compareKeys(const QVariantList &a, const QVariantList &b) const {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        int c = compareValues(a.at(i), b.at(i));
        if (m_orders.at(i).descending)
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

std::optional<QVariantList> QueryPlan::orderKeys(const StoredDocument &document) const {
    if (!covers(document.path))
        return std::nullopt;
    for (const Filter &filter : m_filters) {
        if (!filterHolds(filter, document))
            return std::nullopt;
    }
    QVariantList keys;
    keys.reserve(m_orders.size());
    for (const Order &order : m_orders) {
        if (order.isName) {
            keys.append(QVariant::fromValue(DocumentReference(document.path)));
            continue;
        }
        std::optional<QVariant> value = fieldOf(document, order.path);
        if (!value)
            return std::nullopt;
        keys.append(std::move(*value));
    }
    return keys;
}

std::vector<QueryPlan::Keyed> QueryPlan::kept(const QList<StoredDocument> &candidates) const {
    // Each kept document's ordering values are read once, not at every comparison.
    std::vector<Keyed> kept;
    kept.reserve(static_cast<size_t>(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        std::optional<QVariantList> keys = orderKeys(candidates.at(i));
        if (!keys)
            continue;
        if (m_start) {
            const int c = compareKeys(*keys, m_start->values);
            if (c < 0 || (c == 0 && !m_start->inclusive))
                continue;
        }
        if (m_end) {
            const int c = compareKeys(*keys, m_end->values);
            if (c > 0 || (c == 0 && !m_end->inclusive))
                continue;
        }
        Keyed entry{std::move(*keys), i};
        kept.push_back(std::move(entry));
    }
    return kept;
}

bool QueryPlan::readsFields() const {
    for (const Filter &filter : m_filters)
        if (!filter.isName)
            return true;
    for (const Order &order : m_orders)
        if (!order.isName)
            return true;
    return false;
}

qsizetype QueryPlan::count(const QList<StoredDocument> &candidates) const {
    const qsizetype all = static_cast<qsizetype>(kept(candidates).size());
    const qint64 limit = m_query.limitCount();
    return limit > 0 ? std::min<qsizetype>(all, limit) : all;
}

QList<StoredDocument> QueryPlan::run(const QList<StoredDocument> &candidates) const {
    std::vector<Keyed> kept = this->kept(candidates);
    const auto before = [this](const Keyed &a, const Keyed &b) { return compareKeys(a.keys, b.keys) < 0; };
    const qint64 limit = m_query.limitCount();
    auto first = kept.begin();
    auto last = kept.end();
    if (limit > 0 && static_cast<qint64>(kept.size()) > limit) {
        // Only the kept end is put in order: a page of a long collection costs about
        // one pass over it, not a whole sort (the ordering is total, so the page is the
        // same).
        if (m_query.limitsToLast()) {
            first = kept.end() - limit;
            std::nth_element(kept.begin(), first, kept.end(), before);
        } else {
            last = kept.begin() + limit;
            std::nth_element(kept.begin(), last, kept.end(), before);
        }
    }
    std::sort(first, last, before);
    QList<StoredDocument> result;
    result.reserve(last - first);
    for (auto it = first; it != last; ++it)
        result.append(candidates.at(it->index));
    return result;
}

// ---- changes ----------------------------------------------------------------

QByteArray formDigest(const QByteArray &blob) {
    // Two 64-bit hashes of the bytes under different seeds.
    const size_t first = qHashBits(blob.constData(), size_t(blob.size()), size_t(0x9e3779b97f4a7c15ULL));
    const size_t second = qHashBits(blob.constData(), size_t(blob.size()), size_t(0xc2b2ae3d27d4eb4fULL));
    QByteArray digest(int(2 * sizeof(size_t)), Qt::Uninitialized);
    std::memcpy(digest.data(), &first, sizeof first);
    std::memcpy(digest.data() + sizeof first, &second, sizeof second);
    return digest;
}

static bool sameContent(const StoredDocument &a, const StoredDocument &b) {
    // Every write gives a document a new version, so an equal one is equal data. A
    // rewrite of the same data has a new version but equal stored forms (or digests of
    // them, where one side kept only that), or equal data where one side kept no stored
    // form.
    if (a.version != 0 && a.version == b.version)
        return true;
    if (!a.blob.isEmpty() && !b.blob.isEmpty())
        return a.blob == b.blob;
    if (!a.digest.isEmpty() || !b.digest.isEmpty()) {
        const QByteArray first = a.digest.isEmpty() ? formDigest(a.blob) : a.digest;
        const QByteArray second = b.digest.isEmpty() ? formDigest(b.blob) : b.digest;
        return (!a.digest.isEmpty() || !a.blob.isEmpty()) && (!b.digest.isEmpty() || !b.blob.isEmpty()) &&
               first == second;
    }
    if (a.decoded && b.decoded)
        return sameData(a.data, b.data);
    return false;
}

QList<DocumentChange> diffResults(const QueryPlan &plan, const QList<StoredDocument> &before,
                                  const QList<StoredDocument> &after) {
    QHash<QString, const StoredDocument *> oldByPath;
    for (const StoredDocument &d : before)
        oldByPath.insert(d.path, &d);
    QSet<QString> newPaths;
    for (const StoredDocument &d : after)
        newPaths.insert(d.path);

    QList<DocumentChange> changes;
    QList<StoredDocument> tracker = before;
    auto indexOf = [&tracker](const QString &path) {
        for (qsizetype i = 0; i < tracker.size(); ++i) {
            if (tracker[i].path == path)
                return static_cast<int>(i);
        }
        return -1;
    };
    auto insertSorted = [&tracker, &plan](const StoredDocument &d) {
        const auto it = std::lower_bound(
            tracker.begin(), tracker.end(), d,
            [&plan](const StoredDocument &a, const StoredDocument &b) { return plan.compare(a, b) < 0; });
        const int index = static_cast<int>(it - tracker.begin());
        tracker.insert(index, d);
        return index;
    };

    for (const StoredDocument &d : before) {
        if (newPaths.contains(d.path))
            continue;
        DocumentChange change;
        change.type = DocumentChange::Type::Removed;
        change.document = toSnapshot(d);
        change.oldIndex = indexOf(d.path);
        tracker.removeAt(change.oldIndex);
        changes.append(change);
    }
    for (const StoredDocument &d : after) {
        if (oldByPath.contains(d.path))
            continue;
        DocumentChange change;
        change.type = DocumentChange::Type::Added;
        change.document = toSnapshot(d);
        change.newIndex = insertSorted(d);
        changes.append(change);
    }
    for (const StoredDocument &d : after) {
        const StoredDocument *old = oldByPath.value(d.path);
        if (!old || sameContent(*old, d))
            continue;
        DocumentChange change;
        change.type = DocumentChange::Type::Modified;
        change.document = toSnapshot(d);
        change.oldIndex = indexOf(d.path);
        tracker.removeAt(change.oldIndex);
        change.newIndex = insertSorted(d);
        changes.append(change);
    }
    return changes;
}

} // namespace qm::platform::docstore
