#pragma once
// Finding texts in the nested maps and lists that the backend writes (generation
// results, stored agent events, media attachments). Every search answers an empty
// text or list rather than none, and goes at most six levels deep: the value given is
// level 0, levels 0 to 5 are read.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace qm::lookup {

inline constexpr int kMaxDepth = 6;

// The first of keys whose value in map (its own keys only) is a non-blank text,
// trimmed; else "".
QString pickString(const QVariantMap &map, const QStringList &keys);
// On a map, pickString of the map, else the search in each of its values in order; on
// a list, the search in each element; the first non-empty result wins.
QString findFirstStringByKeys(const QVariant &value, const QStringList &keys);
// The same walk: on a map, for each key in order, a list value gives its elements'
// trimmed text forms without empty ones and repeats, a non-blank text value gives
// itself trimmed; the first non-empty result wins, then the map's values are searched.
QStringList findStringListByKeys(const QVariant &value, const QStringList &keys);

} // namespace qm::lookup
