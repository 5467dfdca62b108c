#pragma once
// Card threads: the agent conversation that belongs to one card the person sees (a post
// draft waiting for review, an activity card, an approval). Opens or creates a card's
// thread through the main backend, tells a starting turn which card its conversation
// belongs to (the conversation document's "cardRef"), and writes the prompt section
// that keeps the agent on that card.
//
// What was read is cached per account and the cache is emptied at sign-out, so one
// person's card never shows up in the next person's turn.

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CardThreads {
public:
    static constexpr const char *kPath = "/api/v1/card-threads";
    static constexpr qint64 kOpenTimeoutMs = 20'000;
    static constexpr qint64 kReadTimeoutMs = 3'000;

    // The thread's conversation id for a card of kind "post_draft", "loop" or
    // "approval"; none when it was not opened (nothing is sent for another kind or an
    // empty id).
    static QCoro::Task<std::optional<QString>> open(QString cardId, QString kind);
    // The conversation's card reference (a copy with at least "kind" and "id"), or none.
    static QCoro::Task<std::optional<QVariantMap>> cardRefOf(QString conversationId);
    // "## THIS CARD" and the lines for the card's kind; empty for none.
    static QString thisCardSection(const std::optional<QVariantMap> &cardRef);

    // Tests: forgets every cached reference.
    static void resetForTests();
};

} // namespace qm
