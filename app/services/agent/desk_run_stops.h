#pragma once
// The register of the turns that run on this computer, so that the chat, the activity
// board or another device can stop one by its run id.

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
    QList<std::shared_ptr<DeskRunHandle>> live() const { return m_handles; }

private:
    QList<std::shared_ptr<DeskRunHandle>> m_handles;
};

} // namespace qm
