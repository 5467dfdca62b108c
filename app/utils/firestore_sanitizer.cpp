#include "utils/firestore_sanitizer.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"

#include <QAssociativeIterable>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QSequentialIterable>

#include <cmath>
#include <mutex>

namespace qm {

namespace {

struct ConverterTable {
    std::mutex mutex;
    QHash<int, JsonFormConverter> converters;
};

ConverterTable &converterTable() {
    static ConverterTable table;
    return table;
}

bool isIntegerType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Values the store holds as they are.
bool isStoreValue(int typeId) {
    return typeId == QMetaType::QDateTime || typeId == QMetaType::QByteArray ||
           typeId == qMetaTypeId<platform::DocumentReference>() || typeId == qMetaTypeId<platform::FieldValue>();
}

QVariant sanitizeMapLike(const QAssociativeIterable &iterable) {
    QVariantMap out;
    for (auto it = iterable.begin(); it != iterable.end(); ++it) {
        const QVariant key = it.key();
        if (key.typeId() != QMetaType::QString)
            continue;
        out.insert(key.toString(), sanitizeValueForFirestore(it.value()));
    }
    return out;
}

QVariant sanitizeListLike(const QSequentialIterable &iterable) {
    QVariantList out;
    for (const QVariant &element : iterable)
        out.append(sanitizeValueForFirestore(element));
    return out;
}

// The JSON form of an object that is none of the known kinds; nullopt when it has none.
std::optional<QVariant> jsonFormOf(const QVariant &value) {
    const int typeId = value.typeId();
    if (typeId == QMetaType::QJsonValue)
        return json::fromJsonValue(value.toJsonValue());
    if (typeId == QMetaType::QJsonObject)
        return json::fromJsonValue(QJsonValue(value.toJsonObject()));
    if (typeId == QMetaType::QJsonArray)
        return json::fromJsonValue(QJsonValue(value.toJsonArray()));
    if (typeId == QMetaType::QJsonDocument) {
        const QJsonDocument document = value.toJsonDocument();
        if (document.isObject())
            return json::fromJsonValue(QJsonValue(document.object()));
        if (document.isArray())
            return json::fromJsonValue(QJsonValue(document.array()));
        return QVariant();
    }
    {
        auto &table = converterTable();
        JsonFormConverter converter;
        {
            std::lock_guard lock(table.mutex);
            converter = table.converters.value(typeId);
        }
        if (converter)
            return converter(value);
    }
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        QObject *object = value.value<QObject *>();
        if (!object)
            return QVariant();
        const QMetaObject *meta = object->metaObject();
        const int index = meta->indexOfMethod("toJson()");
        if (index < 0)
            return std::nullopt;
        QVariant result;
        const QMetaMethod method = meta->method(index);
        if (method.returnMetaType() == QMetaType::fromType<QVariantMap>()) {
            QVariantMap map;
            if (!method.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, map)))
                return std::nullopt;
            result = map;
        } else if (method.returnMetaType() == QMetaType::fromType<QVariantList>()) {
            QVariantList list;
            if (!method.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QVariantList, list)))
                return std::nullopt;
            result = list;
        } else if (method.returnMetaType() == QMetaType::fromType<QVariant>()) {
            if (!method.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QVariant, result)))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        return result;
    }
    return std::nullopt;
}

} // namespace

void registerJsonForm(QMetaType type, JsonFormConverter converter) {
    auto &table = converterTable();
    std::lock_guard lock(table.mutex);
    table.converters.insert(type.id(), std::move(converter));
}

QVariant sanitizeValueForFirestore(const QVariant &value) {
    if (!value.isValid())
        return QVariant();
    const int typeId = value.typeId();
    if (typeId == QMetaType::Nullptr)
        return QVariant();
    if (typeId == QMetaType::QString || typeId == QMetaType::Bool || isIntegerType(typeId))
        return value;
    if (typeId == QMetaType::QChar)
        return QString(value.toChar());
    if (typeId == QMetaType::Double || typeId == QMetaType::Float) {
        const double number = value.toDouble();
        return std::isfinite(number) ? value : QVariant();
    }
    if (isStoreValue(typeId))
        return value;
    // JSON values are already in JSON form: take their plain value.
    if (typeId == QMetaType::QJsonValue || typeId == QMetaType::QJsonObject || typeId == QMetaType::QJsonArray ||
        typeId == QMetaType::QJsonDocument) {
        const std::optional<QVariant> plain = jsonFormOf(value);
        return plain ? sanitizeValueForFirestore(*plain) : QVariant();
    }
    if (typeId == QMetaType::QVariantMap || typeId == QMetaType::QVariantHash ||
        value.canConvert<QAssociativeIterable>())
        return sanitizeMapLike(value.value<QAssociativeIterable>());
    if (typeId == QMetaType::QVariantList || typeId == QMetaType::QStringList ||
        value.canConvert<QSequentialIterable>())
        return sanitizeListLike(value.value<QSequentialIterable>());

    std::optional<QVariant> form;
    try {
        form = jsonFormOf(value);
    } catch (...) {
        return QVariant();
    }
    if (!form)
        return QVariant();
    const int formType = form->typeId();
    if (formType == QMetaType::QVariantMap || formType == QMetaType::QVariantHash ||
        formType == QMetaType::QVariantList || formType == QMetaType::QStringList)
        return sanitizeValueForFirestore(*form);
    return QVariant();
}

QVariantMap sanitizeMapForFirestore(const QVariantMap &input) {
    QVariantMap out;
    for (auto it = input.begin(); it != input.end(); ++it)
        out.insert(it.key(), sanitizeValueForFirestore(it.value()));
    return out;
}

QVariantMap sanitizeMapForFirestore(const QVariant &input) {
    if (!input.isValid() || input.typeId() == QMetaType::Nullptr)
        return {};
    if (input.typeId() == QMetaType::QVariantMap)
        return sanitizeMapForFirestore(input.toMap());
    if (input.typeId() == QMetaType::QVariantHash || input.canConvert<QAssociativeIterable>())
        return sanitizeMapLike(input.value<QAssociativeIterable>()).toMap();
    return {};
}

} // namespace qm
