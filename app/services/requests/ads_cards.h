#pragma once
// Ads cards: an ads change that the agent asked for waits on the person's tap on a
// card (an action-required event whose id starts "ads_"). These operations recognise
// a waiting tool result, turn it into a gate of the running turn, read the card's
// state and write the outcome that replaces the waiting result for the agent.

#include "models/agent/search_agent_stream_models.h"
#include "platform/documents/document_store.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

class AdsCards {
public:
    // Whether the value, as trimmed text, is "ads_" and 8 to 40 lower-case hex digits.
    static bool isCardId(const QVariant &value);
    // Whether a tool result waits on an ads card.
    static bool waits(const std::optional<QVariantMap> &result);
    // The label of the card's yes button ("Create" when the call names none).
    static QString yesOf(const QVariantMap &call);
    // The gate of a waiting tool result, or none.
    static std::optional<FlowGateEvent> fromToolResult(const QVariantMap &result);
    // "waiting", "running", "done", "failed", "declined" or "lapsed".
    static QString stateOf(const std::optional<QVariantMap> &event);
    // Follows the card's event of a person: its fields at every change, none while the
    // document does not exist; failures go to onError.
    using FieldsHandler = std::function<void(const std::optional<QVariantMap> &)>;
    static platform::ListenerRegistration event(const QString &uid, const QString &cardId, FieldsHandler onFields,
                                                platform::SnapshotErrorCallback onError = {});
    // Follows the card for the chat's gate, as an approval record ("approved",
    // "denied", "pending" or "expired"). Nobody signed in, or an id that is no card
    // id: one empty value at once. A failing listener is swallowed.
    static platform::ListenerRegistration watch(const QString &cardId, FieldsHandler onRecord);
    // The map the agent reads in place of the waiting result once the wait is over.
    // how is the way the wait ended; "message" means the person wrote instead of tapping.
    static QVariantMap outcome(const QVariantMap &call, const std::optional<QVariantMap> &event, const QString &how);
    // The order in which the agent reads the outcome's keys (a QVariantMap sorts them),
    // in the outcome and in each of its campaigns.
    static QStringList outcomeKeyOrder();
    // The outcome as the agent reads it: its keys in that order (any others after them),
    // each campaign's keys in that order, and "browser_steps" as the card gave them.
    static QVariant inOutcomeOrder(const QVariantMap &outcome);
};

} // namespace qm
