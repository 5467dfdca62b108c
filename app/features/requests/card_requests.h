#pragma once
// The requests the activity board shows on its cards: the person's open computer asks
// split between the card runs that raised them and the others, and the request behind
// one card. Pure functions over their arguments and the time they are given.

#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "features/requests/request_model.h"
#include "models/publishing/action_required_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qm {

// The open computer asks, split: those raised in the chat of a card's run under that
// card's id (a later ask of the same card replaces an earlier one), and the others.
struct ComputerAskSplit {
    QList<RequestModel> free;
    QHash<QString, RequestModel> byCard;
};

// What a card's request is built from besides the card.
struct CardRequestInput {
    const QList<RequestModel> &freeAsks;
    const QHash<QString, RequestModel> &asksByCard;
    const QHash<QString, QVariantMap> &postDrafts; // by review id
    std::function<QString(const Loop &)> continueWord;
    std::function<std::optional<ActionRequiredItem>(const QString &id)> eventFor;
};

class CardRequests {
public:
    static constexpr const char *kAskCardPrefix = "ar_device_";

    // Leaves out the asks settled at `now` and files the rest; the free ones newest
    // first (those without an ask time first, by id descending).
    static ComputerAskSplit splitAsks(const QList<QVariantMap> &asks, const LoopTime &now);
    // The request to show for a card: its computer ask, the request held for it, or
    // what its run or its approval event waits on the person for now; none otherwise.
    static std::optional<RequestModel> forCard(const Loop &card, const CardRequestInput &input, const LoopTime &now);
};

} // namespace qm
