#pragma once
// Readers shared by the conversation store's source files. The shape tests and the
// general readers of values are those of foundation/values.h.

#include <QString>
#include <QVariantMap>

namespace qm::conversation_store {

// The text or number held under key (qm::textOrNumber); empty for anything else.
QString textAt(const QVariantMap &m, const char *key);
// The text form of the map's "type".
QString typeOf(const QVariantMap &m);

} // namespace qm::conversation_store
