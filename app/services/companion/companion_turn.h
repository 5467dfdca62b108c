#pragma once
// One agent turn of the companion or the night research on this computer: a
// LocalAgentLoop on a fresh DeviceTools, offered only the named local tools, with a
// step limit and a watchdog that ends the turn when the loop goes quiet for too long.
// The model is reached through the main backend (the embedded relay on a machine
// without a remote one).

#include "services/agent/loop/loop_events.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class LocalToolDispatcher;

struct CompanionTurnSpec {
    QString system;
    QString user;
    // The only local tools the turn may use.
    QSet<QString> allowedTools;
    int maxSteps = 6;
    // The turn fails when this long passes without an event of the loop.
    qint64 idleLimitMs = 480'000;
    // A person is at hand to answer approval questions.
    bool attended = true;
};

class CompanionTurn {
public:
    // Runs one turn; every event reaches onEvent in order. Throws when the loop
    // went quiet past the idle limit ("no event for <n> s"), when no tool dispatcher
    // is there, or when the turn itself throws. The loop is released in every case.
    static QCoro::Task<void> run(CompanionTurnSpec spec, std::function<void(const AgentEvent &)> onEvent);

    // Every local tool name, of the catalogue and of the dispatcher, that is not
    // allowed.
    static QSet<QString> exclusions(const QSet<QString> &allowed, const LocalToolDispatcher *dispatcher);

    // The dispatcher the turns use: the one set here, else the registered one.
    static void setDispatcher(std::shared_ptr<LocalToolDispatcher> dispatcher);
    static std::shared_ptr<LocalToolDispatcher> dispatcher();
};

} // namespace qm
