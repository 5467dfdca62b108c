#include "services/agent/runs/desk_run_stops.h"

#include "foundation/services.h"
#include "services/agent/runs/live_turns.h"

namespace qm {

// One register of live turns: this facade forwards to LiveTurns.

DeskRunStops &DeskRunStops::instance() { return StaticService<DeskRunStops>::instance(); }

void DeskRunStops::registerHandle(std::shared_ptr<DeskRunHandle> handle) {
    LiveTurns::instance().registerHandle(std::move(handle));
}

void DeskRunStops::unregister(const std::shared_ptr<DeskRunHandle> &handle) {
    LiveTurns::instance().unregister(handle);
}

bool DeskRunStops::stopRun(const QString &runId) {
    const QString wanted = runId.trimmed();
    return !wanted.isEmpty() && LiveTurns::instance().stop(wanted, QStringLiteral("you"));
}

bool DeskRunStops::isLive(const QString &runId) const {
    const QString wanted = runId.trimmed();
    return !wanted.isEmpty() && LiveTurns::instance().isLive(wanted);
}

bool DeskRunStops::stop(const QString &runId, const QString &reason) {
    const QString wanted = runId.trimmed();
    return !wanted.isEmpty() && LiveTurns::instance().stop(wanted, reason);
}

QList<std::shared_ptr<DeskRunHandle>> DeskRunStops::live() const { return LiveTurns::instance().handles(); }

} // namespace qm
