#pragma once
// The store's values, writes and queries in the engine's protocol buffers, and the
// engine's answers back. Only the cloud store's own sources include this header: it
// brings the generated Firestore and gRPC headers.

#include "platform/documents/document_store.h"
#include "platform/documents/document_values.h"

#include <google/firestore/v1/document.pb.h>
#include <google/firestore/v1/query.pb.h>
#include <google/firestore/v1/write.pb.h>
#include <grpcpp/support/status.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace qm::platform::firestore {

namespace v1 = google::firestore::v1;

// The engine's names of documents: "projects/P/databases/D/documents/<path>".
class Names {
public:
    Names() = default;
    Names(const QString &projectId, const QString &databaseId);

    const QString &database() const { return m_database; }
    const QString &root() const { return m_root; }
    std::string name(const QString &documentPath) const;
    // The parent of a collection's documents: the root or a document's name.
    std::string collectionParent(const QString &collectionPath) const;
    // The path under the root of an engine's name; throws internal for a name of
    // another database.
    QString pathOf(const std::string &name) const;

private:
    QString m_database;
    QString m_root;
};

// A field path as the engine writes it: segments that are not plain identifiers in
// backquotes ("a.`b c`"), the document name as "__name__".
std::string quotedFieldPath(const docstore::FieldPath &path);

// A normalised value (document_values.h) and back. Timestamps keep milliseconds, as
// the embedded store does.
void toValue(const QVariant &value, v1::Value *out, const Names &names);
QVariant fromValue(const v1::Value &value, const Names &names);
QVariantMap fromFields(const google::protobuf::Map<std::string, v1::Value> &fields, const Names &names);

DocumentSnapshot toSnapshot(const v1::Document &document, const Names &names);

// A write of the interface as the engine's Write: the data normalised, sentinels
// turned into field transforms, a merge or update into a field mask. Throws
// invalid-argument for data the store does not take.
v1::Write toWrite(const WriteOperation &write, const Names &names);

// A query as the engine's StructuredQuery and the parent it runs under, with the
// full ordering written out (the implicit orders for inequality filters and the
// document name), so that cursors from a snapshot name every ordering field. A
// limitToLast query is sent in the reverse order: its results come back reversed.
struct EngineQuery {
    std::string parent;
    v1::StructuredQuery query;
    bool reversed = false;
};
EngineQuery toEngineQuery(const Query &query, const Names &names);

// The interface's error for a gRPC status, with the engine's own sentence.
DocumentStoreError toError(const grpc::Status &status);
QString errorCodeName(grpc::StatusCode code);

} // namespace qm::platform::firestore
