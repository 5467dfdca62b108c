#pragma once
// The clean-up that maps pass before they are written to the cloud document store:
// values the store cannot hold become null or are converted through their JSON form.
//
//  - null, text, booleans and integers are kept;
//  - finite decimals are kept; not-a-number and the infinities become null;
//  - the store's own values (times, bytes, document references, sentinels such as
//    the server timestamp, array union and delete) are kept as they are;
//  - maps keep their text-keyed entries, sanitised (entries whose key is not text
//    are dropped); lists and sets become lists of sanitised elements, in order;
//  - any other object is replaced by its JSON form when it has one (a registered
//    converter, a QJsonValue/Object/Array/Document, or a QObject with an invokable
//    toJson()); a map or list result is sanitised in turn, anything else, and an
//    object without a JSON form or whose conversion fails, becomes null.

#include <QMetaType>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace qm {

// The storable form of a map; an empty map when input is null or not a map.
QVariantMap sanitizeMapForFirestore(const QVariant &input);
QVariantMap sanitizeMapForFirestore(const QVariantMap &input);

// The storable form of one value (the rules above).
QVariant sanitizeValueForFirestore(const QVariant &value);

// Gives values of a type their JSON form for the sanitiser (the "toJson" of a
// record). The converter may throw; the value then becomes null.
using JsonFormConverter = std::function<QVariant(const QVariant &)>;
void registerJsonForm(QMetaType type, JsonFormConverter converter);

template <class T>
void registerJsonForm(std::function<QVariant(const T &)> toJson) {
    registerJsonForm(QMetaType::fromType<T>(),
                     [toJson = std::move(toJson)](const QVariant &value) { return toJson(value.value<T>()); });
}

} // namespace qm
