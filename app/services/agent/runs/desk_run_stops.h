#pragma once
// A live turn's handle, and the short form of the live-turn register (LiveTurns) that
// the turn service and the run watchers use to stop a turn by its run id.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qm {

// One live turn: its ids and how to stop it (the whole turn, or only its running step).
struct DeskRunHandle {
    QString runId;
    QString chatId;
    bool runIdGiven = false;
    std::function<void()> stop;
    std::function<bool()> stopStep;
};

class DeskRunStops {
public:
    static DeskRunStops &instance();

    void registerHandle(std::shared_ptr<DeskRunHandle> handle);
    // Removes exactly this handle (a newer turn with the same run id stays).
    void unregister(const std::shared_ptr<DeskRunHandle> &handle);

    // Stops the turn with that run id (compared trimmed); false when none is live.
    bool stopRun(const QString &runId);
    // Whether a turn with that run id (trimmed) is live on this computer.
    bool isLive(const QString &runId) const;
    // Stops the live turn with that run id for the reason ("you", "remote"); false
    // when none is live.
    bool stop(const QString &runId, const QString &reason);
    QList<std::shared_ptr<DeskRunHandle>> live() const;
};

} // namespace qm
