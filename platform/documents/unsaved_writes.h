#pragma once
// Writes that failed because the document file turned out damaged, kept in a file of
// their own beside it ("documents.sqlite.unsaved"), so that what the person wrote then
// outlives the program's memory. Each failed write is one record appended to the file
// and flushed to the disk: the time it was asked for and its operations, in the stored
// form of document values; sealed under the store's key when the store seals its rows
// (nothing of it is readable in the file then).
//
// The file: "QMUNSAVED1\n", then records of a 4-byte big-endian length and that many
// bytes.

#include "platform/documents/document_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace qm::platform::unsaved {

// The first bytes of a sealed record.
QByteArray sealedRecordMagic();

// One write in its stored form ("kind", "path", "data", "merge", "mergeFields"), with data
// as the caller keeps it (the local cache wraps its special values first), and back;
// nullopt for a record of an unknown kind or an invalid path.
QVariantMap operationRecord(const WriteOperation &write, const QVariant &data);
std::optional<WriteOperation> operationFrom(const QVariantMap &record);
// The longest file read back.
constexpr qint64 kMaxFileBytes = 1LL << 30;

// Appends writes to the file at path (made owner-only when new); key seals them, an
// empty key keeps them in the plain form. false, with the reason in failure, when they
// could not be written.
bool keep(const QString &path, const QList<WriteOperation> &writes, const QDateTime &when, const QByteArray &key,
          QString *failure = nullptr);

struct KeptWrite {
    QDateTime when;
    QList<WriteOperation> writes;
};
// The writes kept in the file at path, oldest first; key opens sealed records. nullopt,
// with the reason in failure, when the file cannot be read whole (a record cut short
// by a crash ends the list instead: what came before it is given).
std::optional<QList<KeptWrite>> read(const QString &path, const QByteArray &key, QString *failure = nullptr);
// The same from the file's bytes.
std::optional<QList<KeptWrite>> parse(const QByteArray &bytes, const QByteArray &key, QString *failure = nullptr);

} // namespace qm::platform::unsaved
