#pragma once
// The dispatcher of device tool calls through which an agent turn runs its device
// tools: the flags and per-run values that the agent loop reads and writes. The
// tool routes themselves arrive with the device channel.

#include "foundation/run_context.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

class DeviceTools {
public:
    explicit DeviceTools(bool attended = true) : attended(attended) {}

    bool attended = true;
    bool coordinator = false;
    std::optional<bool> productionMode;
    QString agentId;
    QStringList personsMessages;
    bool outsideWordsSeen = false;

    // Starts the dispatcher's run for one agent turn.
    void beginRun(const QString &previousReply, const QString &personMessage, const QStringList &personsWords);
    // The (tool name, arguments) of every call of a round, in call order. Hands the
    // file deletions of the round to the mass-delete guard as one plan.
    void planRound(const QList<QPair<QString, QVariantMap>> &calls);
    // Forgets what belongs to the conversation.
    void newConversation();

    // A claimed card turn: the run context carries a non-empty claim id.
    static bool inClaimedTurn(const RunContext &ctx) { return !ctx.claimId.trimmed().isEmpty(); }

    QString previousReply() const { return m_previousReply; }
    QString personMessage() const { return m_personMessage; }
    // The current time in microseconds, as text, when the run began.
    QString runStamp() const { return m_runStamp; }
    // The deletions of the last round handed to the mass-delete guard.
    QStringList plannedDeletes() const { return m_plannedDeletes; }

private:
    QString m_previousReply;
    QString m_personMessage;
    QString m_runStamp;
    QStringList m_plannedDeletes;
};

} // namespace qm
