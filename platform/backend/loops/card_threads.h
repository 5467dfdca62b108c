#pragma once
// The embedded backend's chat threads of cards: one agent conversation per card the
// person sees, opened or made on demand.
//
//   POST /api/v1/card-threads  {"kind": "post_draft" | "loop" | "approval", "id": <card id>}
//
// The card is the token user's own: an activity card (users/{uid}/loops/{id}), an
// action-required event (users/{uid}/action_required_events/{id}) or a post draft
// (users/{uid}/social_post_drafts/{id}). Its conversation is
// users/{uid}/conversations/<threadIdFor(kind, id)>, made in a store transaction the
// first time with the card's title and "cardRef" {"kind", "id", "title"}, so every later
// call (and two calls at once) gives the same conversation. Answers 200
// {"conversation_id", "created"}; 400 for another kind or a blank id; 404 when the
// person has no such card; 405 for another method.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class CardThreadRoutes {
public:
    static constexpr const char *kPath = "/api/v1/card-threads";

    static bool handles(const QString &path) { return path == QLatin1String(kPath); }
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The conversation id of a card's thread: "card_", the kind, "_" and 32 hex digits of
    // the SHA-256 of kind and id (ids may hold any character, the store's paths may not).
    static QString threadIdFor(const QString &kind, const QString &cardId);
    // The stored card a thread is about: its collection under the user; empty for
    // another kind.
    static QString collectionFor(const QString &kind);
};

} // namespace qm::platform
