#pragma once
// What the embedded backend's card endpoints share: where a person's activity cards
// and the conversations of their runs are stored, the one text form of a card time,
// card ids, and the words of a card's run.
//
// A card is users/{uid}/loops/{id}; times on it are ISO-8601 texts in UTC with three
// fractional digits and "Z" (every writer uses this one form, since readers compare
// some of them as text). Ids are "lp_" and 32 lowercase hexadecimal digits; a card
// whose id begins "ar_" stands for a request and is never stored, so no endpoint
// writes one.

#include "platform/backend/server/http_server.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm::platform::loopcards {

// The card time form: "2026-05-01T09:00:00.000Z".
QString cardTime(const QDateTime &time);
// The time now (qm::Clock) in the card time form.
QString nowText();
// A stored time (card time text, another ISO-8601 text or a store time), in UTC.
std::optional<QDateTime> timeOf(const QVariant &value);

// A new card id: "lp_" and 32 lowercase hexadecimal digits.
QString newCardId();
// Whether a card id from a request may name a stored card: one path segment of
// letters, digits, "_" and "-", and not a request's "ar_" card.
bool isStorableCardId(const QString &id);

DocumentReference cardRef(const QString &uid, const QString &cardId);
CollectionReference cardsOf(const QString &uid);
// The stored id of a conversation: an application chat id ("chat_" and digits) is kept
// under "c_legacy_" and the id; every other id as it is.
QString storedConversationId(const QString &conversationId);
DocumentReference conversationRef(const QString &uid, const QString &conversationId);
// The conversation a card's run writes into: "chat_run_" and the card id.
QString runConversationId(const QString &cardId);
// The conversation a run writes into: the one it names, else the card's run conversation.
QString runConversationOf(const QVariantMap &run, const QString &cardId);

// Run statuses: work waiting or going on, and the run waiting on the person.
bool runActive(const QString &status);
bool runOpen(const QVariantMap &run);
// Card states that are still open.
bool cardOpen(const QString &state);

// The text of a value that should be text, trimmed ("" for anything else).
QString trimmedText(const QVariant &value);

// Why a stored card cannot be read as one (a field of the wrong type), or nothing.
std::optional<QString> malformedCard(const QVariantMap &data);

// The request body as a JSON object; answers 400 and gives nothing otherwise.
std::optional<QVariantMap> bodyObject(const HttpRequest &request, HttpExchange &exchange);

} // namespace qm::platform::loopcards
