#pragma once
// Stopping a live agent run of one of the person's chats from the activity page.
//
// `LiveRunStopper::stop` first offers the run to the stop-here action of the agent chat
// (the chat's own turn, or a turn this computer runs); a run not stopped here is
// cancelled through the main backend (POST /api/agent/cancel, 6 s). Every failure ends
// as `failed`; nothing is thrown.
//
// `LiveStopPress` is what the page shows between the press and the outcome: the run
// ids it covers (the pressed run and the other live runs of its chat), when it was
// pressed, the outcome once known, and whether its rows are hidden. The set of run ids
// is shared by the copies of one press, so its identity tells a press from a later one.

#include "services/agent/runs/agent_run_status.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class LiveStopOutcome { stopped, stopping, notRunning, failed };

// "stopped", "stopping", "not_running" or "failed".
QString liveStopOutcomeName(LiveStopOutcome outcome);

struct LiveStopPress {
    std::shared_ptr<const QSet<QString>> runIds;
    qint64 pressedAtMs = 0;
    std::optional<LiveStopOutcome> outcome;
    bool hidden = false;

    LiveStopPress done(LiveStopOutcome result) const {
        LiveStopPress copy = *this;
        copy.outcome = result;
        return copy;
    }
    LiveStopPress hide() const {
        LiveStopPress copy = *this;
        copy.hidden = true;
        return copy;
    }
    // The press's rows show "stopping": not hidden and not failed.
    bool showsStopping() const { return !hidden && outcome != LiveStopOutcome::failed; }
    bool samePress(const LiveStopPress &other) const { return runIds == other.runIds; }
};

class LiveRunStopper {
public:
    static constexpr const char *kCancelPath = "/api/agent/cancel";
    static constexpr qint64 kCancelTimeoutMs = 6'000;

    virtual ~LiveRunStopper() = default;

    // Stops the run here when the stop-here action takes it, else through the backend.
    virtual QCoro::Task<LiveStopOutcome> stop(AgentRunInfo run);

    // The conversation id as chats are stored (an app chat id gains "c_legacy_").
    static QString storedChatId(const QString &conversationId);
    // What the backend's answer to a cancel means.
    static LiveStopOutcome readAnswer(int status, const QByteArray &body);
    // The cancel request's body: "conversation_id" and "run_id" only when not empty.
    static QVariantMap cancelBody(const QString &conversationId, const QString &runId);

protected:
    virtual QCoro::Task<LiveStopOutcome> cancelOnServer(QString conversationId, QString runId);
};

} // namespace qm
