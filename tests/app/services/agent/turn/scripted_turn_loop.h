#pragma once
// The agent loop with a script in place of the model, for tests of the turn service
// and of the chat that drives it: every run is kept, steers are taken when the test
// says so, and the model, effort and conversation the turn was given are kept.

#include "foundation/clock.h"
#include "services/agent/memory/todo_tree.h"
#include "services/agent/turn/desktop_agent_service.h"

#include <functional>
#include <optional>
#include <vector>

namespace qm::test {

// No question of a turn waits for a typed answer.
class NoTypedAnswers final : public TypedReplyGuard {
public:
    QCoro::Task<std::optional<TypedReplyOutcome>> read(QString, QString, TypedReplyOptions) override {
        co_return std::nullopt;
    }
};

using TurnScript = std::function<QCoro::Task<void>(TurnLoopDriver::Run, std::function<void(const AgentEvent &)>)>;

class ScriptedLoop final : public TurnLoopDriver {
public:
    TurnScript script;
    std::vector<Run> runs;
    QString conversation;
    // Steering texts the loop took; it takes them only when takesSteers is set.
    QStringList steers;
    bool takesSteers = false;
    std::optional<QString> model;
    std::optional<QString> effort;
    TodoTree plan;

    QCoro::Task<void> run(Run run, std::function<void(const AgentEvent &)> onEvent) override {
        runs.push_back(run);
        auto body = script(run, onEvent);
        co_await body;
    }
    bool steer(const QString &text) override {
        if (!takesSteers)
            return false;
        steers.append(text);
        return true;
    }
    bool stopCurrentTool() override { return false; }
    bool isRunning() const override { return false; }
    QSet<QString> offeredToolNames(bool) const override { return {QStringLiteral("read")}; }
    void setModel(const std::optional<QString> &m) override { model = m; }
    void setReasoningEffort(const std::optional<QString> &e) override { effort = e; }
    void setConversationId(const QString &id) override { conversation = id; }
    QString conversationId() const override { return conversation; }
    void newConversation() override {}
    std::optional<QVariantMap> planSnapshot() const override { return plan.snapshot(); }
    void resetPlan() override { plan.reset(); }
    void restorePlan(const QVariantMap &snapshot) override { plan.restore(snapshot); }
};

// Runs until the turn's cancel token fires (or a minute passes), after a first piece of text.
inline QCoro::Task<void> longScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Working on it"));
    try {
        co_await qm::delay(60'000, run.context.cancel);
    } catch (const CancelledError &) {
        co_return;
    }
    onEvent(AgentEvent::done(QStringLiteral("Working on it. Done.")));
}

} // namespace qm::test
