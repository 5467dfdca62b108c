#include "features/requests/card_requests.h"

#include "features/requests/request_sources.h"

#include <algorithm>

namespace qm {

ComputerAskSplit CardRequests::splitAsks(const QList<QVariantMap> &asks, const LoopTime &now) {
    ComputerAskSplit split;
    for (const QVariantMap &ask : asks) {
        if (RequestFrom::deviceOutcome(ask, now))
            continue;
        RequestModel request = RequestFrom::deviceAsk(ask, now);
        if (const std::optional<QString> cardId = ComputerAsks::runCardId(ask))
            split.byCard.insert(*cardId, std::move(request));
        else
            split.free.append(std::move(request));
    }
    std::stable_sort(split.free.begin(), split.free.end(), [](const RequestModel &a, const RequestModel &b) {
        if (a.askedAt.has_value() != b.askedAt.has_value())
            return !a.askedAt.has_value();
        if (!a.askedAt)
            return a.id > b.id;
        return *a.askedAt > *b.askedAt;
    });
    return split;
}

std::optional<RequestModel> CardRequests::forCard(const Loop &card, const CardRequestInput &input,
                                                  const LoopTime &now) {
    const QString device = QString::fromLatin1(kAskCardPrefix);
    if (card.id.startsWith(device)) {
        const QString askId = card.id.mid(device.size());
        for (const RequestModel &ask : input.freeAsks)
            if (ask.id == askId)
                return ask;
        return std::nullopt;
    }
    const auto held = input.asksByCard.constFind(card.id);
    if (held != input.asksByCard.cend())
        return *held;
    if (!card.runWaitsOnYou(now))
        return std::nullopt;
    if (!card.id.startsWith(QLatin1String("ar_")))
        return RequestFrom::runQuestion(card, input.continueWord(card), now);
    const QString eventId = card.approvalEventId();
    if (eventId.isEmpty())
        return std::nullopt;
    const std::optional<ActionRequiredItem> item = input.eventFor(eventId);
    if (!item)
        return std::nullopt;
    RequestEventInput event;
    const auto draft = input.postDrafts.constFind(item->reviewId);
    if (draft != input.postDrafts.cend())
        event.draft = *draft;
    return RequestFrom::event(*item, event);
}

} // namespace qm
