#pragma once
// The activity controller's sources for tests over the embedded store: the store's
// cards, boards, columns and drafts, and nothing from the agent chat, the live-run
// watcher, this installation or the computer asks (each quiet and empty), so that a
// test writes only the cards it needs. `runs`, when given, is the live runs list.

#include "features/loops/controller/loops_controller.h"

namespace qm::test {

inline LoopsController::Sources quietSources(QList<AgentRunInfo> *runs = nullptr) {
    LoopsController::Sources out;
    out.approvals = []() -> std::optional<QList<ActionRequiredItem>> { return QList<ActionRequiredItem>(); };
    out.watchApprovals = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
    out.startRuns = [] {};
    out.liveRuns = [runs] { return runs ? *runs : QList<AgentRunInfo>(); };
    out.watchRuns = [](QObject *, std::function<void()>) { return QMetaObject::Connection(); };
    out.installCan = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    out.computerAsks = [](StreamHandlers<QList<QVariantMap>> handlers) {
        handlers.onValue({});
        return StreamSubscription();
    };
    return out;
}

} // namespace qm::test
