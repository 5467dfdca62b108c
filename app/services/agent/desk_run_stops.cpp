#include "services/agent/desk_run_stops.h"

namespace qm {

DeskRunStops &DeskRunStops::instance() {
    static DeskRunStops stops;
    return stops;
}

void DeskRunStops::registerHandle(std::shared_ptr<DeskRunHandle> handle) {
    if (handle && !m_handles.contains(handle))
        m_handles.append(std::move(handle));
}

void DeskRunStops::unregister(const std::shared_ptr<DeskRunHandle> &handle) { m_handles.removeAll(handle); }

bool DeskRunStops::stopRun(const QString &runId) {
    const QString wanted = runId.trimmed();
    if (wanted.isEmpty())
        return false;
    for (const auto &handle : QList<std::shared_ptr<DeskRunHandle>>(m_handles)) {
        if (handle->runId.trimmed() == wanted) {
            if (handle->stop)
                handle->stop();
            return true;
        }
    }
    return false;
}

} // namespace qm
