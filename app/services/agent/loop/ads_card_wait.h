#pragma once
// Holds back a tool result that left an ads card waiting in the chat until the
// person taps it, writes to the agent instead, or the wait runs out; then gives the
// result the model sees in its place (written by AdsCards::outcome).

#include "platform/documents/document_store.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AdsCardWait {
public:
    // Longest wait while the card waits for a tap, and once it is being carried out.
    static constexpr qint64 kHoldForMs = 540'000;
    static constexpr qint64 kFinishForMs = 180'000;
    static constexpr qint64 kCheckEveryMs = 1'000;

    // The source of card events: card id -> the event's data on every change (none
    // while the event does not exist). The registration stops the stream.
    using EventSource = std::function<platform::ListenerRegistration(
        const QString &cardId, std::function<void(std::optional<QVariantMap>)> onData)>;

    // Waits on the card the result names and gives the settled result; any other
    // result comes back unchanged at once. interrupted answers true once the person
    // has written to the running turn.
    static QCoro::Task<QVariantMap> outcome(QVariantMap result, std::function<bool()> interrupted);

    // The person's users/{uid}/action_required_events/{cardId}; nothing while nobody
    // is signed in.
    static platform::ListenerRegistration storeEvents(const QString &cardId,
                                                      std::function<void(std::optional<QVariantMap>)> onData);
    // Replaces the event source (tests); an empty function restores the store.
    static void setEventSource(EventSource source);
};

} // namespace qm
