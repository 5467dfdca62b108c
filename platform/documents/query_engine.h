#pragma once
// Query evaluation over a collection's documents: filters, the full ordering
// (explicit orderBy clauses, implicit ones for inequality filters, and the
// document name last), cursors and limits; and the document changes between two
// results of the same query.

#include "platform/documents/document_store.h"
#include "platform/documents/document_values.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace qm::platform::docstore {

// A document as read from storage. A query reads its candidates' fields straight from
// the stored form and decodes only the documents it returns (decoded false until then).
struct StoredDocument {
    QString path;
    QByteArray blob; // the stored form; equal blobs mean equal data
    QVariantMap data;
    qint64 version = 0;
    bool decoded = true;
    // A digest of the stored form, kept in place of the form and the data where only a
    // change check needs the document (formDigest).
    QByteArray digest;
};

// A 128-bit digest of a stored form: equal forms give equal digests, and different ones
// differ but for a chance too small to matter for telling a change.
QByteArray formDigest(const QByteArray &blob);

// A field of the document: from its data once decoded, else from its stored form.
std::optional<QVariant> fieldOf(const StoredDocument &document, const FieldPath &path);

DocumentSnapshot toSnapshot(const StoredDocument &document);
DocumentSnapshot missingSnapshot(const DocumentReference &document);

class QueryPlan {
public:
    // Checks the query; throws invalid-argument when it cannot run.
    explicit QueryPlan(const Query &query);

    const Query &query() const { return m_query; }
    // Order of two documents under the query's full ordering.
    int compare(const StoredDocument &a, const StoredDocument &b) const;
    // The query's result from candidates (every document of the collection or group).
    QList<StoredDocument> run(const QList<StoredDocument> &candidates) const;
    // How many documents the result of candidates holds, without putting them in order.
    qsizetype count(const QList<StoredDocument> &candidates) const;
    // True when a document at path belongs to the collection or group queried.
    bool covers(const QString &documentPath) const;
    // False when the filters, the ordering and the cursors use only the document name:
    // then the result is had from the candidates' paths alone, without their data.
    bool readsFields() const;

private:
    struct Filter {
        FieldPath path;
        bool isName = false;
        FilterOp op = FilterOp::Equal;
        QVariant value;
        QVariantList values; // for in, not-in and array-contains-any
    };
    struct Order {
        FieldPath path;
        bool isName = false;
        bool descending = false;
    };
    struct Bound {
        QVariantList values;
        bool inclusive = true;
    };

    QVariant nameValue(const QVariant &value, const QString &context) const;
    QVariant orderValue(const StoredDocument &document, const Order &order) const;
    Bound resolveBound(const QueryBound &bound, const QString &which) const;
    // Order of two lists of ordering values (or a document's values and a cursor's, on
    // the cursor's length) under the query's directions.
    int compareKeys(const QVariantList &a, const QVariantList &b) const;
    // The document's values for the query's ordering, when it is in the result's
    // collection, passes the filters and has every ordering field (nullopt otherwise).
    std::optional<QVariantList> orderKeys(const StoredDocument &document) const;
    bool filterHolds(const Filter &filter, const StoredDocument &document) const;

    // A document of the result, with its ordering values read once.
    struct Keyed {
        QVariantList keys;
        qsizetype index;
    };
    // The candidates in the result, in the candidates' order.
    std::vector<Keyed> kept(const QList<StoredDocument> &candidates) const;

    Query m_query;
    QList<Filter> m_filters;
    QList<Order> m_orders;
    std::optional<Bound> m_start;
    std::optional<Bound> m_end;
};

// Whether a filter of op compares by order or excludes values (!=, <, <=, >, >=, not-in):
// such a field must lead the query's order.
bool isInequality(FilterOp op);

// The changes that turn before into after (both results of plan), in the order
// removed, added, modified, each in query order, with running indexes.
QList<DocumentChange> diffResults(const QueryPlan &plan, const QList<StoredDocument> &before,
                                  const QList<StoredDocument> &after);

} // namespace qm::platform::docstore
