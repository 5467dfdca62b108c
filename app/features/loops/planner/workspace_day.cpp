#include "features/loops/planner/workspace_day.h"

#include "features/loops/controller/day_rules.h"
#include "foundation/clock.h"
#include "foundation/services.h"

namespace qm {

WorkspaceDay::WorkspaceDay() : m_day(Clock::instance().now().toLocalTime().date()) {}

WorkspaceDay &WorkspaceDay::to() {
    if (auto held = Services::instance().tryFind<WorkspaceDay>())
        return *held;
    return *Services::instance().put<WorkspaceDay>(std::make_shared<WorkspaceDay>());
}

bool WorkspaceDay::focus(const QDate &day) {
    if (!day.isValid() || day == m_day)
        return false;
    m_day = day;
    Q_EMIT dayChanged();
    return true;
}

bool WorkspaceDay::sameDay(const QDateTime &a, const QDateTime &b) { return DayRules::sameDay(a, b); }

} // namespace qm
