#pragma once
// The one dispatcher of device tools on this computer, for this computer's agent and
// for requests from the person's other devices, with the run state the approval
// engine reads.
//
// Every call passes execute in one order: for a request from another device, this
// computer's device policy and, when it says ask, a confirmation card (see
// services/device/tools/remote_requests.h); then the scope of the agent that asked;
// then the tool's body, whose own approval gate may ask again. The dispatcher's body
// lives with its handlers in services/device/tools/, beside the approval engine; this
// header is what callers see.

#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class BrowserUseTool;
class WipeWatch;
struct ApprovalFacts;

// What a device tool call answers. A refusal is not a failed call: it comes back
// with ok true and a result whose "ok" is false and whose "refused" or "approval"
// key says why; callers read both.
struct DeviceToolResult {
    bool ok = false;
    QVariantMap result;
    QString error;
    std::optional<Failure> failure;

    static DeviceToolResult answer(QVariantMap result) { return {true, std::move(result), {}, std::nullopt}; }
    static DeviceToolResult failed(QString error) { return {false, {}, std::move(error), std::nullopt}; }
};

// A progress report of a running tool: "summary", "detail" and "status" ("running",
// "completed" or "approval_required"); approval reports add "approval_id",
// "approval_action" and "approval_detail".
using DeviceToolProgress = std::function<void(const QVariantMap &)>;

class DeviceTools {
public:
    explicit DeviceTools(bool attended = true);
    ~DeviceTools();
    DeviceTools(const DeviceTools &) = delete;
    DeviceTools &operator=(const DeviceTools &) = delete;

    // The composition renderer's program, its fixed arguments and its time-out (read
    // by the video tools).
    QString hyperframesCommand = QStringLiteral("npx");
    QStringList hyperframesArgs{QStringLiteral("-y"), QStringLiteral("hyperframes@0.8.136")};
    qint64 hyperframesTimeoutMs = 900'000;

    // Whether a person is at this computer for this instance's calls (false for card
    // turns and night-shift runs).
    bool attended = true;
    bool coordinator = false;
    std::optional<bool> productionMode;
    // The conversation and agent of a card turn (set by the card runner).
    QString conversationId;
    QString agentId;
    // A tool result of this run brought words from outside.
    bool outsideWordsSeen = false;
    // The person's own words for the current run.
    QStringList personsMessages;

    // Runs one device tool. agentId is the agent on whose behalf the call runs (none:
    // the active profile), grantName the name under which its scope grants the tool
    // (none: the tool's own name), remote marks a request from another device. ctx
    // carries the run's values (card turn, claim, takeover) and the tool step's stop.
    QCoro::Task<DeviceToolResult> execute(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                          std::optional<QString> agentId = std::nullopt,
                                          std::optional<QString> grantName = std::nullopt, bool remote = false,
                                          RunContext ctx = RunContext());

    // The services this computer offers on the device channel, and the device tools it
    // offers to the person's other devices: fixed lists less what this computer's
    // device policy switches off. Empty until the policy's filter is installed, so
    // nothing is offered before the policy is known. The services add the library
    // tools while the local helper service is installed, and "computer:<level>" while
    // computer use is on and its driver works here.
    QCoro::Task<QStringList> services() const;
    QStringList advertisedCapabilities() const;
    // Whether a device tool (or service) works on this computer now: false while the
    // facility its body needs is not built here (the video renderer, the app demo
    // recorder, the browser routines and worker, the editors in the agent's browser)
    // and, for the library tools, while the local helper service is not installed.
    // Only what works is offered to the person's other devices.
    static bool worksHere(const QString &name);
    // Looks again, on workers, at what worksHere would otherwise read from the system on
    // the calling thread (the browser worker's port in the kernel's TCP tables), so that
    // the checks after it answer from memory with a fresh answer.
    static QCoro::Task<void> lookAround();
    // Every device tool and service this program can offer, in the order it offers them.
    static const QStringList &capabilityNames();
    // The device policy's filter of what may be offered, and the level computer use
    // works at (none while it is off or its driver does not work). The device channel
    // installs both (the approval engine that holds the policy sits beside the
    // dispatcher's callers, so the dispatcher takes them rather than reaching for the
    // policy).
    using AdvertisedFilter = std::function<QStringList(const QStringList &names)>;
    static void setAdvertisedFilter(AdvertisedFilter filter);
    using ComputerUseLevel = std::function<QCoro::Task<std::optional<QString>>()>;
    static void setComputerUseLevel(ComputerUseLevel level);
    // Whether the local helper service that keeps the media library is installed here
    // (installed by the channel too: the helper's client sits above the dispatcher).
    using LibraryAvailable = std::function<bool()>;
    static void setLibraryAvailable(LibraryAvailable available);

    // Starts the dispatcher's run for one agent turn.
    void beginRun(const QString &priorReply, const QString &personMessage, const QStringList &personsWords);
    // The (tool name, arguments) of every call of a round, in call order. Hands the
    // file deletions of the round to the mass-delete guard as one plan.
    void planRound(const QList<QPair<QString, QVariantMap>> &calls);
    // Forgets what belongs to the conversation.
    void newConversation();

    // The facts of a claimed card turn, from the run's values.
    static bool inClaimedTurn(const RunContext &ctx) { return !ctx.claimId.trimmed().isEmpty(); }
    static QString claimedTurnAnswer(const RunContext &ctx) { return ctx.personAnswer; }
    static bool notifyOnlyTurn(const RunContext &ctx) { return ctx.notifyOnly; }

    // The agent's last reply before the person's message (the question they may answer).
    QString priorReply() const { return m_priorReply; }
    QString personMessage() const { return m_personMessage; }
    // The current time in microseconds, as text, when the run began.
    QString runStamp() const { return m_runStamp; }
    // Keys of asks the person already answered yes in this run (the approval gate adds
    // to it; every call of the run shares the one set).
    std::shared_ptr<QSet<QString>> askedThisRun() const { return m_askedThisRun; }
    // The mass-delete guard of the run, made on first use.
    WipeWatch &wipeWatch();
    // The browser worker's tool, made on first use.
    BrowserUseTool &browser();

private:
    // Whether the library tools' helper service is installed (the installed check).
    static bool libraryWorksHere();
    // The handler of one tool; none for a name no handler has.
    QCoro::Task<std::optional<DeviceToolResult>> handle(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                                        std::optional<QString> agentId, bool remote, bool forceAsk,
                                                        std::optional<QVariantMap> requester, RunContext ctx);
    // The files tool behind its approval gate.
    QCoro::Task<DeviceToolResult> filesGate(QVariantMap args, bool remote, bool forceAsk,
                                            std::optional<QVariantMap> requester, RunContext ctx);
    QCoro::Task<DeviceToolResult> notifyUser(QVariantMap args, std::optional<QString> agentId, RunContext ctx);
    // Records what an allowed step created (files the agent made) and deleted (the
    // mass-delete guard's count).
    void noteDone(const ApprovalFacts &facts);

    QString m_priorReply;
    QString m_personMessage;
    QString m_runStamp;
    std::shared_ptr<QSet<QString>> m_askedThisRun = std::make_shared<QSet<QString>>();
    std::unique_ptr<WipeWatch> m_wipeWatch;
    std::unique_ptr<BrowserUseTool> m_browser;
};

} // namespace qm
