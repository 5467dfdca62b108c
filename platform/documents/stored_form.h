#pragma once
// Documents as their stored forms, for a reader that turns big documents straight into
// records of its own with no map of values in between: a query listener that hands out
// the forms (listenStoredForms), and the reader that walks one (StoredFormReader).
//
// The reader walks the form one value after another. A value it decodes comes out as
// decoding the whole document gives it; a value it passes over is not decoded at all.
// Damaged bytes throw DocumentStoreError "internal" (a form handed out by a listener was
// checked whole before).
//
//   StoredFormReader form(snapshot.formAt(k));
//   for (quint32 i = 0, n = form.openMap(); i < n; ++i) {
//       if (form.name() == StoredFormReader::nameForm(u"title"))
//           title = form.value().toString();
//       else
//           form.skip();
//   }

#include "platform/documents/document_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>
#include <QVariant>

#include <functional>

namespace qm::platform {

struct StoredFormsSnapshot {
    // The documents in the query's order; a document given as its stored form has its
    // data left empty.
    QuerySnapshot snapshot;
    // One per document of snapshot.documents, in the same order: its stored form, or
    // empty when it came decoded. Empty as a whole when every document came decoded.
    QList<QByteArray> forms;

    QByteArray formAt(qsizetype i) const { return i < forms.size() ? forms.at(i) : QByteArray(); }
};
using StoredFormsCallback = std::function<void(const StoredFormsSnapshot &)>;

// A query listener of store whose documents come as their stored forms: each is checked
// whole (a damaged one fails the listener, as it fails listen's) but not decoded, and a
// change is told as listen tells it. A store that keeps no stored forms hands out decoded
// data, as listen does.
ListenerRegistration listenStoredForms(DocumentStore &store, const Query &query, StoredFormsCallback onNext,
                                       SnapshotErrorCallback onError = {});

class StoredFormReader {
public:
    enum class Kind { Null, Boolean, Integer, Double, Timestamp, String, Bytes, Reference, Array, Map };

    // The form of a whole document (its format is checked); the document's map is the
    // first value.
    explicit StoredFormReader(QByteArray form);

    // The kind of the next value, without reading it.
    Kind next() const;
    // Reads the head of the next value, which must be an array (or a map), and gives how
    // many elements (entries) follow. An entry is its name(), then its value. close() goes
    // back to the level of the array or map once all of them are read.
    quint32 openArray();
    quint32 openMap();
    void close();
    // The next entry's name, as the form holds it (UTF-16, big-endian): compare it with
    // nameForm of the name looked for.
    QByteArrayView name();
    static QByteArray nameForm(QStringView name);
    // Decodes the next value.
    QVariant value();
    // Passes over the next value.
    void skip();

private:
    QByteArray m_form;
    qsizetype m_at = 0;
    int m_depth = 0;
};

} // namespace qm::platform
