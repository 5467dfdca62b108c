#pragma once
// A map that keeps its members in the order they were put (QVariantMap and QJsonObject
// sort theirs), for the files and messages whose readers see the order. Held in a
// QVariant it counts as a map: isMap, mapOf and QVariant::toMap read it, and
// json::encode (foundation/values.h) writes its members in their order.

#include "foundation/values.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <utility>

namespace qm {

class OrderedMap {
public:
    using Member = std::pair<QString, QVariant>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Member> members);
    // The map's members in key order.
    OrderedMap(const QVariantMap &map); // NOLINT(google-explicit-constructor): any map may be given

    // A key already present keeps its place and takes the new value; a new key goes last.
    void insert(const QString &key, const QVariant &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QVariant value(const QString &key) const;
    QStringList keys() const;
    const QList<Member> &members() const { return m_members; }
    qsizetype size() const { return m_members.size(); }
    bool isEmpty() const { return m_members.isEmpty(); }
    QVariantMap toMap() const;

    bool operator==(const OrderedMap &other) const { return m_members == other.m_members; }

private:
    QList<Member> m_members;
};

// The value with every map in it (at any depth) made an OrderedMap whose keys named in
// order come first, in that order, and the others after them in key order.
QVariant inKeyOrder(const QVariant &value, const QStringList &order);

namespace json {

// Decodes JSON text that must be an object, keeping the order of the members of every
// object in it: each object becomes an OrderedMap.
std::optional<OrderedMap> decodeOrdered(const QByteArray &text, DecodeError *error = nullptr);

// Indented by the given number of spaces, every member and item on a line of its own,
// ended by a line feed: the form of the settings files people read. Maps are written in
// key order, OrderedMaps in their own.
QByteArray encodeIndented(const QVariant &value, int spaces);

} // namespace json

} // namespace qm

Q_DECLARE_METATYPE(qm::OrderedMap)
