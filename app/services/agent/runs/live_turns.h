#pragma once
// The register of the agent turns that run on this computer, keyed by run id, with
// a short memory of the run ids stopped here. The chat, the activity board, the
// watcher of run records and the person's other devices stop a running turn (or
// only its running tool) through it without knowing which turn service runs it.
// Stops are idempotent and a turn's ending removes only its own handle, so stops
// from several places may race safely.

#include "foundation/run_context.h"
#include "services/agent/delegation/delegation.h"
#include "services/agent/runs/desk_run_stops.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

// The turn service's record of one turn, as far as stopping it goes.
struct LiveTurnRecord {
    QString runId;
    QString chatId;
    QDateTime startedAt;
    // The token the loop receives (the turn's own, not the caller's).
    std::shared_ptr<CancellationToken> cancel = CancellationToken::create();
    QSet<QString> taskIds; // sub-agent tasks started by this turn's `task` calls
    QSet<QString> jobIds;  // coding jobs started by this turn's `code` calls
    bool stopped = false;
    bool finished = false;
};

// Stops a turn once; later calls do nothing. In order: marks it stopped, remembers
// its run id as stopped here, cancels its token, stops its delegated work.
void stopLiveTurn(LiveTurnRecord &turn, const QString &reason);

// The chat's remote-control hook and this computer's name, as the register uses them.
struct RemoteControlHooks {
    std::function<QString()> deviceName;
    // (action, conversation id, message, scope) -> answer map.
    std::function<QCoro::Task<QVariantMap>(QString, QString, QString, QString)> handle;
};

class LiveTurns {
public:
    static constexpr int kStoppedMemory = 64;
    static constexpr qint64 kHookWaitMs = 1500;

    static LiveTurns &instance();

    // A handle for a turn record: its stop runs stopLiveTurn on the record, its
    // stop-step runs stopStep (false when none is given). The record is held weakly.
    static std::shared_ptr<DeskRunHandle> handleFor(const std::shared_ptr<LiveTurnRecord> &turn, bool runIdGiven,
                                                    std::function<bool()> stopStep);

    // Stores the handle under its run id as it holds it, replacing any other.
    std::shared_ptr<DeskRunHandle> registerHandle(std::shared_ptr<DeskRunHandle> handle);
    // Removes the entry under the handle's run id only when it is this very handle.
    void unregister(const std::shared_ptr<DeskRunHandle> &handle);

    std::shared_ptr<DeskRunHandle> live(const QString &runId) const;
    bool isLive(const QString &runId) const;
    // The first registered turn of that chat (canonical ids); none for a blank id.
    std::shared_ptr<DeskRunHandle> liveForChat(const QString &chatId) const;
    bool wasStopped(const QString &runId) const;
    void noteStopped(const QString &runId);

    // Stops the live turn with that run id; false when none is live.
    bool stop(const QString &runId, const QString &reason);
    // Stops only the running tool of that turn; false when none is live or no tool runs.
    bool stopStep(const QString &runId);

    // The answer to another device's `agent_control` stop frame: "handled",
    // "stopped", "reason" (when not handled or no step ran), "run_id", "device".
    QCoro::Task<QVariantMap> stopFromFrame(QString conversationId, QString runId, QString scope);

    // Installs the chat's remote-control hook and the device name source.
    void setRemoteControl(RemoteControlHooks hooks);

    QList<std::shared_ptr<DeskRunHandle>> handles() const { return m_order; }
    QStringList stoppedRunIds() const { return m_stopped; }

    // Forgets every handle, every stopped id and the hooks (tests).
    void resetForTests();

private:
    LiveTurns();
    QString deviceName() const;

    QList<std::shared_ptr<DeskRunHandle>> m_order; // registration order, one per run id
    QStringList m_stopped;                         // oldest first
    RemoteControlHooks m_hooks;
};

} // namespace qm
