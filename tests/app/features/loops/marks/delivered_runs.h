#pragma once
// An activity light's source whose waiting runs the test hands over (`deliver`);
// it has no events and finds no card.

#include "features/loops/activity_light.h"

namespace qm::test {

class DeliveredRuns : public ActivityLightSource {
public:
    std::optional<ActionItemList> events() const override { return std::nullopt; }
    StreamSubscription waitingRuns(StreamHandlers<QList<Loop>> handlers) const override {
        runs = std::move(handlers);
        return StreamSubscription([] {});
    }
    void startLiveRuns() const override {}
    QCoro::Task<std::optional<Loop>> card(QString) const override { co_return std::nullopt; }
    void deliver(const QList<Loop> &cards) const {
        if (runs.onValue)
            runs.onValue(cards);
    }
    mutable StreamHandlers<QList<Loop>> runs;
};

} // namespace qm::test
