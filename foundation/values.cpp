#include "foundation/values.h"

#include "foundation/json_size.h"
#include "foundation/ordered_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// A QVariant holding an OrderedMap reads as a map through QVariant::toMap.
[[maybe_unused]] const bool kOrderedMapReadsAsMap =
    QMetaType::registerConverter<OrderedMap, QVariantMap>(&OrderedMap::toMap);

bool isOrderedMap(const QVariant &value) { return value.metaType() == QMetaType::fromType<OrderedMap>(); }

} // namespace

OrderedMap::OrderedMap(std::initializer_list<Member> members) {
    for (const Member &member : members)
        insert(member.first, member.second);
}

OrderedMap::OrderedMap(const QVariantMap &map) {
    m_members.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m_members.append({it.key(), it.value()});
}

void OrderedMap::insert(const QString &key, const QVariant &value) {
    for (Member &member : m_members) {
        if (member.first == key) {
            member.second = value;
            return;
        }
    }
    m_members.append({key, value});
}

void OrderedMap::remove(const QString &key) {
    m_members.removeIf([&key](const Member &member) { return member.first == key; });
}

bool OrderedMap::contains(const QString &key) const {
    return std::any_of(m_members.cbegin(), m_members.cend(), [&key](const Member &m) { return m.first == key; });
}

QVariant OrderedMap::value(const QString &key) const {
    for (const Member &member : m_members) {
        if (member.first == key)
            return member.second;
    }
    return {};
}

QStringList OrderedMap::keys() const {
    QStringList out;
    out.reserve(m_members.size());
    for (const Member &member : m_members)
        out.append(member.first);
    return out;
}

QVariantMap OrderedMap::toMap() const {
    QVariantMap out;
    for (const Member &member : m_members)
        out.insert(member.first, member.second);
    return out;
}

QVariant inKeyOrder(const QVariant &value, const QStringList &order) {
    if (isList(value)) {
        QVariantList items = value.toList();
        for (QVariant &item : items)
            item = inKeyOrder(item, order);
        return items;
    }
    if (!isMap(value))
        return value;
    const QVariantMap map = value.toMap();
    OrderedMap out;
    for (const QString &key : order) {
        if (map.contains(key))
            out.insert(key, inKeyOrder(map.value(key), order));
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!out.contains(it.key()))
            out.insert(it.key(), inKeyOrder(it.value(), order));
    }
    return QVariant::fromValue(out);
}

namespace json {

namespace {

// The member names of one decoded text, each held once: a list of ten thousand
// records repeats the same few dozen names, and every map's copy would otherwise
// hold its own.
class KeyNames {
public:
    QString shared(const QString &key) {
        const auto it = m_names.constFind(key);
        if (it != m_names.cend())
            return *it;
        if (m_names.size() < kMaxNames)
            m_names.insert(key);
        return key;
    }

private:
    // Names past this many (a map keyed by ids, say) are not worth keeping.
    static constexpr qsizetype kMaxNames = 4096;
    QSet<QString> m_names;
};

QVariant fromJsonValueNaming(const QJsonValue &value, KeyNames &names) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const QVariant v = value.toVariant(); // qlonglong for integers, double otherwise
        if (v.typeId() == QMetaType::LongLong)
            return v.toLongLong();
        const double d = value.toDouble();
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QVariantList out;
        const QJsonArray arr = value.toArray();
        out.reserve(arr.size());
        for (const auto &item : arr)
            out.append(fromJsonValueNaming(item, names));
        return out;
    }
    case QJsonValue::Object: {
        QVariantMap out;
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it)
            out.insert(names.shared(it.key()), fromJsonValueNaming(it.value(), names));
        return out;
    }
    }
    return QVariant();
}

} // namespace

QVariant fromJsonValue(const QJsonValue &value) {
    KeyNames names;
    return fromJsonValueNaming(value, names);
}

QJsonValue toJsonValue(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);
    if (isOrderedMap(value)) // QJsonObject sorts the members: json::encode keeps their order
        return toJsonValue(value.toMap());
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QJsonValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QJsonValue(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Null);
        return d;
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    case QMetaType::QDateTime:
        return isoString(value.toDateTime());
    case QMetaType::QStringList: {
        QJsonArray arr;
        for (const auto &s : value.toStringList())
            arr.append(s);
        return arr;
    }
    case QMetaType::QVariantList: {
        QJsonArray arr;
        for (const auto &item : value.toList())
            arr.append(toJsonValue(item));
        return arr;
    }
    case QMetaType::QVariantMap: {
        QJsonObject obj;
        const QVariantMap m = value.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj.insert(it.key(), toJsonValue(it.value()));
        return obj;
    }
    case QMetaType::QVariantHash: {
        QJsonObject obj;
        const QVariantHash m = value.toHash();
        for (auto it = m.begin(); it != m.end(); ++it)
            obj.insert(it.key(), toJsonValue(it.value()));
        return obj;
    }
    case QMetaType::QJsonValue:
        return value.toJsonValue();
    case QMetaType::QJsonObject:
        return value.toJsonObject();
    case QMetaType::QJsonArray:
        return value.toJsonArray();
    default:
        break;
    }
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString) {
        QJsonArray arr;
        for (const auto &item : value.toList())
            arr.append(toJsonValue(item));
        return arr;
    }
    if (value.canConvert<QString>())
        return value.toString();
    return QJsonValue(QJsonValue::Null);
}

std::optional<QVariant> decode(const QByteArray &text, DecodeError *error) {
    // An array or an object parses as it is: no copy of a large text.
    const qsizetype first = std::find_if_not(text.cbegin(), text.cend(),
                                             [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }) -
                            text.cbegin();
    if (first < text.size() && (text.at(first) == '[' || text.at(first) == '{')) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            if (error) {
                error->message = parseError.errorString();
                error->offset = parseError.offset;
            }
            return std::nullopt;
        }
        return doc.isArray() ? fromJsonValue(doc.array()) : fromJsonValue(doc.object());
    }
    // Wrap in an array so that scalars at the top level parse as well.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        if (error) {
            error->message = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                          : QStringLiteral("expected one JSON value");
            error->offset = parseError.error != QJsonParseError::NoError ? std::max(0, parseError.offset - 1) : 0;
        }
        return std::nullopt;
    }
    return fromJsonValue(doc.array().at(0));
}

std::optional<QVariantMap> decodeMap(const QByteArray &text, DecodeError *error) {
    auto v = decode(text, error);
    if (!v)
        return std::nullopt;
    if (v->typeId() != QMetaType::QVariantMap) {
        if (error) {
            error->message = QStringLiteral("expected a JSON object");
            error->offset = 0;
        }
        return std::nullopt;
    }
    return v->toMap();
}

namespace {

bool holdsOrderedMap(const QVariant &value) {
    if (isOrderedMap(value))
        return true;
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash ||
        value.typeId() == QMetaType::QVariantList) {
        const QVariantList items = value.typeId() == QMetaType::QVariantList  ? value.toList()
                                   : value.typeId() == QMetaType::QVariantMap ? value.toMap().values()
                                                                              : value.toHash().values();
        return std::any_of(items.cbegin(), items.cend(), holdsOrderedMap);
    }
    return false;
}

// Writes JSON by hand where the order of members matters: compact when spaces is 0,
// else each member and item on a line of its own, indented by spaces per level.
void writeJson(QByteArray &out, const QVariant &value, int spaces, int depth) {
    const auto newLine = [&out, spaces](int level) {
        if (spaces > 0)
            out.append('\n').append(QByteArray(qsizetype(level) * spaces, ' '));
    };
    QList<OrderedMap::Member> members;
    if (isOrderedMap(value)) {
        members = value.value<OrderedMap>().members();
    } else if (value.typeId() == QMetaType::QVariantMap) {
        members = OrderedMap(value.toMap()).members();
    } else if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap sorted;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            sorted.insert(it.key(), it.value());
        members = OrderedMap(sorted).members();
    } else if (isList(value)) {
        const QVariantList items = value.toList();
        out.append('[');
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out.append(',');
            newLine(depth + 1);
            writeJson(out, items.at(i), spaces, depth + 1);
        }
        if (!items.isEmpty())
            newLine(depth);
        out.append(']');
        return;
    } else {
        const QJsonValue jv = toJsonValue(value);
        if (jv.isObject() || jv.isArray())
            writeJson(out, fromJsonValue(jv), spaces, depth);
        else
            out.append(encode(value));
        return;
    }
    out.append('{');
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out.append(',');
        newLine(depth + 1);
        out.append(encode(members.at(i).first)).append(spaces > 0 ? ": " : ":");
        writeJson(out, members.at(i).second, spaces, depth + 1);
    }
    if (!members.isEmpty())
        newLine(depth);
    out.append('}');
}

// Reads JSON text already known to be valid, keeping the order of every object's members.
class OrderedReader {
public:
    explicit OrderedReader(const QByteArray &text) : m_text(text) {}

    QVariant value() {
        skipSpace();
        const char c = peek();
        if (c == '{') {
            ++m_pos;
            OrderedMap map;
            skipSpace();
            while (peek() != '}') {
                const QString key = decode(stringToken()).value_or(QVariant()).toString();
                skipSpace();
                ++m_pos; // ':'
                map.insert(key, value());
                skipSpace();
                if (peek() == ',') {
                    ++m_pos;
                    skipSpace();
                }
            }
            ++m_pos;
            return QVariant::fromValue(map);
        }
        if (c == '[') {
            ++m_pos;
            QVariantList list;
            skipSpace();
            while (peek() != ']') {
                list.append(value());
                skipSpace();
                if (peek() == ',')
                    ++m_pos;
                skipSpace();
            }
            ++m_pos;
            return list;
        }
        if (c == '"')
            return decode(stringToken()).value_or(QVariant());
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !QByteArrayView(",]} \t\r\n").contains(m_text.at(m_pos)))
            ++m_pos;
        return decode(m_text.mid(start, m_pos - start)).value_or(QVariant());
    }

private:
    char peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : '\0'; }
    void skipSpace() {
        while (m_pos < m_text.size() && QByteArrayView(" \t\r\n").contains(m_text.at(m_pos)))
            ++m_pos;
    }
    // The quoted text at the place, quotes and escapes as written.
    QByteArray stringToken() {
        const qsizetype start = m_pos++;
        while (m_pos < m_text.size() && m_text.at(m_pos) != '"')
            m_pos += m_text.at(m_pos) == '\\' ? 2 : 1;
        ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    const QByteArray &m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<OrderedMap> decodeOrdered(const QByteArray &text, DecodeError *error) {
    if (!decodeMap(text, error))
        return std::nullopt;
    return OrderedReader(text).value().value<OrderedMap>();
}

QByteArray encodeIndented(const QVariant &value, int spaces) {
    QByteArray out;
    writeJson(out, value, std::max(spaces, 1), 0);
    return out.append('\n');
}

namespace {

// A value encoded through QJsonDocument (compact or indented).
QByteArray encodeThroughDocument(const QVariant &value, bool indented) {
    const QJsonValue jv = toJsonValue(value);
    const auto format = indented ? QJsonDocument::Indented : QJsonDocument::Compact;
    if (jv.isObject())
        return QJsonDocument(jv.toObject()).toJson(format).trimmed();
    if (jv.isArray())
        return QJsonDocument(jv.toArray()).toJson(format).trimmed();
    // Scalars: encode inside an array and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{jv}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Adds a text as a JSON string, a stretch at a time through QJsonDocument: a long text
// is never copied whole on its way. A stretch never ends between the two halves of a
// pair, so the stretches' escapes put together are the whole text's, lone halves and all.
void appendJsonString(QByteArray &out, QStringView text) {
    constexpr qsizetype kStretch = 16 * 1024;
    out.append('"');
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + kStretch);
        if (to < text.size() && text.at(to - 1).isHighSurrogate() && text.at(to).isLowSurrogate())
            ++to;
        const QStringView stretch = text.mid(from, to - from);
        // Printable ASCII without a quote or a back slash is written as it is (what
        // QJsonDocument writes for it), without a document for a short key or word.
        const bool plain = std::all_of(stretch.begin(), stretch.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != QLatin1Char('"') && c != QLatin1Char('\\');
        });
        if (plain) {
            const qsizetype at = out.size();
            out.resize(at + stretch.size());
            char *into = out.data() + at;
            for (const QChar c : stretch)
                *into++ = char(c.unicode());
        } else {
            const QByteArray quoted = encodeThroughDocument(QVariant(stretch.toString()), false);
            out.append(QByteArrayView(quoted).sliced(1, quoted.size() - 2));
        }
        from = to;
    }
    out.append('"');
}

// Whether every key is ASCII: QJsonObject then surely keeps the members in the map's
// order. A map with other keys is left to QJsonDocument, which orders them itself.
bool asciiKeys(const QVariantMap &map) {
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        for (const QChar c : it.key()) {
            if (c.unicode() >= 0x80)
                return false;
        }
    }
    return true;
}

// Writes the compact JSON that QJsonDocument writes for the value, straight into out:
// lists and maps member by member and texts a stretch at a time, so that a long text in
// a message is not copied into a document and its writer's buffer first; other values
// (and maps with keys beyond ASCII) through QJsonDocument.
void writeCompact(QByteArray &out, const QVariant &value) {
    if (!value.isValid() || value.isNull()) {
        out.append(encodeThroughDocument(value, false));
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        appendJsonString(out, value.toString());
        return;
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        out.append('[');
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out.append(',');
            writeCompact(out, items.at(i));
        }
        out.append(']');
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (!asciiKeys(map))
            break;
        out.append('{');
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it != map.cbegin())
                out.append(',');
            appendJsonString(out, it.key());
            out.append(':');
            writeCompact(out, it.value());
        }
        out.append('}');
        return;
    }
    default:
        break;
    }
    out.append(encodeThroughDocument(value, false));
}

} // namespace

void encodeInto(QByteArray &out, const QVariant &value) {
    if (holdsOrderedMap(value))
        writeJson(out, value, 0, 0);
    else
        writeCompact(out, value);
}

namespace {

// The most bytes a text takes as a JSON string, quotes and all.
qsizetype stringSizeAtMost(QStringView text) { return 2 + stringContentsSize(text); }

template <class Members>
qsizetype membersSizeAtMost(const Members &members) {
    qsizetype n = 2 + std::max<qsizetype>(0, qsizetype(members.size()) - 1);
    for (const auto &[key, value] : members)
        n += stringSizeAtMost(key) + 1 + encodedSizeAtMost(value);
    return n;
}

} // namespace

qsizetype stringContentsSize(QStringView text) {
    qsizetype n = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            const bool shortEscape =
                u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t';
            n += shortEscape ? 2 : u < 0x20 ? 6 : 1;
        } else if (u < 0x800) {
            n += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            n += 4;
            ++i;
        } else {
            n += QChar::isSurrogate(u) ? 6 : 3;
        }
    }
    return n;
}

qsizetype encodedSizeAtMost(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return 4;
    if (isOrderedMap(value))
        return membersSizeAtMost(value.value<OrderedMap>().members());
    switch (value.typeId()) {
    case QMetaType::QString:
        return stringSizeAtMost(value.toString());
    case QMetaType::QStringList: {
        const QStringList items = value.toStringList();
        qsizetype n = 2 + std::max<qsizetype>(0, items.size() - 1);
        for (const QString &item : items)
            n += stringSizeAtMost(item);
        return n;
    }
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        qsizetype n = 2 + std::max<qsizetype>(0, items.size() - 1);
        for (const QVariant &item : items)
            n += encodedSizeAtMost(item);
        return n;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qsizetype n = 2 + std::max<qsizetype>(0, map.size() - 1);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += stringSizeAtMost(it.key()) + 1 + encodedSizeAtMost(it.value());
        return n;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        qsizetype n = 2 + std::max<qsizetype>(0, hash.size() - 1);
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            n += stringSizeAtMost(it.key()) + 1 + encodedSizeAtMost(it.value());
        return n;
    }
    case QMetaType::Bool:
        return 5;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return 20;
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest form of a double: sign, 17 digits, point and exponent.
        return 25;
    default:
        // Times, bytes and the rest are short or rare: measured by encoding them.
        return encode(value).size();
    }
}

QByteArray encode(const QVariant &value, bool indented) {
    if (holdsOrderedMap(value)) {
        QByteArray out;
        writeJson(out, value, indented ? 4 : 0, 0);
        return out;
    }
    if (indented)
        return encodeThroughDocument(value, true);
    QByteArray out;
    writeCompact(out, value);
    return out;
}

} // namespace json

// ---- single-value conversions -------------------------------------------------

bool isNull(const QVariant &value) { return !value.isValid() || value.isNull(); }

bool isMap(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash || isOrderedMap(value);
}

bool isList(const QVariant &value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isWholeNumber(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isNumber(const QVariant &value) {
    return isWholeNumber(value) || value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

namespace {
// A decimal truncated toward zero, when that whole number fits in 64 bits (1e30 and
// infinities do not, and converting them would be undefined).
std::optional<qint64> wholeOf(double d) {
    const double whole = std::trunc(d);
    if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<qint64>(whole);
}
} // namespace

std::optional<qint64> truncatedNumber(const QVariant &value) {
    if (isWholeNumber(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        return wholeOf(d);
    }
    return std::nullopt;
}

QVariantMap mapOf(const QVariant &value) { return isMap(value) ? value.toMap() : QVariantMap(); }

QVariantList listOf(const QVariant &value) { return isList(value) ? value.toList() : QVariantList(); }

std::optional<qint64> toInt(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    if (isWholeNumber(value))
        return value.toLongLong();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        return wholeOf(d);
    }
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        bool ok = false;
        const qint64 i = s.toLongLong(&ok);
        if (ok)
            return i;
        const double d = s.toDouble(&ok);
        return ok ? wholeOf(d) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> toDouble(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    if (isWholeNumber(value))
        return value.toDouble();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> toBool(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        const QString s = value.toString().trimmed().toLower();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
        return std::nullopt;
    }
    default: {
        auto i = toInt(value);
        if (i && (*i == 0 || *i == 1) && value.typeId() != QMetaType::Double)
            return *i == 1;
        return std::nullopt;
    }
    }
}

std::optional<QDateTime> toDateTime(const QVariant &value) {
    if (isNull(value))
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (!t.isValid())
            return std::nullopt;
        return t.toUTC();
    }
    case QMetaType::QString: {
        const QString s = value.toString().trimmed();
        if (s.isEmpty())
            return std::nullopt;
        QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            t = QDateTime::fromString(s, Qt::ISODate);
        if (!t.isValid()) {
            // Numeric text: milliseconds since the epoch.
            bool ok = false;
            const qint64 ms = s.toLongLong(&ok);
            if (ok)
                return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            return std::nullopt;
        }
        return t.toUTC();
    }
    default: {
        auto ms = toInt(value);
        if (!ms)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }
    }
}

QString isoString(const QDateTime &time) {
    if (!time.isValid())
        return QString();
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// ---- text forms -----------------------------------------------------------------

QString stringText(const QVariant &value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString scalarText(const QVariant &value) {
    // QVariant has no text for maps and lists, so toString() already gives "" there.
    if (isNull(value))
        return {};
    return value.toString();
}

QString textOrNumber(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isWholeNumber(value))
        return QString::number(value.toLongLong());
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        return std::isfinite(d) ? QString::number(d, 'g', 15) : QString();
    }
    return {};
}

namespace {
QString decimalText(double d, DecimalForm form) {
    switch (form) {
    case DecimalForm::Digits15:
        return QString::number(d, 'g', 15);
    case DecimalForm::Shortest:
        break;
    case DecimalForm::Digits17:
        return QString::number(d, 'g', 17);
    case DecimalForm::PointOnWhole:
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d)) + QStringLiteral(".0");
        break;
    }
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}
} // namespace

QString textForm(const QVariant &value, DecimalForm decimals) {
    if (isNull(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return decimalText(value.toDouble(), decimals);
    case QMetaType::QDateTime:
        return isoString(value.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    if (isWholeNumber(value))
        return QString::number(value.toLongLong());
    if (isMap(value) || isList(value))
        return QString::fromUtf8(json::encode(value));
    return value.toString();
}

QString textOrJson(const QVariant &value) {
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString::fromUtf8(json::encode(value));
}

// ---- readers --------------------------------------------------------------------

std::optional<QVariant> readAny(const QVariantMap &map, KeyNames keys) {
    for (const auto &key : keys) {
        auto it = map.constFind(key.toString());
        if (it != map.constEnd() && !isNull(*it))
            return *it;
    }
    return std::nullopt;
}

namespace {
template <class T, class Convert>
std::optional<T> firstConvertible(const QVariantMap &map, KeyNames keys, Convert convert) {
    for (const auto &key : keys) {
        auto it = map.constFind(key.toString());
        if (it == map.constEnd() || isNull(*it))
            continue;
        if (auto v = convert(*it))
            return v;
    }
    return std::nullopt;
}

std::optional<QString> toText(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDateTime:
        return isoString(v.toDateTime());
    default:
        return std::nullopt;
    }
}
} // namespace

std::optional<QString> readOptString(const QVariantMap &map, KeyNames keys) {
    return firstConvertible<QString>(map, keys, toText);
}

QString readString(const QVariantMap &map, KeyNames keys, const QString &fallback) {
    return readOptString(map, keys).value_or(fallback);
}
QString readString(const QVariantMap &map, QAnyStringView key, const QString &fallback) {
    return readString(map, {key}, fallback);
}

std::optional<qint64> readOptInt(const QVariantMap &map, KeyNames keys) {
    return firstConvertible<qint64>(map, keys, toInt);
}
qint64 readInt(const QVariantMap &map, KeyNames keys, qint64 fallback) {
    return readOptInt(map, keys).value_or(fallback);
}
qint64 readInt(const QVariantMap &map, QAnyStringView key, qint64 fallback) { return readInt(map, {key}, fallback); }

double readDouble(const QVariantMap &map, KeyNames keys, double fallback) {
    return firstConvertible<double>(map, keys, toDouble).value_or(fallback);
}
double readDouble(const QVariantMap &map, QAnyStringView key, double fallback) {
    return readDouble(map, {key}, fallback);
}

bool readBool(const QVariantMap &map, KeyNames keys, bool fallback) {
    return firstConvertible<bool>(map, keys, toBool).value_or(fallback);
}
bool readBool(const QVariantMap &map, QAnyStringView key, bool fallback) { return readBool(map, {key}, fallback); }

QVariantMap readMap(const QVariantMap &map, KeyNames keys) {
    return firstConvertible<QVariantMap>(map, keys,
                                         [](const QVariant &v) -> std::optional<QVariantMap> {
                                             if (isMap(v))
                                                 return v.toMap();
                                             return std::nullopt;
                                         })
        .value_or(QVariantMap());
}
QVariantMap readMap(const QVariantMap &map, QAnyStringView key) { return readMap(map, {key}); }

QVariantList readList(const QVariantMap &map, KeyNames keys) {
    return firstConvertible<QVariantList>(map, keys,
                                          [](const QVariant &v) -> std::optional<QVariantList> {
                                              if (isList(v))
                                                  return v.toList();
                                              return std::nullopt;
                                          })
        .value_or(QVariantList());
}
QVariantList readList(const QVariantMap &map, QAnyStringView key) { return readList(map, {key}); }

QStringList readStringList(const QVariantMap &map, KeyNames keys) {
    QStringList out;
    for (const auto &item : readList(map, keys)) {
        if (auto s = toText(item); s && item.typeId() != QMetaType::Bool)
            out.append(*s);
    }
    return out;
}
QStringList readStringList(const QVariantMap &map, QAnyStringView key) { return readStringList(map, {key}); }

std::optional<QDateTime> readDateTime(const QVariantMap &map, KeyNames keys) {
    return firstConvertible<QDateTime>(map, keys, toDateTime);
}
std::optional<QDateTime> readDateTime(const QVariantMap &map, QAnyStringView key) { return readDateTime(map, {key}); }

} // namespace qm
