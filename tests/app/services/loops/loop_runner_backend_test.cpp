// The card runner against the embedded backend and the person's stored cards, with a
// scripted agent loop in place of the model: a queued card is claimed and run to done,
// stopped by the person, superseded by another claim, steered mid-run; progress is
// written on its 5 s / 20 s rules; a refused claim waits out its back-off; four runs
// go at once and a fifth waits for room.

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "run_protocol_fixture.h"
#include "services/agent/loop/loop_guards.h"
#include "services/agent/loop/named_boards.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/loops/loop_runner.h"

#include <QTemporaryDir>

using namespace qm;

namespace {

using RunnerScript = std::function<QCoro::Task<void>(TurnLoopDriver::Run, std::function<void(const AgentEvent &)>)>;

// The agent loop of a card turn with a script in place of the model. It counts as
// running while its script runs, and takes steering texts then.
class RunnerTurnLoop final : public TurnLoopDriver {
public:
    RunnerScript script;
    std::vector<Run> runs;
    QStringList steers;
    bool running = false;
    QString conversation;

    QCoro::Task<void> run(Run run, std::function<void(const AgentEvent &)> onEvent) override {
        runs.push_back(run);
        running = true;
        auto body = script(run, onEvent);
        try {
            co_await std::move(body);
        } catch (...) {
            running = false;
            throw;
        }
        running = false;
    }
    bool steer(const QString &text) override {
        if (!running)
            return false;
        steers.append(text);
        return true;
    }
    bool stopCurrentTool() override { return false; }
    bool isRunning() const override { return running; }
    QSet<QString> offeredToolNames(bool) const override { return {QStringLiteral("read")}; }
    void setModel(const std::optional<QString> &) override {}
    void setReasoningEffort(const std::optional<QString> &) override {}
    void setConversationId(const QString &id) override { conversation = id; }
    QString conversationId() const override { return conversation; }
    void newConversation() override {}
    std::optional<QVariantMap> planSnapshot() const override { return std::nullopt; }
    void resetPlan() override {}
    void restorePlan(const QVariantMap &) override {}
};

QCoro::Task<void> runnerQuickScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Writing hello. "));
    onEvent(AgentEvent::toolStart(QStringLiteral("read"), QVariantMap{{QStringLiteral("path"), QStringLiteral("a")}}));
    co_await qm::delay(10);
    onEvent(AgentEvent::toolResult(QStringLiteral("read"), QVariantMap{{QStringLiteral("success"), true}}));
    run.sinks.text->add(QStringLiteral("Hello written."));
    onEvent(AgentEvent::done(QStringLiteral("Writing hello. Hello written.")));
}

// Works until its turn is stopped (or ten minutes pass).
QCoro::Task<void> runnerLongScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Working on it"));
    try {
        co_await qm::delay(600'000, run.context.cancel);
    } catch (const CancelledError &) {
        co_return;
    }
    onEvent(AgentEvent::done(QStringLiteral("Working on it. Done.")));
}

struct RunnerDrain {
    bool done = false;
    bool granted = false;
};

class LoopRunnerBackendTest : public test::RunProtocolTest {
protected:
    void SetUp() override {
        RunProtocolTest::SetUp();
        useEmbeddedBackend(50);

        runner = std::make_unique<LoopRunner>();
        runner->setProtocol(&client);
        LoopRunner::Hooks &hooks = runner->hooks();
        hooks.matchesSelector = [](const QString &selector) { return selector == QLatin1String("desk-1"); };
        hooks.executorIdentity = []() {
            return QVariantMap{{QStringLiteral("id"), QStringLiteral("desk-1")},
                               {QStringLiteral("name"), QStringLiteral("Desk")},
                               {QStringLiteral("display_name"), QStringLiteral("Desk")},
                               {QStringLiteral("machine_id"), QStringLiteral("desk-host")}};
        };
        hooks.identity = []() { return qMakePair(QStringLiteral("desk-1"), QStringLiteral("desk-host")); };
        hooks.devices = []() { return QList<QmDevice>(); };
        hooks.capabilities = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        hooks.hostsEditors = []() -> QCoro::Task<bool> { co_return true; };
        hooks.newAgent = [this](const LoopRunner::AgentSpec &spec) {
            specs.append(spec);
            auto loop = std::make_shared<RunnerTurnLoop>();
            loop->script = script;
            loops.append(loop);
            auto service = std::make_shared<DesktopAgentService>(loop);
            services.append(service);
            return service;
        };
        hooks.writeProgress = [this](QString claimId, QString conversationId,
                                     QVariantMap progress) -> QCoro::Task<bool> {
            writes.append({clock.elapsedMs(), claimId, conversationId, progress});
            co_return true;
        };
        hooks.pendingApprovals = [](QString) -> QCoro::Task<QVariantList> { co_return QVariantList(); };
        sessionsStop = hooks.fileStop;
        hooks.fileStop = [this](QString cardId) -> QCoro::Task<bool> {
            filedStops.append(cardId);
            co_return true;
        };
        hooks.echoDone = [this](Loop card) -> QCoro::Task<void> {
            echoed.append(card.id);
            co_return;
        };
        hooks.tellCompanion = [this](const QVariantMap &event) { companion.append(event); };
        hooks.releaseLane = [this](const QString &lane) { lanes.append(lane); };
    }
    void TearDown() override {
        runner.reset();
        backend.reset();
        RunProtocolTest::TearDown();
    }

    static QString cardId(int n) { return QStringLiteral("lp_%1").arg(n, 32, 10, QLatin1Char('0')); }
    QString cardPath(const QString &id) const {
        return QStringLiteral("users/") + uid + QStringLiteral("/loops/") + id;
    }

    QVariantMap queuedCard(const QString &id) const {
        const QString now = isoString(clock.now());
        return {
            {QStringLiteral("id"), id},
            {QStringLiteral("text"), QStringLiteral("Write hello into a file")},
            {QStringLiteral("kind"), QStringLiteral("reflect")},
            {QStringLiteral("state"), QStringLiteral("committed")},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("updated_at"), now},
            {QStringLiteral("run"), QVariantMap{{QStringLiteral("status"), QStringLiteral("queued")},
                                                {QStringLiteral("prompt"), QStringLiteral("Write hello into a file")},
                                                {QStringLiteral("executor_device"), QStringLiteral("desk-1")},
                                                {QStringLiteral("conversation_id"), QStringLiteral("chat_run_") + id},
                                                {QStringLiteral("queued_at"), now},
                                                {QStringLiteral("updated_at"), now}}}};
    }
    void put(const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(cardPath(id)), data));
    }
    QVariantMap stored(const QString &id) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(cardPath(id)))).data;
    }
    QVariantMap storedRun(const QString &id) { return mapOf(stored(id).value(QStringLiteral("run"))); }
    Loop putQueued(const QString &id) {
        const QVariantMap data = queuedCard(id);
        put(id, data);
        return Loop::fromFirestore(id, data);
    }

    std::shared_ptr<RunnerDrain> startDrain(const Loop &card) {
        auto state = std::make_shared<RunnerDrain>();
        auto body = [](LoopRunner *r, Loop c, std::shared_ptr<RunnerDrain> s) -> QCoro::Task<void> {
            auto draining = r->drainQueued(std::move(c));
            s->granted = co_await std::move(draining);
            s->done = true;
        };
        spawn(body(runner.get(), card, state));
        return state;
    }
    // Turns the event loop (virtual time standing still) until the condition holds.
    void waitFor(const std::function<bool()> &holds) { ASSERT_TRUE(test::waitUntil(holds, 10000)); }
    // Lets virtual time move until the drain has finished.
    void finish(const std::shared_ptr<RunnerDrain> &drain) {
        auto waiting = [](std::shared_ptr<RunnerDrain> d) -> QCoro::Task<void> {
            for (int i = 0; i < 100000 && !d->done; ++i)
                co_await qm::delay(1'000);
        };
        run(waiting(drain));
        ASSERT_TRUE(drain->done);
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }

    struct Write {
        qint64 atMs;
        QString claimId;
        QString conversationId;
        QVariantMap progress;
    };

    std::unique_ptr<LoopRunner> runner;
    RunnerScript script = runnerQuickScript;
    QList<LoopRunner::AgentSpec> specs;
    QList<std::shared_ptr<RunnerTurnLoop>> loops;
    QList<std::weak_ptr<DesktopAgentService>> services;
    QList<Write> writes;
    QStringList filedStops;
    QStringList echoed;
    QList<QVariantMap> companion;
    QStringList lanes;
    std::function<QCoro::Task<bool>(QString)> sessionsStop;
};

TEST_F(LoopRunnerBackendTest, AQueuedCardIsClaimedRunAndReportedDone) {
    const QString id = cardId(1);
    const Loop card = putQueued(id);
    // The conversation lists hear of the run's chat when its progress is written.
    QStringList reported;
    const int listening =
        screens::installConversationHandler([&reported](const QString &chat) { reported.append(chat); });

    EXPECT_TRUE(run(runner->drainQueued(card)));
    screens::removeConversationHandler(listening);
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.size(), writes.size());
    EXPECT_EQ(reported.last(), QStringLiteral("chat_run_") + id);

    const QVariantMap after = storedRun(id);
    EXPECT_EQ(after.value(QStringLiteral("status")), QStringLiteral("done"));
    EXPECT_EQ(after.value(QStringLiteral("executor_device")), QStringLiteral("desk-1"));
    EXPECT_FALSE(outboxOnDisk(uid).has_value());
    EXPECT_FALSE(runner->isRunning(id));
    EXPECT_EQ(runner->live(), 0);
    EXPECT_EQ(lanes, QStringList{id});
    EXPECT_EQ(echoed, QStringList{id});
    // The run's working state and its agent went with it.
    ASSERT_EQ(services.size(), 1);
    EXPECT_TRUE(services[0].expired());
    ASSERT_EQ(companion.size(), 1);
    EXPECT_EQ(companion[0].value(QStringLiteral("kind")), QStringLiteral("done"));
    EXPECT_EQ(companion[0].value(QStringLiteral("detail")), QStringLiteral("Write hello into a file"));

    // The turn ran with the card's context and the run's values.
    ASSERT_EQ(loops.size(), 1);
    ASSERT_EQ(loops[0]->runs.size(), 1u);
    const TurnLoopDriver::Run &turn = loops[0]->runs[0];
    EXPECT_EQ(turn.context.activityId, id);
    EXPECT_FALSE(turn.context.claimId.isEmpty());
    EXPECT_EQ(turn.context.conversationId, QStringLiteral("chat_run_") + id);
    EXPECT_TRUE(RunFailureLedger::current(turn.context));
    ASSERT_TRUE(turn.context.get<CardRunWords>());
    EXPECT_EQ(turn.context.get<CardRunWords>()->text,
              QStringLiteral("Write hello into a file\nWrite hello into a file"));
    bool sawContext = false;
    for (const QVariant &m : *turn.messages)
        sawContext = sawContext || mapOf(m)
                                       .value(QStringLiteral("content"))
                                       .toString()
                                       .startsWith(QStringLiteral("CURRENT ACTIVITY TASK\n{\"activity_id\":\"") + id);
    EXPECT_TRUE(sawContext);
    EXPECT_EQ(specs[0].conversationId, QStringLiteral("chat_run_") + id);

    // The last progress holds the whole answer, under the run's claim.
    ASSERT_FALSE(writes.isEmpty());
    EXPECT_EQ(writes.last().claimId, turn.context.claimId);
    EXPECT_EQ(writes.last().conversationId, QStringLiteral("chat_run_") + id);
    EXPECT_EQ(writes.last().progress.value(QStringLiteral("transcript")),
              QStringLiteral("Writing hello. Hello written."));

    // A turn outside a card run carries none of the run's values.
    auto outside = std::make_shared<RunnerTurnLoop>();
    outside->script = runnerQuickScript;
    DesktopAgentService plain(outside);
    auto stream = plain.submit(nullptr, QStringLiteral("hi"));
    stream->start();
    auto ending = [](std::shared_ptr<TurnEventStream> s) -> QCoro::Task<void> {
        for (int i = 0; i < 1000 && !s->isFinished(); ++i)
            co_await qm::delay(10);
    };
    run(ending(stream));
    ASSERT_EQ(outside->runs.size(), 1u);
    EXPECT_TRUE(outside->runs[0].context.activityId.isEmpty());
    EXPECT_TRUE(outside->runs[0].context.claimId.isEmpty());
    EXPECT_FALSE(RunFailureLedger::current(outside->runs[0].context));
}

TEST_F(LoopRunnerBackendTest, ThePersonStopsARun) {
    script = runnerLongScript;
    const QString id = cardId(2);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });
    EXPECT_TRUE(runner->isRunning(id));
    EXPECT_EQ(runner->live(), 1);
    EXPECT_EQ(runner->unfinishedRuns(), 1);

    // The chat stops the run of its open conversation (with the conversation's stamp).
    EXPECT_TRUE(runner->stop(id + QStringLiteral("_20260101T0000")));
    finish(drain);
    EXPECT_TRUE(drain->granted);

    const QVariantMap after = storedRun(id);
    EXPECT_EQ(after.value(QStringLiteral("status")), QStringLiteral("stopped"));
    EXPECT_EQ(after.value(QStringLiteral("needs_kind")), QStringLiteral("interrupted"));
    EXPECT_EQ(filedStops, QStringList{id});
    EXPECT_FALSE(runner->isRunning(id));
    EXPECT_FALSE(runner->stop(id));
}

TEST_F(LoopRunnerBackendTest, ThePersonsStopIsFiledThroughTheSessionsToolUnlessTheBoardFiledIt) {
    script = runnerLongScript;
    runner->hooks().fileStop = sessionsStop;
    const QString id = cardId(8);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });
    EXPECT_TRUE(runner->stop(id));
    finish(drain);
    QVariantMap after = storedRun(id);
    EXPECT_EQ(after.value(QStringLiteral("status")), QStringLiteral("stopped"));
    EXPECT_EQ(after.value(QStringLiteral("stopped_by")), QStringLiteral("user"));
    EXPECT_TRUE(after.contains(QStringLiteral("stopped_at")));

    // The board already filed the stop: nothing is filed again.
    runner->hooks().fileStop = [this](QString cardId) -> QCoro::Task<bool> {
        filedStops.append(cardId);
        co_return true;
    };
    const QString other = cardId(9);
    const auto second = startDrain(putQueued(other));
    waitFor([&] { return loops.size() == 2 && loops[1]->running; });
    EXPECT_TRUE(runner->stop(other, true));
    finish(second);
    EXPECT_TRUE(filedStops.isEmpty());
    EXPECT_EQ(storedRun(other).value(QStringLiteral("status")), QStringLiteral("stopped"));
}

TEST_F(LoopRunnerBackendTest, ARunSupersededByAnotherClaimLetsGoAndWritesNoMore) {
    script = runnerLongScript;
    const QString id = cardId(3);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });

    // Another claim holds the card now.
    QVariantMap data = stored(id);
    QVariantMap takenRun = mapOf(data.value(QStringLiteral("run")));
    takenRun.insert(QStringLiteral("claim_id"), QStringLiteral("cl_elsewhere"));
    data.insert(QStringLiteral("run"), takenRun);
    put(id, data);

    finish(drain); // the first beat, 30 s in, hears it
    EXPECT_TRUE(drain->granted);
    const qsizetype writesAtEnd = writes.size();
    EXPECT_GE(clock.elapsedMs(), 30'000);
    EXPECT_FALSE(runner->isRunning(id));
    EXPECT_TRUE(filedStops.isEmpty());
    // The report of the old claim was refused and dropped; the card is the other claim's.
    const QVariantMap after = storedRun(id);
    EXPECT_EQ(after.value(QStringLiteral("claim_id")), QStringLiteral("cl_elsewhere"));
    EXPECT_EQ(after.value(QStringLiteral("status")), QStringLiteral("running"));
    EXPECT_FALSE(outboxOnDisk(uid).has_value());
    pass(60'000);
    EXPECT_EQ(writes.size(), writesAtEnd);
}

TEST_F(LoopRunnerBackendTest, ARunIsSteeredFromTheChatAndFromABeat) {
    script = runnerLongScript;
    const QString id = cardId(4);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });

    EXPECT_TRUE(runner->steerRun(QStringLiteral(" chat_run_") + id, QStringLiteral("Use the blue logo")));
    EXPECT_FALSE(runner->steerRun(QStringLiteral("chat_run_other"), QStringLiteral("x")));
    EXPECT_FALSE(runner->steerRun(QStringLiteral("chat_run_") + id, QStringLiteral("  ")));

    // A note left on the card reaches the turn with the next beat.
    QVariantMap data = stored(id);
    QVariantMap noted = mapOf(data.value(QStringLiteral("run")));
    noted.insert(QStringLiteral("steer_notes"), QStringList{QStringLiteral("Make it shorter")});
    data.insert(QStringLiteral("run"), noted);
    put(id, data);
    pass(30'500);
    EXPECT_EQ(loops[0]->steers, (QStringList{QStringLiteral("Use the blue logo"), QStringLiteral("Make it shorter")}));
    EXPECT_TRUE(runner->isRunning(id));

    EXPECT_TRUE(runner->stop(id));
    finish(drain);
    EXPECT_FALSE(runner->steerRun(QStringLiteral("chat_run_") + id, QStringLiteral("late")));
}

TEST_F(LoopRunnerBackendTest, ProgressIsWrittenAfterNewStepsAtMostEvery5SecondsElseEvery20) {
    script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        const qint64 start = Clock::instance().elapsedMs();
        run.sinks.text->add(QStringLiteral("a")); // t = 0
        auto first = qm::delay(start + 2'000 - Clock::instance().elapsedMs());
        co_await std::move(first);
        run.sinks.text->add(QStringLiteral("b")); // nothing significant
        auto second = qm::delay(start + 31'000 - Clock::instance().elapsedMs());
        co_await std::move(second);
        onEvent(AgentEvent::toolStart(QStringLiteral("read"), QVariantMap())); // a new step
        auto third = qm::delay(start + 60'000 - Clock::instance().elapsedMs());
        co_await std::move(third);
        onEvent(AgentEvent::done(QStringLiteral("ab")));
    };
    const QString id = cardId(5);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });
    const qint64 start = clock.elapsedMs();
    finish(drain);

    QList<qint64> times;
    for (const Write &w : writes)
        times.append(w.atMs - start);
    // The first tick; 20 s later for a plain change; the tick after the new step; the end.
    EXPECT_EQ(times, (QList<qint64>{1'500, 22'500, 31'500, 60'000}));
    EXPECT_EQ(writes.last().progress.value(QStringLiteral("transcript")), QStringLiteral("ab"));
}

TEST_F(LoopRunnerBackendTest, ARefusedClaimWaitsOutItsBackOff) {
    const QString id = cardId(6);
    const QVariantMap queued = queuedCard(id);
    const Loop seen = Loop::fromFirestore(id, queued);
    // The card runs elsewhere: the backend refuses.
    QVariantMap running = queued;
    QVariantMap runningRun = mapOf(queued.value(QStringLiteral("run")));
    runningRun.insert(QStringLiteral("status"), QStringLiteral("running"));
    runningRun.insert(QStringLiteral("claim_id"), QStringLiteral("cl_other"));
    running.insert(QStringLiteral("run"), runningRun);
    put(id, running);

    EXPECT_FALSE(run(runner->drainQueued(seen)));
    const LoopTime refusedAt = LoopTime::fromMicroseconds(clock.nowUs());
    EXPECT_EQ(runner->refusals().until(id), refusedAt.addSeconds(30));

    // Queued again; under the same signature the runner waits out the 30 s.
    put(id, queued);
    pass(10'000);
    EXPECT_FALSE(run(runner->drainQueued(seen)));
    EXPECT_EQ(storedRun(id).value(QStringLiteral("status")), QStringLiteral("queued"));
    EXPECT_TRUE(loops.isEmpty());

    pass(20'000);
    EXPECT_TRUE(run(runner->drainQueued(seen)));
    EXPECT_EQ(storedRun(id).value(QStringLiteral("status")), QStringLiteral("done"));
    EXPECT_FALSE(runner->refusals().has(id));

    // Work for another computer is never claimed here.
    QVariantMap elsewhere = queuedCard(cardId(7));
    QVariantMap elsewhereRun = mapOf(elsewhere.value(QStringLiteral("run")));
    elsewhereRun.insert(QStringLiteral("executor_device"), QStringLiteral("laptop"));
    elsewhere.insert(QStringLiteral("run"), elsewhereRun);
    put(cardId(7), elsewhere);
    EXPECT_FALSE(run(runner->drainQueued(Loop::fromFirestore(cardId(7), elsewhere))));
    EXPECT_EQ(storedRun(cardId(7)).value(QStringLiteral("status")), QStringLiteral("queued"));
}

TEST_F(LoopRunnerBackendTest, WorkThatBelongsElsewhereIsNotClaimed) {
    int fetches = 0;
    runner->hooks().fetchBrowserChats = [&fetches, this]() -> QCoro::Task<QStringList> {
        ++fetches;
        co_return QStringList{QStringLiteral("chat_run_") + cardId(30)};
    };
    // Its chat is open in a browser tab and it changed just now: left to the tab.
    const Loop tabbed = putQueued(cardId(30));
    EXPECT_FALSE(run(runner->drainQueued(tabbed)));
    pass(10'000);
    EXPECT_FALSE(run(runner->drainQueued(tabbed)));
    EXPECT_EQ(fetches, 1); // the list is kept for 15 s
    EXPECT_EQ(storedRun(cardId(30)).value(QStringLiteral("status")), QStringLiteral("queued"));
    pass(80'000);
    EXPECT_TRUE(run(runner->drainQueued(tabbed)));
    EXPECT_EQ(fetches, 1); // 90 s after the change the tab no longer holds it

    // An editor agent's run.
    QVariantMap studio = queuedCard(cardId(31));
    QVariantMap studioRun = mapOf(studio.value(QStringLiteral("run")));
    studioRun.insert(QStringLiteral("agent_id"), QStringLiteral("studio"));
    studio.insert(QStringLiteral("run"), studioRun);
    put(cardId(31), studio);
    EXPECT_FALSE(run(runner->drainQueued(Loop::fromFirestore(cardId(31), studio))));

    // A capability this installation lacks.
    QVariantMap render = queuedCard(cardId(32));
    render.insert(QStringLiteral("agent_task"),
                  QVariantMap{{QStringLiteral("requires"), QVariantList{QStringLiteral("render")}}});
    put(cardId(32), render);
    EXPECT_FALSE(run(runner->drainQueued(Loop::fromFirestore(cardId(32), render))));
    // A retry time ahead.
    QVariantMap later = queuedCard(cardId(33));
    QVariantMap laterRun = mapOf(later.value(QStringLiteral("run")));
    laterRun.insert(QStringLiteral("retry_at"), LoopTime::fromMicroseconds(clock.nowUs()).addSeconds(60).text());
    later.insert(QStringLiteral("run"), laterRun);
    put(cardId(33), later);
    EXPECT_FALSE(run(runner->drainQueued(Loop::fromFirestore(cardId(33), later))));
    for (int n = 31; n < 34; ++n)
        EXPECT_EQ(storedRun(cardId(n)).value(QStringLiteral("status")), QStringLiteral("queued")) << n;

    // The backend says this computer cannot do it: parked until the card or the
    // capabilities change, without asking again.
    QVariantMap cannot = queuedCard(cardId(34));
    QVariantMap cannotRun = mapOf(cannot.value(QStringLiteral("run")));
    cannotRun.insert(QStringLiteral("requires"), QVariantList{QStringLiteral("render")});
    cannot.insert(QStringLiteral("run"), cannotRun);
    put(cardId(34), cannot);
    const Loop cannotCard = Loop::fromFirestore(cardId(34), cannot);
    EXPECT_FALSE(run(runner->drainQueued(cannotCard)));
    EXPECT_TRUE(runner->parkedAsNotForMe(cardId(34)));
    EXPECT_FALSE(runner->refusals().has(cardId(34)));
    EXPECT_FALSE(runner->unreachable().has(cardId(34)));
    runner->hooks().capabilities = []() -> QCoro::Task<QStringList> {
        co_return QStringList{QStringLiteral("render")};
    };
    EXPECT_TRUE(run(runner->drainQueued(cannotCard)));
    runner->retainBackoffFor({});
    EXPECT_FALSE(runner->parkedAsNotForMe(cardId(34)));
}

TEST_F(LoopRunnerBackendTest, FourRunsGoAtOnceAndAFifthWaitsForRoom) {
    script = runnerLongScript;
    QList<std::shared_ptr<RunnerDrain>> drains;
    for (int n = 10; n < 14; ++n) {
        drains.append(startDrain(putQueued(cardId(n))));
        waitFor([&] { return loops.size() == drains.size() && loops.last()->running; });
    }
    EXPECT_EQ(runner->live(), 4);
    EXPECT_FALSE(runner->hasCapacity());

    const Loop fifth = putQueued(cardId(14));
    EXPECT_FALSE(run(runner->drainQueued(fifth)));
    EXPECT_EQ(storedRun(cardId(14)).value(QStringLiteral("status")), QStringLiteral("queued"));

    // A stopped run no longer counts, even while it still reports.
    EXPECT_TRUE(runner->stop(cardId(10)));
    EXPECT_EQ(runner->live(), 3);
    EXPECT_TRUE(runner->hasCapacity());
    finish(drains[0]);
    drains.append(startDrain(fifth));
    waitFor([&] { return loops.size() == 5 && loops.last()->running; });
    EXPECT_EQ(storedRun(cardId(14)).value(QStringLiteral("status")), QStringLiteral("running"));

    for (int n = 11; n < 15; ++n)
        EXPECT_TRUE(runner->stop(cardId(n)));
    for (const auto &drain : drains)
        finish(drain);
    EXPECT_EQ(runner->live(), 0);
}

TEST_F(LoopRunnerBackendTest, TheCardShowingItsRunDoneReleasesTheRun) {
    script = runnerLongScript;
    const QString id = cardId(20);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });
    const QString claimId = storedRun(id).value(QStringLiteral("claim_id")).toString();

    // Still running: nothing happens.
    runner->releaseIfDone({Loop::fromFirestore(id, stored(id))});
    EXPECT_TRUE(runner->isRunning(id));

    // The agent completed the card through its tool: the card shows the run done.
    QVariantMap data = stored(id);
    QVariantMap doneRun = mapOf(data.value(QStringLiteral("run")));
    doneRun.insert(QStringLiteral("status"), QStringLiteral("done"));
    data.insert(QStringLiteral("run"), doneRun);
    data.insert(QStringLiteral("state"), QStringLiteral("done"));
    runner->releaseIfDone({Loop::fromFirestore(id, data)});
    EXPECT_FALSE(runner->isRunning(id));
    finish(drain);
    EXPECT_TRUE(filedStops.isEmpty());
    EXPECT_EQ(storedRun(id).value(QStringLiteral("claim_id")), claimId);
}

// Released, its turn still winding down (here: asking for pending approvals), the run is no
// longer the card's here: a stop from the chat or the board finds nothing and changes nothing.
TEST_F(LoopRunnerBackendTest, AReleasedRunStillWindingDownIsNotStoppedAgain) {
    script = runnerLongScript;
    bool asked = false;
    runner->hooks().pendingApprovals = [&asked](QString) -> QCoro::Task<QVariantList> {
        asked = true;
        co_await qm::delay(600'000);
        co_return QVariantList();
    };
    const QString id = cardId(21);
    const auto drain = startDrain(putQueued(id));
    waitFor([&] { return !loops.isEmpty() && loops[0]->running; });

    // The card shows its run stopped elsewhere: the run is let go.
    QVariantMap data = stored(id);
    QVariantMap stoppedRun = mapOf(data.value(QStringLiteral("run")));
    stoppedRun.insert(QStringLiteral("status"), QStringLiteral("stopped"));
    data.insert(QStringLiteral("run"), stoppedRun);
    runner->releaseIfDone({Loop::fromFirestore(id, data)});
    waitFor([&] { return asked; });
    ASSERT_FALSE(drain->done);

    EXPECT_FALSE(runner->stop(id));
    EXPECT_FALSE(runner->stop(id + QStringLiteral("_20260101T0000")));
    EXPECT_FALSE(runner->stop(id, true));
    EXPECT_FALSE(runner->steerRun(QStringLiteral("chat_run_") + id, QStringLiteral("late")));

    finish(drain);
    EXPECT_TRUE(drain->granted);
    EXPECT_TRUE(filedStops.isEmpty());
    EXPECT_NE(storedRun(id).value(QStringLiteral("stopped_by")), QStringLiteral("user"));
    EXPECT_FALSE(runner->isRunning(id));
}

TEST_F(LoopRunnerBackendTest, AnApprovedPostWithoutItsPostRunsInTheAvatarsProfileOrWaitsOnTheRefusal) {
    LoopRunner::Hooks &hooks = runner->hooks();
    hooks.canPost = [](QStringList) -> QCoro::Task<bool> { co_return true; };
    QStringList bound;
    std::optional<QString> refusal = QStringLiteral("Two BrowserOS profiles are called Ana; rename one.");
    hooks.bindLane = [&bound, &refusal](QString lane, QString avatarId) -> QCoro::Task<LoopRunner::Hooks::LaneBinding> {
        bound.append(lane + QLatin1Char('/') + avatarId);
        LoopRunner::Hooks::LaneBinding binding;
        binding.avatarName = QStringLiteral("Ana");
        binding.bound = !refusal;
        binding.refusal = refusal;
        co_return binding;
    };
    const auto approvedPost = [this](const QString &id, const QString &avatarId) {
        QVariantMap data = queuedCard(id);
        data.insert(QStringLiteral("avatar_id"), avatarId);
        data.insert(QStringLiteral("agent_task"),
                    QVariantMap{{QStringLiteral("authorization"),
                                 QVariantMap{{QStringLiteral("publish"), QStringLiteral("auto")},
                                             {QStringLiteral("platforms"), QVariantList{QStringLiteral("x")}}}},
                                {QStringLiteral("requires"), QVariantList{QStringLiteral("browseros")}}});
        put(id, data);
        return Loop::fromFirestore(id, data);
    };

    // Refused: no turn runs, and the run waits on the person with the refusal's words.
    const QString refused = QStringLiteral("lp_post_") + QStringLiteral("1").repeated(24);
    const Loop first = approvedPost(refused, QStringLiteral("  av_1 "));
    ASSERT_TRUE(LoopRunner::isApprovedPostCard(first));
    EXPECT_TRUE(run(runner->drainQueued(first)));
    EXPECT_EQ(bound, QStringList{refused + QStringLiteral("/av_1")});
    EXPECT_TRUE(loops.isEmpty());
    const QVariantMap waiting = storedRun(refused);
    EXPECT_EQ(waiting.value(QStringLiteral("status")), QStringLiteral("needs_input"));
    EXPECT_EQ(waiting.value(QStringLiteral("needs")), *refusal);
    EXPECT_FALSE(runner->isRunning(refused));

    // Bound: the coordinating turn runs.
    refusal.reset();
    const QString runs = QStringLiteral("lp_post_") + QStringLiteral("2").repeated(24);
    EXPECT_TRUE(run(runner->drainQueued(approvedPost(runs, QStringLiteral("av_2")))));
    EXPECT_EQ(bound.last(), runs + QStringLiteral("/av_2"));
    ASSERT_EQ(loops.size(), 1);
    EXPECT_EQ(storedRun(runs).value(QStringLiteral("status")), QStringLiteral("done"));

    // Without an avatar nothing is bound and the turn runs in the default profile.
    const QString plain = QStringLiteral("lp_post_") + QStringLiteral("3").repeated(24);
    EXPECT_TRUE(run(runner->drainQueued(approvedPost(plain, QStringLiteral(" ")))));
    EXPECT_EQ(bound.size(), 2);
    EXPECT_EQ(loops.size(), 2);
}

} // namespace
