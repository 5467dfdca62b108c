#pragma once
// Values inside the document store: checking and normalising what callers write,
// the stored binary form, the store's total order of values, field paths, and
// applying a write (with its sentinels) to a document's data.

#include "platform/documents/document_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm::platform::docstore {

// The kinds of value in the order the store sorts them.
enum class ValueKind { Null, Boolean, Number, Timestamp, String, Bytes, Reference, Array, Map };

// The kind of a normalised value.
ValueKind kindOf(const QVariant &value);
bool isNaN(const QVariant &value);

// Turns a caller's value into its stored form: integers become qint64, floats
// double, times UTC with millisecond precision, string lists and hashes lists and
// maps, JSON values their variant form. Throws invalid-argument for sentinels
// (they are only allowed where the write code expects them) and for types the
// store cannot hold; where names the field in the message.
QVariant normalize(const QVariant &value, const QString &where);

// -1, 0 or 1 in the store's order: kinds first (null < bool < numbers <
// timestamps < strings < bytes < references < arrays < maps), then by value.
// Integers and doubles compare numerically; NaN sorts below every other number
// and equals itself; strings compare by their UTF-8 bytes.
int compareValues(const QVariant &a, const QVariant &b);
inline bool valuesEqual(const QVariant &a, const QVariant &b) { return compareValues(a, b) == 0; }

// The stored form of a document's data; decodeData throws internal when the bytes
// are damaged.
QByteArray encodeData(const QVariantMap &data);
QVariantMap decodeData(const QByteArray &bytes);
// Reads the stored form through without keeping anything: throws exactly when
// decodeData would, at a fraction of its cost.
void checkForm(const QByteArray &bytes);

// Dotted field paths ("a.b.c"). Throws invalid-argument for an empty path or segment.
using FieldPath = QStringList;
FieldPath parseFieldPath(const QString &dotted);
std::optional<QVariant> getField(const QVariantMap &data, const FieldPath &path);
// The same read from the stored form, decoding only that field: what getField gives
// for the decoded data. Throws internal when the bytes are damaged.
std::optional<QVariant> readField(const QByteArray &bytes, const FieldPath &path);
// Sets the value, creating (or replacing non-map) intermediate maps.
void setField(QVariantMap &data, const FieldPath &path, const QVariant &value);
void removeField(QVariantMap &data, const FieldPath &path);

// The data a set() leaves behind, given the current data (nullopt when the
// document is missing). Sentinels resolve against the result; serverTime stands
// for the store's "now". Throws invalid-argument for bad input.
QVariantMap applySet(const std::optional<QVariantMap> &current, const QVariantMap &data, const SetOptions &options,
                     const QDateTime &serverTime);
// The data an update() of existing data leaves behind (keys are field paths).
QVariantMap applyUpdate(const QVariantMap &current, const QVariantMap &fields, const QDateTime &serverTime);

} // namespace qm::platform::docstore
