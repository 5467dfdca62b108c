#pragma once
// Runs one agent turn on this computer for a caller (the agent chat, an activity card
// run) and hands it one stream of turn events. Before the loop it lets a typed answer
// settle an open question, stops the previous turn, registers the new one so that it
// can be stopped from anywhere, and builds the message list. While the loop runs it
// turns loop events and sink items into turn events with numbered step records. Every
// stream ends with a full response and a done event.

#include "foundation/run_context.h"
#include "models/agent/search_agent_stream_models.h"
#include "services/agent/loop/local_agent_loop.h"
#include "services/agent/loop/loop_events.h"
#include "services/agent/runs/desk_run_stops.h"
#include "services/agent/runs/live_turns.h"
#include "services/agent/turn/step_labels.h"
#include "services/agent/turn/typed_reply_guard.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace qm {

// The agent loop as the turn service drives it.
class TurnLoopDriver {
public:
    struct Run {
        // The turn's context: its cancel token (the turn's own), run id, conversation
        // and agent ids.
        RunContext context;
        // The transcript; the loop appends to it.
        std::shared_ptr<QVariantList> messages;
        bool allowProseCompletion = false;
        QString personMessage;
        LoopSinks sinks;
    };

    virtual ~TurnLoopDriver() = default;
    // Runs one turn; every loop event reaches onEvent in order. Returns when the
    // loop's stream ends; throws when it fails.
    virtual QCoro::Task<void> run(Run run, std::function<void(const AgentEvent &)> onEvent) = 0;
    virtual bool steer(const QString &text) = 0;
    virtual bool stopCurrentTool() = 0;
    virtual bool isRunning() const = 0;
    virtual QSet<QString> offeredToolNames(bool allowProseCompletion) const = 0;
    virtual void setModel(const std::optional<QString> &model) = 0;
    virtual void setReasoningEffort(const std::optional<QString> &effort) = 0;
    virtual void setConversationId(const QString &conversationId) = 0;
    virtual QString conversationId() const = 0;
    virtual void newConversation() = 0;
    // The plan tree the loop keeps across turns.
    virtual std::optional<QVariantMap> planSnapshot() const = 0;
    virtual void resetPlan() = 0;
    virtual void restorePlan(const QVariantMap &snapshot) = 0;
};

// The driver of this computer's agent loop.
class LocalLoopDriver final : public TurnLoopDriver {
public:
    explicit LocalLoopDriver(std::shared_ptr<LocalAgentLoop> loop) : m_loop(std::move(loop)) {}

    QCoro::Task<void> run(Run run, std::function<void(const AgentEvent &)> onEvent) override;
    bool steer(const QString &text) override { return m_loop->steer(text); }
    bool stopCurrentTool() override { return m_loop->stopCurrentTool(); }
    bool isRunning() const override { return m_loop->isRunning(); }
    QSet<QString> offeredToolNames(bool allowProseCompletion) const override {
        return m_loop->offeredToolNames(allowProseCompletion);
    }
    void setModel(const std::optional<QString> &model) override { m_loop->model = model; }
    void setReasoningEffort(const std::optional<QString> &effort) override { m_loop->reasoningEffort = effort; }
    void setConversationId(const QString &conversationId) override { m_loop->conversationId = conversationId; }
    QString conversationId() const override { return m_loop->conversationId; }
    void newConversation() override { m_loop->newConversation(); }
    std::optional<QVariantMap> planSnapshot() const override { return m_loop->plan().snapshot(); }
    void resetPlan() override { m_loop->plan().reset(); }
    void restorePlan(const QVariantMap &snapshot) override { m_loop->plan().restore(snapshot); }

    LocalAgentLoop &loop() const { return *m_loop; }

private:
    std::shared_ptr<LocalAgentLoop> m_loop;
};

// The events of one turn. Lazy: the turn starts on start(), so a listener connected
// before that receives every event. Ends with finished().
class TurnEventStream : public QObject, public std::enable_shared_from_this<TurnEventStream> {
    Q_OBJECT
public:
    explicit TurnEventStream(std::function<void(std::shared_ptr<TurnEventStream>)> body);

    // Starts the turn (once).
    void start();
    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    // Every event emitted so far, in order.
    const QList<AnswerEventPtr> &events() const { return m_events; }

    void put(const AnswerEventPtr &event);
    void finish();

Q_SIGNALS:
    void event(const qm::AnswerEventPtr &event);
    void finished();

private:
    std::function<void(std::shared_ptr<TurnEventStream>)> m_body;
    QList<AnswerEventPtr> m_events;
    bool m_started = false;
    bool m_finished = false;
};

// One submitted turn: its context (with its own cancel token) and its state.
struct DeskTurn {
    RunContext context;
    // What stopping the turn needs: its token and the delegated work it started.
    std::shared_ptr<LiveTurnRecord> record;
    bool stopped = false;
    bool finished = false;

    QString runId() const { return context.runId; }
    // Stops the turn and the work it delegated, once; later calls do nothing.
    void stop(const QString &reason = QStringLiteral("you"));
};

// The named parameters of a submitted turn.
struct AgentSubmitOptions {
    QString activityContext;
    bool allowProseCompletion = false;
    QVariantList attachments;
    QVariantList history;
    std::optional<QString> personWords;
    QStringList postDraftIds;
    QString runId;
    bool typedByPerson = false;
    // The values of the run this turn belongs to (a card run's card, claim, agent,
    // answer and its typed slots): the turn's context starts from them, with a cancel
    // token of its own under theirs.
    std::optional<RunContext> scope;
};

class DesktopAgentService : public QObject {
    Q_OBJECT
public:
    using SubmitOptions = AgentSubmitOptions;

    // The skills this computer advertises.
    using SkillLoader = std::function<QCoro::Task<QVariantList>()>;

    explicit DesktopAgentService(std::shared_ptr<TurnLoopDriver> loop,
                                 std::shared_ptr<TypedReplyGuard> typedReplies = std::make_shared<TypedReplyGuard>(),
                                 QObject *parent = nullptr);
    ~DesktopAgentService() override;

    // The turn's events. cancel is the caller's stop (may be null).
    std::shared_ptr<TurnEventStream> submit(std::shared_ptr<CancellationToken> cancel, const QString &text,
                                            SubmitOptions options = {});

    bool steer(const QString &text);
    QCoro::Task<bool> answerTypedReply(QString text);
    bool stopCurrentTool();
    bool isRunning() const;

    void setModel(const std::optional<QString> &model);
    void setReasoningEffort(const std::optional<QString> &effort);
    void setConversationId(const QString &conversationId);

    QString agentId() const { return m_agentId; }
    void setAgentId(const QString &agentId) { m_agentId = agentId; }

    std::shared_ptr<DeskTurn> currentTurn() const { return m_current; }

    void setSkillLoader(SkillLoader loader) { m_skillLoader = std::move(loader); }
    // The skills the speaking agent may use, as the system prompt lists them.
    QVariantList skillIndex() const { return m_skillIndex; }
    // Loads the agent's context, then the skill index.
    QCoro::Task<void> warmContext();
    QCoro::Task<void> loadSkillIndex();
    // A new or reopened conversation: plan, loop state and the shell's folder start
    // afresh; the context is warmed again without waiting.
    void resetConversationState();
    // The plan for storing with the conversation ({"tasks", "focus_id", "summary"}),
    // none when there is no plan.
    std::optional<QVariantMap> planSnapshot() const;
    // Resets the plan and takes a stored one back; a bad one leaves it reset.
    void restorePlan(const std::optional<QVariantMap> &snapshot);

    // "drun_" and the current time in microseconds since the epoch in base 36.
    static QString mintRunId();
    // The line about this computer's devices for the system prompt (empty when none).
    static QString devicesLine(bool typedByPerson);
    // The system prompt for the offered tools.
    QString systemPrompt(const QSet<QString> &offeredTools) const;
    // What the turn's attachments add behind the person's text.
    static QString attachmentBlock(const QVariantList &attachments);

    static constexpr const char *kNoReplyText =
        "I finished that turn without producing a reply. That is a fault on my side rather than something you did "
        "\u2014 try again, and if it repeats, switch model in settings.";
    static constexpr const char *kUnfinishedText = "The turn ended without finishing.";
    static constexpr const char *kStoppedUnexpectedly = "The agent stopped unexpectedly: ";
    static constexpr const char *kSignInAgainText =
        "Quillmere did not accept this computer's sign-in. Sign in again to keep making the video. Nothing was lost.";

private:
    struct Work;
    QCoro::Task<void> runTurn(std::shared_ptr<TurnEventStream> out, std::shared_ptr<CancellationToken> cancel,
                              QString text, SubmitOptions options);
    // The steps of a turn, in the order they run.
    QCoro::Task<bool> answeredByTypedReply(std::shared_ptr<TurnEventStream> out, QString text);
    std::shared_ptr<DeskTurn> startTurn(const QString &givenRunId, const std::optional<RunContext> &scope = {});
    std::shared_ptr<DeskRunHandle> registerRunHandle(const std::shared_ptr<DeskTurn> &turn, bool runIdGiven);
    void stopWithCaller(Work &work, std::shared_ptr<CancellationToken> cancel);
    void connectSinks(Work &work);
    QCoro::Task<void> runLoop(Work &work, std::shared_ptr<QVariantList> messages, const QString &text,
                              const SubmitOptions &options);
    void onLoopEvent(Work &work, const AgentEvent &event);
    void onToolResult(Work &work, const QString &tool, const QVariantMap &result);
    void finishTurn(Work &work, const std::optional<QString> &failure);

    std::shared_ptr<TurnLoopDriver> m_loop;
    std::shared_ptr<TypedReplyGuard> m_typedReplies;
    QString m_agentId;
    // Tool and delegated steps share one rising count for the life of the service.
    StepOrdinals m_steps;
    std::shared_ptr<DeskTurn> m_current;
    SkillLoader m_skillLoader;
    QVariantList m_skillIndex;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
