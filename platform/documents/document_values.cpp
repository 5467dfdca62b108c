#include "platform/documents/document_values.h"

#include "platform/documents/stored_form.h"

#include <QDataStream>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qm::platform::docstore {

namespace {

QString describeWhere(const QString &where) {
    return where.isEmpty() ? QStringLiteral("the data") : QStringLiteral("field '%1'").arg(where);
}

bool isSentinel(const QVariant &value) { return FieldValue::from(value) != nullptr; }

QVariantMap normalizeMap(const QVariantMap &map, const QString &where) {
    QVariantMap out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Field names must not be empty (in %1)").arg(describeWhere(where)));
        const QString child = where.isEmpty() ? it.key() : where + QLatin1Char('.') + it.key();
        out.insert(it.key(), normalize(it.value(), child));
    }
    return out;
}

QVariantMap hashToMap(const QVariantHash &hash) {
    QVariantMap map;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

bool isMapValue(const QVariant &value) {
    const int id = value.metaType().id();
    return id == QMetaType::QVariantMap || id == QMetaType::QVariantHash;
}

QVariantMap asMap(const QVariant &value) {
    if (value.metaType().id() == QMetaType::QVariantHash)
        return hashToMap(value.toHash());
    return value.toMap();
}

QDateTime utcMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int compareUtf8(const QString &a, const QString &b) {
    if (a == b)
        return 0;
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return sign(std::string_view(ua.constData(), ua.size()).compare(std::string_view(ub.constData(), ub.size())));
}

bool isFloating(const QVariant &v) {
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}

int compareNumbers(const QVariant &a, const QVariant &b) {
    const bool ai = !isFloating(a);
    const bool bi = !isFloating(b);
    if (ai && bi) {
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const bool an = !ai && std::isnan(a.toDouble());
    const bool bn = !bi && std::isnan(b.toDouble());
    if (an || bn)
        return an && bn ? 0 : (an ? -1 : 1);
    const long double x = ai ? static_cast<long double>(a.toLongLong()) : static_cast<long double>(a.toDouble());
    const long double y = bi ? static_cast<long double>(b.toLongLong()) : static_cast<long double>(b.toDouble());
    return x < y ? -1 : (x > y ? 1 : 0);
}

int compareReferences(const QString &a, const QString &b) {
    const QStringList sa = a.split(QLatin1Char('/'));
    const QStringList sb = b.split(QLatin1Char('/'));
    const qsizetype n = std::min(sa.size(), sb.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (const int c = compareUtf8(sa[i], sb[i]))
            return c;
    }
    return sa.size() < sb.size() ? -1 : (sa.size() > sb.size() ? 1 : 0);
}

// ---- stored form -------------------------------------------------------------

enum Tag : quint8 {
    TagNull = 0,
    TagFalse = 1,
    TagTrue = 2,
    TagInteger = 3,
    TagDouble = 4,
    TagTimestamp = 5,
    TagString = 6,
    TagBytes = 7,
    TagReference = 8,
    TagArray = 9,
    TagMap = 10,
};

constexpr quint8 kFormatVersion = 1;

void writeValue(QDataStream &out, const QVariant &value);

void writeMap(QDataStream &out, const QVariantMap &map) {
    out << quint8(TagMap) << quint32(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        out << it.key();
        writeValue(out, it.value());
    }
}

void writeValue(QDataStream &out, const QVariant &value) {
    switch (kindOf(value)) {
    case ValueKind::Null:
        out << quint8(TagNull);
        return;
    case ValueKind::Boolean:
        out << quint8(value.toBool() ? TagTrue : TagFalse);
        return;
    case ValueKind::Number:
        if (isFloating(value))
            out << quint8(TagDouble) << value.toDouble();
        else
            out << quint8(TagInteger) << qint64(value.toLongLong());
        return;
    case ValueKind::Timestamp:
        out << quint8(TagTimestamp) << qint64(value.toDateTime().toMSecsSinceEpoch());
        return;
    case ValueKind::String:
        out << quint8(TagString) << value.toString();
        return;
    case ValueKind::Bytes:
        out << quint8(TagBytes) << value.toByteArray();
        return;
    case ValueKind::Reference:
        out << quint8(TagReference) << value.value<DocumentReference>().path();
        return;
    case ValueKind::Array: {
        const QVariantList list = value.toList();
        out << quint8(TagArray) << quint32(list.size());
        for (const QVariant &item : list)
            writeValue(out, item);
        return;
    }
    case ValueKind::Map:
        writeMap(out, asMap(value));
        return;
    }
}

[[noreturn]] void damaged() { throw DocumentStoreError::internal(QStringLiteral("Stored document data is damaged")); }

// Walks the stored form in place: it decodes a value as a reader of the whole document
// has it, checks one through without keeping it, or passes over one without decoding
// it. Numbers are big-endian; a string is its length in bytes (0xFFFFFFFF for a null
// one) and its UTF-16 big-endian characters; arrays and maps lead with their count.
class StoredFormCursor {
public:
    explicit StoredFormCursor(const QByteArray &bytes, qsizetype at = 0) : m_bytes(bytes), m_at(at) {}

    qsizetype at() const { return m_at; }
    quint8 peek() const {
        need(1);
        return static_cast<quint8>(m_bytes.at(m_at));
    }
    quint8 byte() {
        need(1);
        return static_cast<quint8>(m_bytes.at(m_at++));
    }
    quint32 count() {
        need(4);
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + m_at);
        m_at += 4;
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    quint64 word() {
        need(8);
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + m_at);
        m_at += 8;
        quint64 v = 0;
        for (int i = 0; i < 8; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    void skip(qsizetype bytes) {
        need(bytes);
        m_at += bytes;
    }
    // A string or byte array: its length (0xFFFFFFFF for a null one) and its bytes.
    QByteArrayView sized() {
        const quint32 length = count();
        if (length == 0xFFFFFFFFu)
            return {};
        need(length);
        const QByteArrayView view(m_bytes.constData() + m_at, length);
        m_at += length;
        return view;
    }
    // A string: null for the null mark, empty (not null) for no characters; an odd
    // number of bytes is damage.
    QString text() {
        const quint32 length = count();
        if (length == 0xFFFFFFFFu)
            return QString();
        if (length & 1u)
            damaged();
        need(length);
        if (length == 0)
            return QString(QLatin1String(""));
        const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + m_at);
        m_at += length;
        QString out(qsizetype(length / 2), Qt::Uninitialized);
        auto *to = reinterpret_cast<char16_t *>(out.data());
        for (quint32 i = 0; i < length / 2; ++i)
            to[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
        return out;
    }
    // The bytes of a string that must read as one (an entry's name), not kept.
    void checkText() {
        const quint32 length = count();
        if (length == 0xFFFFFFFFu)
            return;
        if (length & 1u)
            damaged();
        skip(length);
    }

    QVariant value(int depth) {
        if (depth > 100)
            damaged();
        switch (byte()) {
        case TagNull:
            return QVariant();
        case TagFalse:
            return QVariant(false);
        case TagTrue:
            return QVariant(true);
        case TagInteger:
            return QVariant::fromValue<qint64>(static_cast<qint64>(word()));
        case TagDouble: {
            const quint64 bits = word();
            double v = 0;
            std::memcpy(&v, &bits, sizeof v);
            return QVariant(v);
        }
        case TagTimestamp:
            return QVariant(utcMs(static_cast<qint64>(word())));
        case TagString:
            return QVariant(text());
        case TagBytes: {
            const quint32 length = count();
            if (length == 0xFFFFFFFFu)
                return QVariant(QByteArray(""));
            need(length);
            QByteArray bytes(m_bytes.constData() + m_at, length);
            m_at += length;
            return QVariant(bytes);
        }
        case TagReference:
            return QVariant::fromValue(reference());
        case TagArray: {
            const quint32 n = count();
            QVariantList list;
            for (quint32 i = 0; i < n; ++i)
                list.append(value(depth + 1));
            return list;
        }
        case TagMap: {
            const quint32 n = count();
            QVariantMap map;
            for (quint32 i = 0; i < n; ++i) {
                QString key = text();
                map.insert(key, value(depth + 1));
            }
            return map;
        }
        default:
            damaged();
        }
    }

    // Reads the value through without keeping any of it: damaged exactly when value()
    // would be.
    void check(int depth) {
        if (depth > 100)
            damaged();
        switch (byte()) {
        case TagNull:
        case TagFalse:
        case TagTrue:
            return;
        case TagInteger:
        case TagDouble:
        case TagTimestamp:
            skip(8);
            return;
        case TagString:
            checkText();
            return;
        case TagBytes:
            sized();
            return;
        case TagReference:
            reference();
            return;
        case TagArray:
            for (quint32 i = 0, n = count(); i < n; ++i)
                check(depth + 1);
            return;
        case TagMap:
            for (quint32 i = 0, n = count(); i < n; ++i) {
                checkText();
                check(depth + 1);
            }
            return;
        default:
            damaged();
        }
    }

    // Passes over the value, reading only the lengths it needs to.
    void skipValue(int depth) {
        if (depth > 100)
            damaged();
        switch (byte()) {
        case TagNull:
        case TagFalse:
        case TagTrue:
            return;
        case TagInteger:
        case TagDouble:
        case TagTimestamp:
            skip(8);
            return;
        case TagString:
        case TagBytes:
        case TagReference:
            sized();
            return;
        case TagArray:
            for (quint32 i = 0, n = count(); i < n; ++i)
                skipValue(depth + 1);
            return;
        case TagMap:
            for (quint32 i = 0, n = count(); i < n; ++i) {
                sized();
                skipValue(depth + 1);
            }
            return;
        default:
            damaged();
        }
    }

private:
    DocumentReference reference() {
        const QString path = text();
        try {
            return DocumentReference(path);
        } catch (const DocumentStoreError &) {
            damaged();
        }
    }
    void need(qsizetype bytes) const {
        if (bytes < 0 || m_bytes.size() - m_at < bytes)
            damaged();
    }

    const QByteArray &m_bytes;
    qsizetype m_at = 0;
};

// ---- writes ------------------------------------------------------------------

struct Transform {
    FieldPath path;
    FieldValue value;
};

struct ParsedData {
    QVariantMap plain;        // the data with sentinels taken out, normalised
    QList<FieldPath> mask;    // leaf paths written by a merge
    QList<FieldPath> deletes; // fields removed by FieldValue::deleteField()
    QList<Transform> transforms;
};

// Splits map into plain data, leaf paths, deletes and transforms.
void parseData(const QVariantMap &map, const FieldPath &prefix, bool allowDelete, ParsedData &ctx,
               QVariantMap &plainOut) {
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString where = (prefix + QStringList{it.key()}).join(QLatin1Char('.'));
        if (it.key().isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Field names must not be empty (in %1)").arg(describeWhere(prefix.join('.'))));
        FieldPath path = prefix;
        path.append(it.key());
        if (const FieldValue *sentinel = FieldValue::from(it.value())) {
            if (sentinel->kind() == FieldValue::Kind::Delete) {
                if (!allowDelete)
                    throw DocumentStoreError::invalidArgument(
                        QStringLiteral("FieldValue::deleteField() can only be used with update() and set() with "
                                       "merge (found in field '%1')")
                            .arg(where));
                ctx.deletes.append(path);
                ctx.mask.append(path);
            } else {
                ctx.transforms.append({path, *sentinel});
            }
            continue;
        }
        if (isMapValue(it.value())) {
            const QVariantMap sub = asMap(it.value());
            QVariantMap subPlain;
            if (sub.isEmpty())
                ctx.mask.append(path);
            else
                parseData(sub, path, allowDelete, ctx, subPlain);
            plainOut.insert(it.key(), subPlain);
            continue;
        }
        plainOut.insert(it.key(), normalize(it.value(), where));
        ctx.mask.append(path);
    }
}

bool startsWith(const FieldPath &path, const FieldPath &prefix) {
    if (prefix.size() > path.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (path[i] != prefix[i])
            return false;
    }
    return true;
}

QVariant addNumbers(const QVariant &current, const QVariant &operand) {
    const bool ci = !isFloating(current);
    const bool oi = !isFloating(operand);
    if (ci && oi) {
        const qint64 a = current.toLongLong();
        const qint64 b = operand.toLongLong();
        qint64 sum = 0;
        if (__builtin_add_overflow(a, b, &sum))
            sum = b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return QVariant::fromValue<qint64>(sum);
    }
    const double a = ci ? static_cast<double>(current.toLongLong()) : current.toDouble();
    const double b = oi ? static_cast<double>(operand.toLongLong()) : operand.toDouble();
    return QVariant(a + b);
}

void applyTransforms(QVariantMap &data, const QList<Transform> &transforms, const QDateTime &serverTime) {
    for (const Transform &t : transforms) {
        const std::optional<QVariant> current = getField(data, t.path);
        const QString where = t.path.join(QLatin1Char('.'));
        switch (t.value.kind()) {
        case FieldValue::Kind::ServerTimestamp:
            setField(data, t.path, serverTime);
            break;
        case FieldValue::Kind::Increment: {
            const QVariant operand = normalize(t.value.operand(), where);
            if (current && kindOf(*current) == ValueKind::Number)
                setField(data, t.path, addNumbers(*current, operand));
            else
                setField(data, t.path, operand);
            break;
        }
        case FieldValue::Kind::ArrayUnion: {
            QVariantList list = current && kindOf(*current) == ValueKind::Array ? current->toList() : QVariantList();
            const QVariantList elements = normalize(t.value.operand(), where).toList();
            for (const QVariant &e : elements) {
                bool present = false;
                for (const QVariant &have : std::as_const(list)) {
                    if (valuesEqual(have, e)) {
                        present = true;
                        break;
                    }
                }
                if (!present)
                    list.append(e);
            }
            setField(data, t.path, list);
            break;
        }
        case FieldValue::Kind::ArrayRemove: {
            QVariantList list = current && kindOf(*current) == ValueKind::Array ? current->toList() : QVariantList();
            const QVariantList elements = normalize(t.value.operand(), where).toList();
            QVariantList kept;
            for (const QVariant &have : std::as_const(list)) {
                bool remove = false;
                for (const QVariant &e : elements) {
                    if (valuesEqual(have, e)) {
                        remove = true;
                        break;
                    }
                }
                if (!remove)
                    kept.append(have);
            }
            setField(data, t.path, kept);
            break;
        }
        case FieldValue::Kind::Delete:
        case FieldValue::Kind::None:
            break;
        }
    }
}

} // namespace

// ---- kinds and normalisation -----------------------------------------------

ValueKind kindOf(const QVariant &value) {
    if (!value.isValid())
        return ValueKind::Null;
    switch (value.metaType().id()) {
    case QMetaType::Nullptr:
        return ValueKind::Null;
    case QMetaType::Bool:
        return ValueKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return ValueKind::Number;
    case QMetaType::QDateTime:
        return ValueKind::Timestamp;
    case QMetaType::QString:
        return ValueKind::String;
    case QMetaType::QByteArray:
        return ValueKind::Bytes;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return ValueKind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return ValueKind::Map;
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<DocumentReference>())
        return ValueKind::Reference;
    return ValueKind::Null;
}

bool isNaN(const QVariant &value) {
    const int id = value.metaType().id();
    return (id == QMetaType::Double || id == QMetaType::Float) && std::isnan(value.toDouble());
}

QVariant normalize(const QVariant &value, const QString &where) {
    if (!value.isValid())
        return QVariant();
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::Nullptr:
        return QVariant();
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Integer out of range in %1").arg(describeWhere(where)));
        return QVariant::fromValue<qint64>(static_cast<qint64>(v));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString().isNull() ? QString(QLatin1String("")) : value.toString());
    case QMetaType::QByteArray:
        return QVariant(value.toByteArray().isNull() ? QByteArray("") : value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime t = value.toDateTime();
        if (!t.isValid())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Invalid date-time in %1").arg(describeWhere(where)));
        return QVariant(utcMs(t.toMSecsSinceEpoch()));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return normalizeMap(asMap(value), where);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        const QVariantList list = value.toList();
        out.reserve(list.size());
        for (const QVariant &item : list) {
            if (isSentinel(item))
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("FieldValue sentinels cannot be used inside arrays (in %1)")
                        .arg(describeWhere(where)));
            out.append(normalize(item, where));
        }
        return out;
    }
    case QMetaType::QJsonValue:
        return normalize(value.toJsonValue().toVariant(), where);
    case QMetaType::QJsonObject:
        return normalize(value.toJsonObject().toVariantMap(), where);
    case QMetaType::QJsonArray:
        return normalize(value.toJsonArray().toVariantList(), where);
    default:
        break;
    }
    if (type == QMetaType::fromType<DocumentReference>()) {
        if (!value.value<DocumentReference>().isValid())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Empty document reference in %1").arg(describeWhere(where)));
        return value;
    }
    if (type == QMetaType::fromType<FieldValue>())
        throw DocumentStoreError::invalidArgument(
            QStringLiteral("A FieldValue sentinel cannot be used in %1").arg(describeWhere(where)));
    throw DocumentStoreError::invalidArgument(QStringLiteral("Unsupported value of type %1 in %2")
                                                  .arg(QString::fromLatin1(type.name()), describeWhere(where)));
}

// ---- order -------------------------------------------------------------------

int compareValues(const QVariant &a, const QVariant &b) {
    const ValueKind ka = kindOf(a);
    const ValueKind kb = kindOf(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    switch (ka) {
    case ValueKind::Null:
        return 0;
    case ValueKind::Boolean:
        return a.toBool() == b.toBool() ? 0 : (a.toBool() ? 1 : -1);
    case ValueKind::Number:
        return compareNumbers(a, b);
    case ValueKind::Timestamp: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ValueKind::String:
        return compareUtf8(a.toString(), b.toString());
    case ValueKind::Bytes: {
        const QByteArray x = a.toByteArray();
        const QByteArray y = b.toByteArray();
        return sign(std::string_view(x.constData(), x.size()).compare(std::string_view(y.constData(), y.size())));
    }
    case ValueKind::Reference:
        return compareReferences(a.value<DocumentReference>().path(), b.value<DocumentReference>().path());
    case ValueKind::Array: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        const qsizetype n = std::min(x.size(), y.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (const int c = compareValues(x[i], y[i]))
                return c;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    case ValueKind::Map: {
        const QVariantMap x = asMap(a);
        const QVariantMap y = asMap(b);
        auto ix = x.constBegin();
        auto iy = y.constBegin();
        for (; ix != x.constEnd() && iy != y.constEnd(); ++ix, ++iy) {
            if (const int c = compareUtf8(ix.key(), iy.key()))
                return c;
            if (const int c = compareValues(ix.value(), iy.value()))
                return c;
        }
        return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
    }
    }
    return 0;
}

// ---- stored form -------------------------------------------------------------

QByteArray encodeData(const QVariantMap &data) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kFormatVersion;
    writeMap(out, data);
    return bytes;
}

QVariantMap decodeData(const QByteArray &bytes) {
    StoredFormCursor cursor(bytes);
    if (cursor.byte() != kFormatVersion)
        damaged();
    if (cursor.peek() != TagMap)
        damaged();
    return cursor.value(0).toMap();
}

void checkForm(const QByteArray &bytes) {
    StoredFormCursor cursor(bytes);
    if (cursor.byte() != kFormatVersion || cursor.peek() != TagMap)
        damaged();
    cursor.check(0);
}

namespace {

// A field name as the stored form writes it (UTF-16, big-endian).
QByteArray storedName(const QString &name) {
    QByteArray out;
    out.reserve(name.size() * 2);
    for (const QChar c : name) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

} // namespace

std::optional<QVariant> readField(const QByteArray &bytes, const FieldPath &path) {
    if (path.isEmpty())
        return std::nullopt;
    StoredFormCursor cursor(bytes);
    if (cursor.byte() != kFormatVersion)
        damaged();
    for (qsizetype level = 0; level < path.size(); ++level) {
        if (cursor.byte() != TagMap)
            return std::nullopt;
        const QByteArray wanted = storedName(path[level]);
        bool found = false;
        for (quint32 i = 0, n = cursor.count(); i < n && !found; ++i) {
            found = cursor.sized() == QByteArrayView(wanted);
            if (!found)
                cursor.skipValue(level + 1);
        }
        if (!found)
            return std::nullopt;
    }
    // The value itself is read as decoding reads it.
    return cursor.value(0);
}

// ---- field paths -------------------------------------------------------------

FieldPath parseFieldPath(const QString &dotted) {
    if (dotted.isEmpty())
        throw DocumentStoreError::invalidArgument(QStringLiteral("Field paths must not be empty"));
    const FieldPath path = dotted.split(QLatin1Char('.'));
    for (const QString &segment : path) {
        if (segment.isEmpty())
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Invalid field path '%1': segments must not be empty").arg(dotted));
    }
    return path;
}

std::optional<QVariant> getField(const QVariantMap &data, const FieldPath &path) {
    if (path.isEmpty())
        return std::nullopt;
    const QVariantMap *level = &data;
    QVariantMap holder;
    for (qsizetype i = 0; i < path.size(); ++i) {
        auto it = level->constFind(path[i]);
        if (it == level->constEnd())
            return std::nullopt;
        if (i + 1 == path.size())
            return *it;
        if (!isMapValue(*it))
            return std::nullopt;
        holder = asMap(*it);
        level = &holder;
    }
    return std::nullopt;
}

void setField(QVariantMap &data, const FieldPath &path, const QVariant &value) {
    if (path.isEmpty())
        return;
    if (path.size() == 1) {
        data.insert(path.first(), value);
        return;
    }
    const QVariant existing = data.value(path.first());
    QVariantMap child = isMapValue(existing) ? asMap(existing) : QVariantMap();
    setField(child, path.mid(1), value);
    data.insert(path.first(), child);
}

void removeField(QVariantMap &data, const FieldPath &path) {
    if (path.isEmpty())
        return;
    if (path.size() == 1) {
        data.remove(path.first());
        return;
    }
    auto it = data.find(path.first());
    if (it == data.end() || !isMapValue(*it))
        return;
    QVariantMap child = asMap(*it);
    removeField(child, path.mid(1));
    *it = child;
}

// ---- applying writes ---------------------------------------------------------

QVariantMap applySet(const std::optional<QVariantMap> &current, const QVariantMap &data, const SetOptions &options,
                     const QDateTime &serverTime) {
    ParsedData parsed;
    if (!options.merges()) {
        parseData(data, {}, false, parsed, parsed.plain);
        QVariantMap result = parsed.plain;
        applyTransforms(result, parsed.transforms, serverTime);
        return result;
    }

    parseData(data, {}, true, parsed, parsed.plain);
    QVariantMap result = current.value_or(QVariantMap());

    if (options.merge) {
        for (const FieldPath &path : std::as_const(parsed.mask)) {
            if (parsed.deletes.contains(path))
                removeField(result, path);
            else
                setField(result, path, getField(parsed.plain, path).value_or(QVariant()));
        }
        applyTransforms(result, parsed.transforms, serverTime);
        return result;
    }

    // Only the listed fields are written.
    QList<FieldPath> fields;
    for (const QString &dotted : options.mergeFields) {
        const FieldPath path = parseFieldPath(dotted);
        const std::optional<QVariant> raw = getField(data, path);
        if (!raw)
            throw DocumentStoreError::invalidArgument(
                QStringLiteral("Field '%1' is listed in mergeFields but missing from the data").arg(dotted));
        fields.append(path);
        if (const FieldValue *sentinel = FieldValue::from(*raw)) {
            if (sentinel->kind() == FieldValue::Kind::Delete)
                removeField(result, path);
            continue;
        }
        setField(result, path, getField(parsed.plain, path).value_or(QVariant()));
    }
    QList<Transform> kept;
    for (const Transform &t : std::as_const(parsed.transforms)) {
        for (const FieldPath &field : std::as_const(fields)) {
            if (startsWith(t.path, field)) {
                kept.append(t);
                break;
            }
        }
    }
    applyTransforms(result, kept, serverTime);
    return result;
}

QVariantMap applyUpdate(const QVariantMap &current, const QVariantMap &fields, const QDateTime &serverTime) {
    QList<FieldPath> paths;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        paths.append(parseFieldPath(it.key()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        for (qsizetype j = 0; j < paths.size(); ++j) {
            if (i != j && startsWith(paths[j], paths[i]))
                throw DocumentStoreError::invalidArgument(
                    QStringLiteral("Field '%1' and its sub-field '%2' cannot be updated together")
                        .arg(paths[i].join('.'), paths[j].join('.')));
        }
    }

    QVariantMap result = current;
    ParsedData parsed;
    qsizetype index = 0;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it, ++index) {
        const FieldPath &path = paths[index];
        if (const FieldValue *sentinel = FieldValue::from(it.value())) {
            if (sentinel->kind() == FieldValue::Kind::Delete)
                removeField(result, path);
            else
                parsed.transforms.append({path, *sentinel});
            continue;
        }
        if (isMapValue(it.value())) {
            QVariantMap plain;
            parseData(asMap(it.value()), path, false, parsed, plain);
            setField(result, path, plain);
            continue;
        }
        setField(result, path, normalize(it.value(), it.key()));
    }
    applyTransforms(result, parsed.transforms, serverTime);
    return result;
}

} // namespace qm::platform::docstore

namespace qm::platform {

using docstore::StoredFormCursor;

StoredFormReader::StoredFormReader(QByteArray form) : m_form(std::move(form)) {
    StoredFormCursor cursor(m_form);
    if (cursor.byte() != docstore::kFormatVersion)
        docstore::damaged();
    m_at = cursor.at();
}

StoredFormReader::Kind StoredFormReader::next() const {
    switch (StoredFormCursor(m_form, m_at).peek()) {
    case docstore::TagNull:
        return Kind::Null;
    case docstore::TagFalse:
    case docstore::TagTrue:
        return Kind::Boolean;
    case docstore::TagInteger:
        return Kind::Integer;
    case docstore::TagDouble:
        return Kind::Double;
    case docstore::TagTimestamp:
        return Kind::Timestamp;
    case docstore::TagString:
        return Kind::String;
    case docstore::TagBytes:
        return Kind::Bytes;
    case docstore::TagReference:
        return Kind::Reference;
    case docstore::TagArray:
        return Kind::Array;
    case docstore::TagMap:
        return Kind::Map;
    default:
        docstore::damaged();
    }
}

quint32 StoredFormReader::openArray() {
    StoredFormCursor cursor(m_form, m_at);
    if (cursor.byte() != docstore::TagArray || m_depth > 100)
        docstore::damaged();
    const quint32 n = cursor.count();
    m_at = cursor.at();
    ++m_depth;
    return n;
}

quint32 StoredFormReader::openMap() {
    StoredFormCursor cursor(m_form, m_at);
    if (cursor.byte() != docstore::TagMap || m_depth > 100)
        docstore::damaged();
    const quint32 n = cursor.count();
    m_at = cursor.at();
    ++m_depth;
    return n;
}

void StoredFormReader::close() { m_depth = std::max(0, m_depth - 1); }

QByteArrayView StoredFormReader::name() {
    StoredFormCursor cursor(m_form, m_at);
    const QByteArrayView name = cursor.sized();
    if (name.size() & 1)
        docstore::damaged();
    m_at = cursor.at();
    return name;
}

QByteArray StoredFormReader::nameForm(QStringView name) {
    QByteArray out;
    out.reserve(name.size() * 2);
    for (const QChar c : name) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

QVariant StoredFormReader::value() {
    StoredFormCursor cursor(m_form, m_at);
    QVariant out = cursor.value(m_depth);
    m_at = cursor.at();
    return out;
}

void StoredFormReader::skip() {
    StoredFormCursor cursor(m_form, m_at);
    cursor.skipValue(m_depth);
    m_at = cursor.at();
}

} // namespace qm::platform
