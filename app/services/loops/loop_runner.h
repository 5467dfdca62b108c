#pragma once
// The runner of activity cards on this computer. When the backend queues a card's agent
// work, every computer of the person may offer to take it; the runner decides whether
// this one should try at all (editor ownership, retry time, executor device, capacity,
// capabilities, whether the work continues in a browser tab or on another desktop),
// claims it through the run protocol and, when granted, runs it as one agent turn:
// it beats every 30 s, mirrors the turn's progress into the run's conversation, works
// out the outcome and reports it through the outbox. It never writes the card itself.
//
// A card run registers here while its turn runs, so that the agent chat can hand it
// text typed in the run's conversation and stop it. The chat fills the slot that
// answers which conversation it has open; the runner reads it. The device channel
// reads how many card runs it holds that have not finished (the "turns" host fact).
//
// Log lines are debug lines (off unless debug printing is switched on).

#include "features/loops/model/loop.h"
#include "features/loops/model/time/loop_time.h"
#include "foundation/run_context.h"
#include "foundation/services.h"
#include "models/agent/search_agent_stream_models.h"
#include "services/agent/contract/failure.h"
#include "services/device/presence/qm_device.h"
#include "services/loops/approved_post_run.h"
#include "services/loops/loops_repository.h"
#include "services/loops/run_protocol_client.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DesktopAgentService;
struct RunFailureLedger;

// One card run of this computer, registered for steering: its key (the card id after
// "chat_run_" in its run conversation's id), the stored id of its conversation, and how
// to steer its turn. Stopping goes through the runner's own claim of the card.
struct CardRunHandle {
    QString key;
    QString conversationId;
    std::function<bool(const QString &text)> steer;
};

// Per-card back-off after claims that did not get the run: 30 s, doubling with every
// refusal in a row under the same claim signature, up to the cap. A new signature (the
// card or its run was written) starts afresh.
class RefusalBackoff {
public:
    static constexpr qint64 kBaseSeconds = 30;

    explicit RefusalBackoff(qint64 capSeconds) : m_capSeconds(capSeconds) {}

    void refused(const QString &cardId, const QString &signature, const LoopTime &now);
    // No entry, or one under another signature (then dropped): true. Else true once
    // its time has come.
    bool mayTry(const QString &cardId, const QString &signature, const LoopTime &now);
    void clear(const QString &cardId) { m_entries.remove(cardId); }
    void retainOnly(const QStringList &cardIds);

    qint64 capSeconds() const { return m_capSeconds; }
    bool has(const QString &cardId) const { return m_entries.contains(cardId); }
    // The time before which the card is not tried again (none without an entry).
    std::optional<LoopTime> until(const QString &cardId) const;

private:
    struct Refused {
        QString signature;
        int count = 1;
        LoopTime until;
    };
    qint64 m_capSeconds;
    QHash<QString, Refused> m_entries;
};

// Decides whether a run may still write its progress: only while the card shows this
// claim running and no beat said otherwise. Once it lets go it never owns again.
class RunTraceGate {
public:
    explicit RunTraceGate(QString claimId) : m_claimId(std::move(claimId)) {}

    void onBeat(const QString &status);
    void onSnapshot(const QString &claimId, const std::optional<QString> &status);
    bool owns() const { return m_owns; }
    bool seenClaim() const { return m_seenClaim; }

private:
    QString m_claimId;
    bool m_owns = true;
    bool m_seenClaim = false;
};

// When a run's progress is written: at most every 5 s after a new step or error, at
// most every 20 s otherwise, never twice unchanged, and once at the end when anything
// changed.
class ProgressFlushPolicy {
public:
    static constexpr qint64 kQuietGapMs = 20'000;
    static constexpr qint64 kMinGapMs = 5'000;

    bool shouldFlush(qsizetype count, bool last, const LoopTime &now, const QString &transcript) const;
    void written(const LoopTime &now, qsizetype count, const QString &transcript);
    // Notes a step or error key; true (and significant) when it is new.
    bool noteKey(const QString &key);
    bool significant() const { return m_significant; }

private:
    std::optional<LoopTime> m_lastWriteAt;
    qsizetype m_lastCount = -1;
    QString m_lastTranscript;
    bool m_significant = false;
    QSet<QString> m_stepKeys;
};

// The outcome of a card's turn.
struct RunOutcome {
    QString status; // "completed", "waiting", "interrupted", "handoff" or "failed"
    QString reason;
    std::optional<Failure> failure;
};

// What the outcome rules read of a finished turn.
struct RunOutcomeFacts {
    QVariantList pendingApprovals; // of the run's conversation, first answer within 5 s
    bool cancelled = false;
    bool cardDone = false;
    bool stopRequested = false;
    std::optional<Failure> endedFailure;
    bool editorRoundFailed = false;
    std::optional<Failure> editorRoundFailure;
    bool editorStepSeen = false;
    std::optional<Failure> claimedEditorFailure;
};

class LoopRunner {
public:
    static constexpr int kMaxUnderWay = 4;
    static constexpr qint64 kRefusalCapSeconds = 600;
    static constexpr qint64 kUnreachableCapSeconds = 120;
    static constexpr qint64 kBrowserTabFreshMs = 90'000;
    static constexpr qint64 kAnsweringDeviceFreshMs = 15'000;
    static constexpr qint64 kPickedDesktopFreshMs = 90'000;
    static constexpr qint64 kBrowserChatsCacheMs = 15'000;
    static constexpr qint64 kBeatEveryMs = 30'000;
    static constexpr qint64 kFlushEveryMs = 1'500;
    static constexpr qint64 kWarmPatienceMs = 8'000;
    static constexpr qint64 kApprovalsPatienceMs = 5'000;
    static constexpr qint64 kFileStopPatienceMs = 10'000;

    // The agent service of one card turn.
    struct AgentSpec {
        QString conversationId;
        QString agentId;
        QString model; // empty: the agent's default model
        bool coordinator = false;
        std::optional<bool> productionMode;
    };

    // What the runner uses of the rest of the program; each has a working default and
    // tests replace them.
    struct Hooks {
        // The conversations the person has open in a browser editor elsewhere.
        std::function<QCoro::Task<QStringList>()> fetchBrowserChats;
        std::function<QCoro::Task<bool>()> hostsEditors;
        // A copy of the person's device roster.
        std::function<QList<QmDevice>()> devices;
        // This device's id and machine id.
        std::function<QPair<QString, QString>()> identity;
        // The capability words this installation offers.
        std::function<QCoro::Task<QStringList>()> capabilities;
        // This computer's executor identity ("id", "name", "display_name", "machine_id").
        std::function<QVariantMap()> executorIdentity;
        // Whether an executor device selector names this computer.
        std::function<bool(const QString &)> matchesSelector;
        // Whether the posting browser can post for these platforms here.
        std::function<QCoro::Task<bool>(QStringList)> canPost;
        // The agent service of a card turn.
        std::function<std::shared_ptr<DesktopAgentService>(const AgentSpec &)> newAgent;
        // Writes a run's live progress into its conversation; false when it found none.
        std::function<QCoro::Task<bool>(QString claimId, QString conversationId, QVariantMap progress)> writeProgress;
        // The pending cross-device approvals of a conversation (waits at most 5 s).
        std::function<QCoro::Task<QVariantList>(QString conversationId)> pendingApprovals;
        // Files the person's stop of a card on the backend.
        std::function<QCoro::Task<bool>(QString cardId)> fileStop;
        // Echoes a done card into its idea event; tells the companion about an event.
        std::function<QCoro::Task<void>(Loop card)> echoDone;
        std::function<void(const QVariantMap &event)> tellCompanion;
        // Stops the tool-server clients opened for a run.
        std::function<void(const QString &lane)> releaseLane;
        // Binds an approved post's browser lane (the card id) to the BrowserOS profile of
        // the card's avatar before its coordinating turn: the avatar's name, whether the
        // lane was bound, and a refusal that keeps the turn from running.
        struct LaneBinding {
            QString avatarName;
            bool bound = false;
            std::optional<QString> refusal;
        };
        std::function<QCoro::Task<LaneBinding>(QString lane, QString avatarId)> bindLane;
        // What the direct run of an approved post uses (its recovery turn is filled per
        // run from newAgent and the run's conversation).
        ApprovedPostRun::Hooks approvedPost;
    };

    LoopRunner();
    ~LoopRunner();
    LoopRunner(const LoopRunner &) = delete;
    LoopRunner &operator=(const LoopRunner &) = delete;

    static LoopRunner &instance() { return StaticService<LoopRunner>::instance(); }

    Hooks &hooks() { return m_hooks; }
    void setProtocol(RunProtocolClient *protocol) { m_protocol = protocol; }

    // ---- taking queued work ---------------------------------------------------------

    // Tries to take the card's queued run here: true only when the run was granted and
    // carried out here (it completes when the run has finished).
    QCoro::Task<bool> drainQueued(Loop card);
    // Live runs (not yet stopped or released) and whether another run or claim fits.
    int live() const;
    bool hasCapacity() const { return live() + static_cast<int>(m_claiming.size()) < kMaxUnderWay; }
    bool isRunning(const QString &cardId) const { return m_claimByCard.contains(cardId); }
    bool isClaiming(const QString &cardId) const { return m_claiming.contains(cardId); }
    // Whether a run of this claim goes on here, up to the end of its report.
    bool holdsClaim(const QString &claimId) const { return m_runs.contains(claimId); }
    // Keeps the back-off state of these cards and drops that of the others.
    void retainBackoffFor(const QStringList &cardIds);
    const RefusalBackoff &refusals() const { return m_refusals; }
    const RefusalBackoff &unreachable() const { return m_unreachable; }
    bool parkedAsNotForMe(const QString &cardId) const { return m_notForMe.contains(cardId); }

    // Card runs held here that have not finished (the live ones and any counted by
    // setUnfinishedRuns).
    int unfinishedRuns() const { return m_unfinished + live(); }
    void setUnfinishedRuns(int count) { m_unfinished = count < 0 ? 0 : count; }

    // ---- readings of a card (pure) ---------------------------------------------------

    static QString claimSignature(const Loop &card);
    static QVariantMap claimExecutor(const QVariantMap &identity, const QStringList &words);
    static std::optional<LoopTime> retryAtOf(const QVariant &run);
    static QStringList neededCapabilities(const Loop &card);
    static QString missingCapability(const Loop &card, const QStringList &offered);
    static bool isApprovedPostCard(const Loop &card);
    static std::optional<QVariantMap> approvedPost(const Loop &card);
    // false or unset
    static std::optional<bool> productionModeFor(const Loop &card);
    static bool drivesVideoCard(const Loop &card, const QVariantMap &claimRecord = {});
    static bool isProductionCard(const Loop &card, const QVariantMap &claimRecord = {});
    static bool runsAsCoordinator(const Loop &card, const QVariantMap &claimRecord = {});
    static bool needsEditorWork(const Loop &card);
    static bool isScheduledWork(const Loop &card);

    static QString answeredOnOf(const Loop &card);
    static bool answeredHere(const Loop &card, const QString &deviceId);
    static bool leaveToBrowserTab(const Loop &card, const QStringList &openBrowserChats, const LoopTime &now,
                                  const QString &openConversationId, const QString &deviceId);
    static bool leaveToAnsweringDevice(const Loop &card, const LoopTime &now, const QList<QmDevice> &roster,
                                       const QString &deviceId);
    static std::optional<QmDevice> pickedElsewhere(const QList<QmDevice> &roster, const QString &deviceId,
                                                   const QString &machineId);
    static bool leaveToPickedDesktop(const Loop &card, const LoopTime &now, const QList<QmDevice> &roster,
                                     const QString &deviceId, const QString &machineId);

    // ---- running a claimed card -------------------------------------------------------

    // Passes the person's message to the running card turn of that conversation.
    bool steerRun(const QString &conversationId, const QString &text);
    // Stops the card's run here (the person asked for it); with cardStopped the backend
    // already holds the stop. False when no run of the card is held here.
    bool stop(const QString &cardId, bool cardStopped = false);
    // Releases the runs whose card shows the run ended, stopped or went to another claim.
    void releaseIfDone(const QList<Loop> &cards);

    // A card run's turn starts and ends; a second run under the same key replaces the first.
    void registerRun(std::shared_ptr<CardRunHandle> run);
    // Removes exactly this run (a newer one under the same key stays).
    void unregisterRun(const std::shared_ptr<CardRunHandle> &run);

    // The id of the conversation open in the agent chat ("" when none or no chat).
    using OpenConversationReader = std::function<QString()>;
    void setOpenConversationReader(OpenConversationReader reader) { m_openConversation = std::move(reader); }
    QString openConversationId() const { return m_openConversation ? m_openConversation() : QString(); }

    // Run-scoped readings and rules (pure).
    static bool isNotifyTurn(const RunClaim &claim);
    static QStringList runBriefsOf(const Loop &card);
    static QString boardNamingWordsOf(const Loop &card);
    static QString personAnswerFor(const RunClaim &claim);
    static std::optional<QString> trailingQuestion(const QString &text);
    static std::optional<Failure> claimedEditorFailure(const RunClaim &claim);
    static bool isMediaModel(const QString &model);
    static QString shortReason(const QString &text);
    static QString askedWhat(const QString &summary);
    // Loads the agent's context before a card turn, waiting at most kWarmPatienceMs; a
    // failure or the time-out leaves the turn to load it itself.
    static QCoro::Task<void> warmForRun(std::shared_ptr<DesktopAgentService> agent);
    // The outcome of a finished turn from its events and transcript.
    static RunOutcome outcomeOf(const RunOutcomeFacts &facts, const QList<AnswerEventPtr> &events,
                                const QString &transcript);
    // The run context every task of a card run sees.
    static RunContext runScopeFor(const QString &cardId, const Loop &card, const RunClaim &claim);
    // The paragraph appended to the context of an episode of a video series job.
    static QString episodeParagraph(const QString &cardId);

private:
    struct Run;
    struct Work;

    void installRunHooks();
    QCoro::Task<bool> leftToBrowserTab(Loop card, LoopTime now);
    bool leftToAnsweringDevice(const Loop &card, const LoopTime &now);
    bool leftToPickedDesktop(const Loop &card, const LoopTime &now);

    QCoro::Task<void> execute(std::shared_ptr<Run> run, RunClaim claim);
    QCoro::Task<void> executeInScope(std::shared_ptr<Run> run, RunClaim claim, Loop card, RunContext scope);
    QCoro::Task<void> beat(std::shared_ptr<Run> run, QString conversationKey);
    // Posts an approved post card's post directly, without an agent turn.
    // The refusal of binding an approved post's lane to its avatar's profile; none when
    // the turn may run (bound, no profile, no avatar, or the binding failed).
    QCoro::Task<std::optional<QString>> bindApprovedPostLane(Loop card);
    QCoro::Task<ApprovedPostRun::Outcome> runApprovedPost(std::shared_ptr<Run> run, RunClaim claim, Loop card,
                                                          QVariantMap post);
    void release(const std::shared_ptr<Run> &run, const QString &reason);
    bool owns(const Run &run) const;
    QCoro::Task<void> flushProgress(std::shared_ptr<Run> run, std::shared_ptr<Work> work, bool last);
    QCoro::Task<bool> fileStopped(std::shared_ptr<Run> run);
    QCoro::Task<void> report(std::shared_ptr<Run> run, Loop card, RunOutcome outcome, QString error, QString reply,
                             QList<AnswerEventPtr> events);

    Hooks m_hooks;
    // The runner's own store access: progress writes and the done echo.
    std::unique_ptr<LoopsRepository> m_repository;
    RunProtocolClient *m_protocol = nullptr;
    QHash<QString, std::shared_ptr<Run>> m_runs; // claim id -> run
    QHash<QString, QString> m_claimByCard;       // card id -> claim id
    QSet<QString> m_claiming;
    RefusalBackoff m_refusals{kRefusalCapSeconds};
    RefusalBackoff m_unreachable{kUnreachableCapSeconds};
    QHash<QString, QString> m_notForMe; // card id -> claim key
    std::optional<QPair<LoopTime, QStringList>> m_browserChatsCache;

    int m_unfinished = 0;
    QList<std::shared_ptr<CardRunHandle>> m_handles;
    OpenConversationReader m_openConversation;
};

// One run granted to this computer. It is live while its cancel token is not cancelled.
struct LoopRunner::Run {
    Run(QString cardId, QString claimId, QString accountId);

    QString id;
    QString claimId;
    QString accountId;
    std::shared_ptr<CancellationToken> cancel = CancellationToken::create();
    RunTraceGate trace;
    std::shared_ptr<RunFailureLedger> ledger;
    bool cardDone = false;
    bool stopRequested = false;
    bool cardStopped = false;
};

} // namespace qm
