#include "services/agent/delegation/sub_agents.h"

#include "foundation/clock.h"
#include "services/agent/delegation/delegation.h"
#include "services/device/device_tools.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

#include <deque>

using namespace qm;

namespace {

// What a scripted sub-agent does: events at once, then a run of virtual time (a
// stop ends it with a stopped event), then more events, then maybe a failure.
struct LoopScript {
    QList<AgentEvent> first;
    qint64 runMs = 0;
    QList<AgentEvent> last;
    bool throws = false;
};

class FakeSubLoop : public SubAgentLoop {
public:
    explicit FakeSubLoop(LoopScript s) : script(std::move(s)) {}

    QCoro::Task<void> run(std::shared_ptr<QVariantList> t, RunContext c,
                          std::function<void(const AgentEvent &)> listener) override {
        transcript = t;
        ctx = c;
        for (const AgentEvent &e : script.first)
            listener(e);
        if (script.runMs > 0) {
            try {
                co_await qm::delay(script.runMs, c.cancel);
            } catch (const CancelledError &) {
                listener(AgentEvent::stopped(QString::fromUtf8("Stopped")));
                co_return;
            }
        }
        for (const AgentEvent &e : script.last)
            listener(e);
        if (script.throws)
            throw std::runtime_error("the model could not be reached");
    }
    bool stopCurrentTool() override {
        ++toolStops;
        return true;
    }
    void dispose() override { disposed = true; }

    LoopScript script;
    std::shared_ptr<QVariantList> transcript;
    RunContext ctx;
    int toolStops = 0;
    bool disposed = false;
};

class SubAgentRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SubAgentRegistry::instance().resetForTests();
        SubAgentRegistry::instance().setLoopMaker([this](const SubAgentSpec &spec) {
            specs.push_back(spec);
            LoopScript script = scripts.empty() ? LoopScript{} : scripts.front();
            if (!scripts.empty())
                scripts.pop_front();
            auto loop = std::make_shared<FakeSubLoop>(script);
            loops.push_back(loop);
            return loop;
        });
    }
    void TearDown() override { SubAgentRegistry::instance().resetForTests(); }

    QVariantMap tool(QVariantMap args, const QString &conversation = QStringLiteral("chat_1")) {
        TaskToolCall call;
        call.deviceTools = deviceTools;
        call.arguments = std::move(args);
        call.conversationId = conversation;
        call.model = QStringLiteral("model-x");
        call.reasoningEffort = QStringLiteral("high");
        call.onStep = [this](const DelegateStep &step) { steps.append(step); };
        return test::await(runTaskTool(call), &clock);
    }
    QVariantMap startTask(qint64 runMs, const QString &conversation = QStringLiteral("chat_1"),
                          QList<AgentEvent> last = {}) {
        scripts.push_back(LoopScript{{}, runMs, std::move(last), false});
        return tool({{"action", "start"}, {"brief", "Render the intro"}}, conversation);
    }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    std::shared_ptr<DeviceTools> deviceTools = std::make_shared<DeviceTools>();
    std::deque<LoopScript> scripts;
    std::vector<SubAgentSpec> specs;
    std::vector<std::shared_ptr<FakeSubLoop>> loops;
    QList<DelegateStep> steps;
};

QStringList ids(const QVariant &snapshots) {
    QStringList out;
    for (const QVariant &s : snapshots.toList())
        out << s.toMap().value("task_id").toString();
    return out;
}

} // namespace

TEST_F(SubAgentRegistryTest, StartRefusesABlankBriefAndNumbersTasks) {
    const QVariantMap blank = tool({{"action", " START "}, {"brief", "   "}});
    EXPECT_EQ(blank.value("success"), QVariant(false));
    EXPECT_EQ(blank.value("error").toString(),
              QStringLiteral("A sub-agent needs a brief. It cannot ask you what you meant, so say the whole job in one "
                             "go."));
    EXPECT_TRUE(SubAgentRegistry::instance().list().isEmpty());

    scripts.push_back(LoopScript{{}, 60'000, {}, false});
    const QVariantMap first = tool({{"action", "start"}, {"brief", " Model a chair "}, {"app", " Maya "}});
    EXPECT_EQ(first.value("task_id").toString(), QStringLiteral("task_1"));
    EXPECT_EQ(first.value("state").toString(), QStringLiteral("running"));
    EXPECT_EQ(first.value("brief").toString(), QStringLiteral("Model a chair"));
    EXPECT_EQ(first.value("app").toString(), QStringLiteral("maya"));
    EXPECT_EQ(first.value("seconds"), QVariant(qint64(0)));
    EXPECT_EQ(first.value("success"), QVariant(true));
    EXPECT_EQ(first.value("note").toString(),
              QStringLiteral("Started in the background. Do any other work you have; when there is nothing left to do "
                             "but wait for it, call `wait` (it returns the result the moment the task finishes). Never "
                             "sleep or poll `status` in a loop."));
    // The loop is made for the parent's chat, model, effort and device tools, and
    // runs the prompt for the app and the brief as the turn's start.
    ASSERT_EQ(specs.size(), 1u);
    EXPECT_EQ(specs[0].conversationId, QStringLiteral("chat_1"));
    EXPECT_EQ(specs[0].model, std::optional<QString>(QStringLiteral("model-x")));
    EXPECT_EQ(specs[0].reasoningEffort, std::optional<QString>(QStringLiteral("high")));
    EXPECT_EQ(specs[0].deviceTools, deviceTools);
    const QVariantList &transcript = *loops[0]->transcript;
    ASSERT_EQ(transcript.size(), 2);
    EXPECT_EQ(transcript[0].toMap().value("content").toString(), SubAgentRegistry::subAgentPrompt("maya"));
    EXPECT_EQ(transcript[1].toMap(),
              (QVariantMap{{"role", "user"}, {"content", "Model a chair"}, {"turn_start", true}}));
    EXPECT_EQ(loops[0]->ctx.conversationId, QStringLiteral("chat_1"));

    EXPECT_EQ(startTask(1000).value("task_id").toString(), QStringLiteral("task_2"));
    EXPECT_EQ(SubAgentRegistry::excludedTools(),
              (QSet<QString>{"task", "ask_editor", "check_editor", "stop_editor", "research_board"}));
}

TEST_F(SubAgentRegistryTest, PromptNamesTheAppAndKeepsLinesShort) {
    const QString general = SubAgentRegistry::subAgentPrompt(QString());
    EXPECT_TRUE(general.startsWith(
        QStringLiteral("You are a sub-agent working for the Quillmere primary agent, on the user's own\ncomputer. You "
                       "are working on the user's computer at large.\n\nYou were given ONE job. Do it completely, then "
                       "stop.")));
    EXPECT_TRUE(general.endsWith(QLatin1Char('\n')));
    const QString blender = SubAgentRegistry::subAgentPrompt(QStringLiteral("blender"));
    EXPECT_TRUE(blender.contains(
        QStringLiteral("computer. You are the blender agent. Your job is blender work: drive it, use the user's "
                       "Quillmere library for assets, and save what you make back into the library. If asked for "
                       "something that is not blender work, say so rather than attempting it — the primary agent "
                       "will handle it.\n\n")));
    const QString rules = general.mid(general.indexOf(QStringLiteral("You were given")));
    for (const QString &line : rules.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 78) << line.toStdString();
}

TEST_F(SubAgentRegistryTest, RunReportsStepsAndEndsWithItsWords) {
    const QVariantMap args{{"command", "ls -la"}};
    scripts.push_back(
        LoopScript{{AgentEvent::toolStart("bash", args), AgentEvent::toolStart("bash", args),
                    AgentEvent::toolResult("bash", {{"success", true}, {"stdout", "a.txt"}}),
                    AgentEvent::toolResult("bash", {{"success", false}, {"error", "denied"}}),
                    AgentEvent::toolStart("read", {}), AgentEvent::text("Made "), AgentEvent::text("the file. ")},
                   5000,
                   {},
                   false});
    const QString id = tool({{"action", "start"}, {"brief", "List the folder"}}).value("task_id").toString();
    auto task = SubAgentRegistry::instance().get(id);
    ASSERT_TRUE(task);
    // Two starts of bash before either ended: the first result ends the second
    // call's step, the second result is its own finished step.
    ASSERT_GE(steps.size(), 4);
    EXPECT_EQ(steps[0].label, QStringLiteral("bash · ls -la"));
    EXPECT_EQ(steps[0].state, DelegateStepState::Running);
    EXPECT_EQ(steps[2].id, steps[1].id);
    EXPECT_EQ(steps[2].label, QStringLiteral("bash done"));
    EXPECT_EQ(steps[3].label, QStringLiteral("bash failed"));
    EXPECT_EQ(steps[3].state, DelegateStepState::Failed);
    EXPECT_EQ(steps[4].label, QStringLiteral("Running read"));

    const QVariantMap waited = tool({{"action", "wait"}, {"task_id", id}});
    EXPECT_EQ(waited.value("waited_seconds"), QVariant(qint64(5)));
    const QVariantMap done = waited.value("finished").toList().value(0).toMap();
    EXPECT_EQ(done.value("state").toString(), QStringLiteral("completed"));
    EXPECT_EQ(done.value("result").toString(), QStringLiteral("Made the file."));
    EXPECT_EQ(done.value("seconds"), QVariant(qint64(5)));
    EXPECT_EQ(done.value("recent").toStringList().mid(0, 2), (QStringList{"bash done", "bash failed"}));
    EXPECT_FALSE(waited.contains("note"));
    // Steps still open at the end are reported as interrupted; the loop is disposed.
    EXPECT_EQ(steps.last().label, QStringLiteral("Running read — interrupted"));
    EXPECT_EQ(steps.last().state, DelegateStepState::Failed);
    EXPECT_TRUE(loops[0]->disposed);
}

TEST_F(SubAgentRegistryTest, ErrorEventsAndThrownRunsEndFailed) {
    scripts.push_back(LoopScript{{AgentEvent::error("model refused")}, 1000, {AgentEvent::text("partial")}, false});
    scripts.push_back(LoopScript{{}, 1000, {}, true});
    const QString a = tool({{"action", "start"}, {"brief", "A job"}}).value("task_id").toString();
    const QString b = tool({{"action", "start"}, {"brief", "B job"}}).value("task_id").toString();
    const QVariantMap waited = tool({{"action", "wait"}, {"task_ids", QVariantList{a, b}}});
    const QVariantList finished = waited.value("finished").toList();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[0].toMap().value("state").toString(), QStringLiteral("failed"));
    EXPECT_EQ(finished[0].toMap().value("error").toString(), QStringLiteral("model refused"));
    EXPECT_EQ(finished[0].toMap().value("result").toString(), QStringLiteral("partial"));
    EXPECT_EQ(finished[1].toMap().value("state").toString(), QStringLiteral("failed"));
    EXPECT_EQ(finished[1].toMap().value("error").toString(), QStringLiteral("the model could not be reached"));
    EXPECT_FALSE(finished[1].toMap().contains("result"));
    EXPECT_TRUE(loops[1]->disposed);
}

TEST_F(SubAgentRegistryTest, WaitWithoutIdsWaitsForThisChatsRunningTasks) {
    startTask(10'000);
    startTask(20'000, QStringLiteral("c_legacy_chat_1"));
    startTask(1'000'000, QStringLiteral("chat_2"));
    const qint64 began = clock.elapsedMs();
    const QVariantMap waited = tool({{"action", "wait"}});
    EXPECT_EQ(clock.elapsedMs() - began, 20'000);
    EXPECT_EQ(waited.value("waited_seconds"), QVariant(qint64(20)));
    EXPECT_EQ(ids(waited.value("finished")), (QStringList{"task_2", "task_1"}));
    EXPECT_TRUE(waited.value("still_running").toList().isEmpty());
    EXPECT_EQ(waited.value("success"), QVariant(true));
    EXPECT_TRUE(SubAgentRegistry::instance().get("task_3")->isRunning());

    // A turn without a chat waits for every running task.
    const QVariantMap all = tool({{"action", "wait"}, {"timeout_seconds", 30}}, QString());
    EXPECT_EQ(ids(all.value("still_running")), QStringList{"task_3"});
    EXPECT_EQ(all.value("waited_seconds"), QVariant(qint64(30)));
}

TEST_F(SubAgentRegistryTest, WaitTimeoutIsClampedAndTasksKeepRunning) {
    startTask(10'000'000);
    struct Case {
        QVariant timeout;
        qint64 waitedSecs;
    };
    const QList<Case> cases = {
        {QVariant(0), 1}, {QVariant(-5), 1}, {QVariant(2.9), 2}, {QVariant(), 120}, {QVariant(5000), 600}};
    for (const Case &c : cases) {
        QVariantMap args{{"action", "wait"}, {"task_id", "task_1"}};
        if (c.timeout.isValid())
            args.insert("timeout_seconds", c.timeout);
        const qint64 began = clock.elapsedMs();
        const QVariantMap waited = tool(args);
        EXPECT_EQ(clock.elapsedMs() - began, c.waitedSecs * 1000) << c.timeout.toString().toStdString();
        EXPECT_EQ(waited.value("waited_seconds"), QVariant(c.waitedSecs));
        EXPECT_EQ(ids(waited.value("still_running")), QStringList{"task_1"});
        EXPECT_EQ(waited.value("note").toString(),
                  QStringLiteral("Timed out with 1 still running. Call `wait` again, or `stop` what is no longer "
                                 "needed."));
        EXPECT_EQ(waited.value("success"), QVariant(true));
    }
    EXPECT_TRUE(SubAgentRegistry::instance().get("task_1")->isRunning());
}

TEST_F(SubAgentRegistryTest, WaitForFinishedAndUnknownTasks) {
    startTask(1000, QStringLiteral("chat_1"), {AgentEvent::text("All done.")});
    clock.advance(1000);
    const qint64 began = clock.elapsedMs();
    const QVariantMap finished =
        tool({{"action", "wait"}, {"task_id", " task_1 "}, {"task_ids", QVariantList{"task_1"}}});
    EXPECT_EQ(clock.elapsedMs(), began);
    EXPECT_EQ(finished.value("waited_seconds"), QVariant(qint64(0)));
    EXPECT_EQ(finished.value("finished").toList().value(0).toMap().value("result").toString(),
              QStringLiteral("All done."));

    const QVariantMap unknown = tool({{"action", "wait"}, {"task_ids", QVariantList{"task_8", "", "task_9"}}});
    EXPECT_EQ(unknown.value("success"), QVariant(false));
    EXPECT_EQ(unknown.value("error").toString(), QStringLiteral("No task task_8, task_9."));
    EXPECT_EQ(unknown.value("note").toString(), QStringLiteral("Nothing is running to wait for."));
    EXPECT_EQ(unknown.value("unknown").toStringList(), (QStringList{"task_8", "task_9"}));

    const QVariantMap mixed = tool({{"action", "wait"}, {"task_ids", QVariantList{"task_1", "task_8"}}});
    EXPECT_EQ(mixed.value("success"), QVariant(true));
    EXPECT_EQ(mixed.value("unknown").toStringList(), QStringList{"task_8"});
    EXPECT_EQ(ids(mixed.value("finished")), QStringList{"task_1"});

    const QVariantMap none = tool({{"action", "wait"}});
    EXPECT_EQ(none.value("success"), QVariant(true));
    EXPECT_EQ(none.value("note").toString(), QStringLiteral("Nothing is running to wait for."));
    EXPECT_FALSE(none.contains("error"));
}

TEST_F(SubAgentRegistryTest, StopStatusResultAndList) {
    startTask(60'000);
    startTask(1000, QStringLiteral("chat_1"), {AgentEvent::text("Rendered.")});
    clock.advance(1000);

    const QVariantMap running = tool({{"action", "result"}, {"task_id", "task_1"}});
    EXPECT_EQ(running.value("note").toString(),
              QStringLiteral("Still running. Do other work, or call `wait` to be handed the result when it finishes; "
                             "do not poll."));
    EXPECT_FALSE(running.contains("result"));
    EXPECT_EQ(tool({{"action", "result"}, {"task_id", "task_2"}}).value("result").toString(),
              QStringLiteral("Rendered."));
    EXPECT_FALSE(tool({{"action", "status"}, {"task_id", "task_2"}}).contains("result"));
    const QVariantMap missing = tool({{"action", "status"}, {"task_id", "task_9"}});
    EXPECT_EQ(missing.value("error").toString(), QStringLiteral("No task \"task_9\"."));
    EXPECT_EQ(missing.value("success"), QVariant(false));

    const QVariantMap listed = tool({{"action", "list"}});
    EXPECT_EQ(ids(listed.value("tasks")), (QStringList{"task_2", "task_1"}));
    EXPECT_EQ(listed.value("running"), QVariant(1));

    // Stopping returns at once; the run winds down by itself and then fires done.
    auto task = SubAgentRegistry::instance().get("task_1");
    const QVariantMap stopped = tool({{"action", "stop"}, {"task_id", "task_1"}});
    EXPECT_EQ(stopped, (QVariantMap{{"task_id", "task_1"},
                                    {"state", "stopped"},
                                    {"note", "Stopped, including the step it was running."},
                                    {"success", true}}));
    EXPECT_TRUE(task->cancel->isCancelled());
    EXPECT_EQ(loops[0]->toolStops, 1);
    EXPECT_TRUE(task->endedAt.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return task->hasEnded(); }));
    EXPECT_EQ(task->state, SubAgentState::stopped);

    EXPECT_EQ(tool({{"action", "stop"}, {"task_id", "task_2"}}),
              (QVariantMap{{"task_id", "task_2"},
                           {"state", "completed"},
                           {"note", "It had already finished, so there was nothing to stop."},
                           {"success", true}}));
    EXPECT_EQ(tool({{"action", "stop"}, {"task_id", "nope"}}),
              (QVariantMap{{"error", "There is no task \"nope\"."}, {"success", false}}));
    EXPECT_EQ(tool({{"action", "pause"}}).value("error").toString(),
              QStringLiteral("Unknown action \"pause\". Use start, wait, status, result, stop or list."));
}

TEST_F(SubAgentRegistryTest, FinishedTasksAreForgottenAfterTwoHoursOnTheClock) {
    startTask(1000);
    startTask(10'000'000);
    clock.advance(1000);
    auto &registry = SubAgentRegistry::instance();
    clock.advance(2LL * 3600 * 1000);
    EXPECT_EQ(registry.list().size(), 2); // exactly two hours: still kept
    clock.advance(1000);
    const auto left = registry.list();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->taskId, QStringLiteral("task_2")); // a running task is never forgotten
    EXPECT_EQ(startTask(1000).value("task_id").toString(), QStringLiteral("task_3"));
}

TEST_F(SubAgentRegistryTest, ArgumentsOfTheWrongTypeFailTheCall) {
    const QList<QVariantMap> bad = {{{"action", 3}},
                                    {{"action", "status"}, {"task_id", QVariantList{"task_1"}}},
                                    {{"action", "start"}, {"brief", true}},
                                    {{"action", "start"}, {"brief", "x"}, {"app", 1}},
                                    {{"action", "wait"}, {"timeout_seconds", "ten"}}};
    for (const QVariantMap &args : bad) {
        TaskToolCall call;
        call.deviceTools = deviceTools;
        call.arguments = args;
        EXPECT_THROW(test::await(runTaskTool(call), &clock), TaskToolArgumentError);
    }
    // A "task_ids" that is not a list is ignored.
    EXPECT_EQ(tool({{"action", "wait"}, {"task_ids", "task_1"}}).value("success"), QVariant(true));
}

TEST_F(SubAgentRegistryTest, StoppingATurnStopsWhatItDelegated) {
    startTask(100'000, QStringLiteral("chat_1")); // task_1: same chat, before the turn
    startTask(100'000, QStringLiteral("chat_1")); // task_2: same chat, before the turn, but the turn's own
    clock.advance(5000);
    const QDateTime turnStart = clock.now();
    startTask(100'000, QStringLiteral("c_legacy_chat_1")); // task_3: same chat, after
    startTask(100'000, QStringLiteral("chat_2"));          // task_4: another chat
    stopDelegated(DelegatedWork{QStringLiteral(" chat_1 "), turnStart, {"task_2"}, {}});
    auto &registry = SubAgentRegistry::instance();
    EXPECT_TRUE(registry.get("task_1")->isRunning());
    EXPECT_EQ(registry.get("task_2")->state, SubAgentState::stopped);
    EXPECT_EQ(registry.get("task_3")->state, SubAgentState::stopped);
    EXPECT_TRUE(registry.get("task_4")->isRunning());
    // A blank chat matches nothing.
    stopDelegated(DelegatedWork{QStringLiteral("  "), QDateTime::fromSecsSinceEpoch(0), {}, {}});
    EXPECT_TRUE(registry.get("task_1")->isRunning());
}
