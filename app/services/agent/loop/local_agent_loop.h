#pragma once
// One agent turn on this computer as a series of rounds. Each round asks the
// model once (with the transcript and the tools this agent may use); tool calls
// are run and their results put into the transcript, and the next round begins;
// an answer in words ends the turn. Around this the loop keeps the person's
// request in view, takes in corrections typed while it works, honours stops and
// reports everything as AgentEvents. A loop outlives its turns: its request text,
// loaded tool groups and note about an unfinished turn carry over.

#include "foundation/run_context.h"
#include "services/agent/loop/loop_events.h"
#include "services/agent/memory/todo_tree.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/tools/local_tools.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceTools;

// The listener's side of a turn's event stream. Cancelling it ends the turn at
// its next event (that event is dropped), without an ending event.
class LoopSubscription {
public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
};

struct LoopRunOptions {
    bool allowProseCompletion = false;
    QString personMessage;
    LoopSinks sinks;
    // Brief texts of a card run.
    QStringList briefs;
    // The person's answer carried into a claimed card turn.
    QString claimedAnswer;
};

using AgentEventListener = std::function<void(const AgentEvent &)>;

class LocalAgentLoop {
public:
    static constexpr int kDefaultMaxIterations = 200;
    static constexpr int kMaxSteers = 50;

    // route takes each tool call to its runner (none: the dispatcher's runLocalTool);
    // a turn that can delegate passes routeWithDelegation.
    LocalAgentLoop(std::shared_ptr<DeviceTools> deviceTools, std::shared_ptr<LocalToolDispatcher> dispatcher,
                   QSet<QString> excludeTools = {}, int maxIterations = kDefaultMaxIterations,
                   std::optional<QString> model = std::nullopt, std::shared_ptr<InferenceClient> client = nullptr,
                   ToolCallRouter route = nullptr);
    ~LocalAgentLoop();

    // Runs one turn over transcript (changed in place). ctx carries the turn's
    // stop token (ctx.cancel, may be null) and the per-run values (activity id,
    // agent id, claim id, failure ledger). Events reach listener one at a time;
    // the task ends after the ending event. An error thrown inside the turn (a
    // tool body failing) fails the task.
    QCoro::Task<void> run(std::shared_ptr<QVariantList> transcript, RunContext ctx, LoopRunOptions options,
                          AgentEventListener listener, std::shared_ptr<LoopSubscription> subscription = nullptr);

    bool steer(const QString &text);
    bool isRunning() const;
    bool stopCurrentTool();
    void newConversation();
    TodoTree &plan() { return m_plan; }
    void dispose();

    QSet<QString> offeredToolNames(bool allowProseCompletion) const;

    static QString stoppedWords();

    // Settings and state that last from turn to turn.
    std::optional<QString> model;
    std::optional<QString> reasoningEffort;
    QString conversationId;
    const QSet<QString> &excludeTools() const { return m_excludeTools; }
    int maxIterations() const { return m_maxIterations; }
    QString currentRequest() const { return m_currentRequest; }
    QStringList loadedGroups() const { return m_loadedGroups; }
    std::shared_ptr<LoopRun> activeRun() const { return m_activeRun; }
    DeviceTools &deviceTools() const { return *m_deviceTools; }

    // The coordinator tool set.
    static const QStringList &coordinatorTools();
    // The always-fresh tools, never answered from the repeat cache.
    static const QSet<QString> &alwaysFreshTools();

private:
    struct Turn;
    struct CutShort {
        bool personStopped = false;
        int generation = 0;
        QString request;
    };
    enum class RoundEnd { NextRound, TurnOver };

    // The tool declarations of a model call. onDemand offers only what the loaded
    // groups allow (and load_tools when anything is held back or was loaded).
    QVariantList offeredTools(bool productionMode, const QSet<QString> &alsoExclude, bool onDemand = false) const;
    // Every tool this loop may run in that mode, in catalogue order.
    QStringList availableTools(bool productionMode) const;
    bool cacheable(const QString &name) const;
    // adsOutcome: the result is a settled ads card's outcome, read in its own order.
    void addToolMessage(Turn &turn, const InferenceToolCall &call, const QVariantMap &result, bool adsOutcome = false);
    // The turn's end by a failure; shown is the sentence the person reads, when the
    // model call gave one.
    AgentEvent ended(Turn &turn, const QString &message, const std::optional<Failure> &failure,
                     const std::optional<QString> &shown = std::nullopt);
    void noteCutShort(Turn &turn, bool personStopped);
    void updateRequestNote(Turn &turn);

    // The steps of a turn and of its rounds, in the order they run.
    struct ModelReply;
    void beginTurn(Turn &turn);
    CancellationToken::ListenerId watchForStop(const Turn &turn);
    void openTurn(Turn &turn);
    void beginDeviceRun(Turn &turn);
    QCoro::Task<RoundEnd> playRound(Turn &turn);
    // True when the turn ended there (with its ending event).
    bool roundLimitReached(Turn &turn);
    bool endedByStop(Turn &turn);
    // False when the listener has gone.
    bool takeCorrections(Turn &turn);
    bool compactIfOverBudget(Turn &turn);
    QCoro::Task<void> showPlan(Turn &turn);
    InferenceRequest modelRequest(const Turn &turn) const;
    void streamReply(Turn &turn, InferenceRequest &request);
    QCoro::Task<ModelReply> askModel(Turn &turn);
    std::optional<RoundEnd> judgeReply(Turn &turn, const ModelReply &reply);
    void endAfterFailedCall(Turn &turn, const QString &error);
    RoundEnd keepReplyForCorrections(Turn &turn, const InferenceResult &result);
    std::optional<RoundEnd> guardPlanOnly(Turn &turn, const InferenceResult &result);
    std::optional<RoundEnd> guardProductionProse(Turn &turn, const InferenceResult &result);
    std::optional<RoundEnd> deliverReply(Turn &turn, const InferenceResult &result);
    RoundEnd answerInWords(Turn &turn, const InferenceResult &result);
    RoundEnd nudgeEmptyReply(Turn &turn);
    bool remindOpenItems(Turn &turn, const InferenceResult &result);
    void deliverAnswer(Turn &turn, const InferenceResult &result);

    QCoro::Task<RoundEnd> toolRound(Turn &turn, InferenceResult result);
    QCoro::Task<RoundEnd> oneAfterAnother(Turn &turn, InferenceResult result);
    QCoro::Task<RoundEnd> sideBySide(Turn &turn, InferenceResult result);
    // The steps of a round of tool calls. A call may get a short answer instead of
    // running; what a call that ran gives back goes through takeToolResult in both kinds
    // of round.
    struct RoundRecord;
    struct CallMade;
    struct ShortAnswer;
    std::optional<ShortAnswer> notRunAnswer(Turn &turn, const RoundRecord &round) const;
    QCoro::Task<QVariantMap> planUpdate(const QVariantMap &arguments);
    std::optional<ShortAnswer> answerWithoutRunning(Turn &turn, const InferenceToolCall &call);
    bool heldBackUntilLoaded(const Turn &turn, const QString &name) const;
    std::optional<PlanStep> tagPlanStep(QVariantMap &arguments);
    QCoro::Task<QVariantMap> runCall(Turn &turn, InferenceToolCall call, QVariantMap arguments);
    void keepForRepeats(Turn &turn, const QString &name, const std::optional<QString> &cacheKey,
                        const QVariantMap &result);
    // False when the turn is over.
    bool giveShortAnswer(Turn &turn, const InferenceToolCall &call, const ShortAnswer &answer);
    bool repeatCachedAnswer(Turn &turn, const InferenceToolCall &call, const QVariantMap &cached, bool adsOutcome);
    QCoro::Task<bool> takeToolResult(Turn &turn, RoundRecord &round, InferenceToolCall call, QVariantMap r,
                                     CallMade made);
    // After a round's calls: ends the turn when it was stopped or the failure streak
    // stopped it.
    bool endedAfterCalls(Turn &turn);
    RoundEnd afterEditorHandoffs(Turn &turn, const QList<QVariantMap> &results);
    LocalToolCall toolCall(const QString &name, const QVariantMap &arguments) const;
    QCoro::Task<void> typedStop(Turn &turn, QString stopText);

    std::shared_ptr<DeviceTools> m_deviceTools;
    std::shared_ptr<LocalToolDispatcher> m_dispatcher;
    ToolCallRouter m_route = nullptr;
    std::shared_ptr<InferenceClient> m_client;
    QSet<QString> m_excludeTools;
    int m_maxIterations;
    std::shared_ptr<LoopRun> m_activeRun;
    int m_generation = 0;
    QString m_currentRequest;
    QStringList m_loadedGroups;
    std::optional<CutShort> m_cutShort;
    // The plan the model keeps through manage_tasks; it outlives turns and is reset
    // when a conversation starts or opens.
    TodoTree m_plan;
};

} // namespace qm
