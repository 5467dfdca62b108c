#pragma once
// The events stored with an assistant message of the agent chat (the saved form
// written when a turn ends, or the progress form written while it runs), read back
// into turn events so that the thread draws a stored reply as it drew the live turn.
// The reader is lenient: snake_case and camelCase spellings, older type names and
// defaults for absent values; a map it cannot read gives no event and the rest of the
// message is still read. Types it does not know go to the general event reader.

#include "models/agent/search_agent_stream_models.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

class StoredTurnEvents {
public:
    // One stored map as a turn event; null when it gives none (never throws).
    static AnswerEventPtr read(const QVariantMap &map);
    // Every map of the list that gives an event, in order; other entries are dropped.
    static QList<AnswerEventPtr> readAll(const QVariantList &stored);

    // A time in milliseconds: an integer as it is, a real number rounded, decimal text
    // parsed; none otherwise.
    static std::optional<qint64> asMillis(const QVariant &value);
};

} // namespace qm
