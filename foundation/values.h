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
// Adds the compact encoding of a value (json::encode's bytes) to out: a message with a
// long text is written into one buffer, without a copy of it made on the way.
void encodeInto(QByteArray &out, const QVariant &value);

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
// Whether the value holds a number: a whole number or a decimal (not numeric text).
bool isNumber(const QVariant &value);
bool isMap(const QVariant &value);
bool isList(const QVariant &value);
bool isNull(const QVariant &value);
// A number as a whole number, a decimal truncated toward zero; none for anything else
// (numeric text included) and for decimals that are not finite.
std::optional<qint64> truncatedNumber(const QVariant &value);
// The value as a map when it is one (a map or hash), else an empty map.
QVariantMap mapOf(const QVariant &value);
// The value as a list when it is one, else an empty list.
QVariantList listOf(const QVariant &value);

// ISO-8601 with milliseconds, "Z" for UTC.
QString isoString(const QDateTime &time);

// ---- text forms of one value -----------------------------------------------------
// Each form below says what becomes of a value that is not text; pick the one whose
// rule the caller needs rather than writing another.

// Only a real string: the text of a QString value, empty for anything else.
QString stringText(const QVariant &value);

// Qt's own text of a scalar: texts as they are, whole numbers in decimal, decimals in
// the shortest form that reads back the same, true/false, times in ISO-8601 with
// milliseconds (in their own zone), bytes as UTF-8. Empty for null, maps and lists
// (Qt has no text for them; a QStringList of exactly one item reads as that item).
QString scalarText(const QVariant &value);

// A text or a number: texts as they are, whole numbers in decimal, decimals with up to
// 15 significant digits. Empty for everything else: true/false, times, null, maps,
// lists and numbers that are not finite.
QString textOrNumber(const QVariant &value);

// How textForm writes a decimal number (a double or float).
enum class DecimalForm {
    Digits15,     // at most 15 significant digits: 0.1 + 0.2 reads "0.3"
    Shortest,     // the fewest digits that read back the same (Qt's own form): "0.1", "3"
    Digits17,     // 17 significant digits, every digit of a double: 0.1 reads "0.10000000000000001"
    PointOnWhole, // shortest, but a whole decimal keeps ".0" ("3.0"), the form older chat records hold
};

// The text form of any value: texts as they are, whole numbers in decimal, decimals as
// asked, true/false, times in ISO-8601 with milliseconds in UTC, bytes as UTF-8, maps
// and lists as compact JSON. Empty for null.
QString textForm(const QVariant &value, DecimalForm decimals = DecimalForm::Digits15);

// A text as it is, any other value as its compact JSON: null reads "null", a time its
// quoted ISO-8601 form. What a person reads when the value's kind matters.
QString textOrJson(const QVariant &value);

} // namespace qm
