#pragma once
// Small value tests shared by the conversation store's source files.

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::conversation_store {

bool isNumberValue(const QVariant &v);
bool isIntegerValue(const QVariant &v);
bool isMapValue(const QVariant &v);
bool isListValue(const QVariant &v);
// Holds a value that is not null.
bool isPresent(const QVariant &v);
// A number truncated toward zero; none for anything else.
std::optional<qint64> truncated(const QVariant &v);
QVariantMap mapOf(const QVariant &v);
QVariantList listOf(const QVariant &v);
// The text form of the map's "type".
QString typeOf(const QVariantMap &m);

} // namespace qm::conversation_store
