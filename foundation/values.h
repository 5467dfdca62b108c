#pragma once
// The decoded map: records are read from and written to QVariantMap values whose
// leaves are QString, bool, qint64/double, QDateTime, QByteArray, QVariantList and
// QVariantMap (and null QVariant). These helpers convert to and from JSON and read
// fields tolerantly: several spellings of a key, and a default when none holds a
// usable value.

#include <QAnyStringView>
#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>

namespace qm {

using ValueMap = QVariantMap;
using ValueList = QVariantList;
using KeyNames = std::initializer_list<QAnyStringView>;

namespace json {

struct DecodeError {
    QString message;
    int offset = -1;
};

// Decodes any JSON text (object, array or scalar). Numbers without a fraction that
// fit in 64 bits become qint64, others double.
std::optional<QVariant> decode(const QByteArray &text, DecodeError *error = nullptr);
// Decodes JSON text that must be an object.
std::optional<QVariantMap> decodeMap(const QByteArray &text, DecodeError *error = nullptr);

// Encodes a value as JSON. QDateTime becomes ISO-8601 text with milliseconds
// (UTC as "Z"), QByteArray base64, anything else by its QVariant conversion;
// values without a JSON form become null.
QByteArray encode(const QVariant &value, bool indented = false);

QJsonValue toJsonValue(const QVariant &value);
QVariant fromJsonValue(const QJsonValue &value);

} // namespace json

// Returns the first key's value that is present and not null.
std::optional<QVariant> readAny(const QVariantMap &map, KeyNames keys);

// Text: strings as they are, numbers and booleans in their text form.
QString readString(const QVariantMap &map, KeyNames keys, const QString &fallback = {});
QString readString(const QVariantMap &map, QAnyStringView key, const QString &fallback = {});
// Optional text: nullopt when no key holds a value.
std::optional<QString> readOptString(const QVariantMap &map, KeyNames keys);

// Whole numbers: integers, doubles (truncated toward zero) and numeric text.
qint64 readInt(const QVariantMap &map, KeyNames keys, qint64 fallback = 0);
qint64 readInt(const QVariantMap &map, QAnyStringView key, qint64 fallback = 0);
std::optional<qint64> readOptInt(const QVariantMap &map, KeyNames keys);

// Decimals: any number and numeric text.
double readDouble(const QVariantMap &map, KeyNames keys, double fallback = 0.0);
double readDouble(const QVariantMap &map, QAnyStringView key, double fallback = 0.0);

// Yes/no: booleans, the texts "true"/"false" (any case), and the numbers 1 and 0.
bool readBool(const QVariantMap &map, KeyNames keys, bool fallback = false);
bool readBool(const QVariantMap &map, QAnyStringView key, bool fallback = false);

// Maps and lists: the value when it has that shape, else the fallback (empty).
QVariantMap readMap(const QVariantMap &map, KeyNames keys);
QVariantMap readMap(const QVariantMap &map, QAnyStringView key);
QVariantList readList(const QVariantMap &map, KeyNames keys);
QVariantList readList(const QVariantMap &map, QAnyStringView key);
// A list of texts; items that are not text (or numbers) are skipped.
QStringList readStringList(const QVariantMap &map, KeyNames keys);
QStringList readStringList(const QVariantMap &map, QAnyStringView key);

// Times: QDateTime, ISO-8601 text, or milliseconds since the epoch as a number.
// Returned in UTC; nullopt when absent or unreadable.
std::optional<QDateTime> readDateTime(const QVariantMap &map, KeyNames keys);
std::optional<QDateTime> readDateTime(const QVariantMap &map, QAnyStringView key);

// Conversions of one value, shared by the readers above.
std::optional<qint64> toInt(const QVariant &value);
std::optional<double> toDouble(const QVariant &value);
std::optional<bool> toBool(const QVariant &value);
std::optional<QDateTime> toDateTime(const QVariant &value);
// Whether the value holds one of the integer types (not a decimal, not text).
bool isWholeNumber(const QVariant &value);
bool isMap(const QVariant &value);
bool isList(const QVariant &value);
bool isNull(const QVariant &value);

// ISO-8601 with milliseconds, "Z" for UTC.
QString isoString(const QDateTime &time);

} // namespace qm
