#pragma once
// The activity card a conversation was opened from, and the system-prompt section that
// keeps the agent on that card.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CardThreads {
public:
    // The conversation's card reference ("kind", "id", "title"). This build has no
    // conversation documents to read yet, so every conversation has none.
    static QCoro::Task<std::optional<QVariantMap>> cardRefOf(QString conversationId);
    // "## THIS CARD" and the lines for the card's kind; empty for none.
    static QString thisCardSection(const std::optional<QVariantMap> &cardRef);
};

} // namespace qm
