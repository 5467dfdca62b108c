#include "services/agent/runs/live_turns.h"

#include "foundation/clock.h"
#include "services/agent/delegation/sub_agents.h"
#include "services/agent/profiles/agent_remote_control.h"
#include "support/await.h"
#include "support/virtual_clock.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A sub-agent that works until it is stopped.
class BusySubLoop : public SubAgentLoop {
public:
    QCoro::Task<void> run(std::shared_ptr<QVariantList>, RunContext ctx,
                          std::function<void(const AgentEvent &)> listener) override {
        try {
            co_await qm::delay(10'000'000, ctx.cancel);
        } catch (const CancelledError &) {
            listener(AgentEvent::stopped(QString::fromUtf8("Stopped")));
        }
    }
    bool stopCurrentTool() override {
        ++toolStops;
        return false;
    }
    void dispose() override {}
    int toolStops = 0;
};

struct HookCall {
    QString action;
    QString chat;
    QString message;
    QString scope;
};

class LiveTurnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LiveTurns::instance().resetForTests();
        SubAgentRegistry::instance().resetForTests();
        SubAgentRegistry::instance().setLoopMaker([this](const SubAgentSpec &) {
            auto loop = std::make_shared<BusySubLoop>();
            subLoops.push_back(loop);
            return loop;
        });
        useHook([](QString, QString, QString, QString) -> QCoro::Task<QVariantMap> {
            co_return QVariantMap{{QString::fromUtf8("handled"), true}};
        });
    }
    void TearDown() override {
        LiveTurns::instance().resetForTests();
        SubAgentRegistry::instance().resetForTests();
    }

    void useHook(std::function<QCoro::Task<QVariantMap>(QString, QString, QString, QString)> answer) {
        RemoteControlHooks hooks;
        hooks.deviceName = [] { return QStringLiteral("desk-1"); };
        hooks.handle = [this, answer](QString action, QString chat, QString message, QString scope) {
            hookCalls.append(HookCall{action, chat, message, scope});
            return answer(action, chat, message, scope);
        };
        LiveTurns::instance().setRemoteControl(hooks);
    }

    // A turn of the turn service, registered the way it registers its turns.
    struct Turn {
        std::shared_ptr<LiveTurnRecord> record;
        std::shared_ptr<DeskRunHandle> handle;
        bool stepRunning = false;
        int stepStops = 0;
    };
    std::shared_ptr<Turn> registerTurn(const QString &runId, const QString &chatId, bool given) {
        auto turn = std::make_shared<Turn>();
        turn->record = std::make_shared<LiveTurnRecord>();
        turn->record->runId = runId;
        turn->record->chatId = chatId;
        turn->record->startedAt = clock.now();
        Turn *t = turn.get();
        turn->handle = LiveTurns::handleFor(turn->record, given, [t] {
            if (!t->stepRunning)
                return false;
            t->stepRunning = false;
            ++t->stepStops;
            return true;
        });
        LiveTurns::instance().registerHandle(turn->handle);
        return turn;
    }
    QVariantMap frame(const QString &chat, const QString &runId, const QString &scope = QStringLiteral("turn")) {
        return test::await(LiveTurns::instance().stopFromFrame(chat, runId, scope), &clock);
    }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    QList<HookCall> hookCalls;
    std::vector<std::shared_ptr<BusySubLoop>> subLoops;
};

} // namespace

TEST_F(LiveTurnsTest, RegisterReplaceAndUnregisterOnlyTheSameHandle) {
    auto &turns = LiveTurns::instance();
    auto first = registerTurn(QStringLiteral("run_a"), QStringLiteral("chat_1"), true);
    auto other = registerTurn(QStringLiteral("run_b"), QStringLiteral("chat_2"), true);
    auto newer = registerTurn(QStringLiteral("run_a"), QStringLiteral("chat_1"), true);
    EXPECT_EQ(turns.live(QStringLiteral(" run_a ")), newer->handle);
    EXPECT_EQ(turns.handles().size(), 2);
    EXPECT_EQ(turns.handles().first(), newer->handle); // keeps the place of the first registration
    turns.unregister(first->handle);                   // the older turn ends: the newer stays
    EXPECT_TRUE(turns.isLive(QStringLiteral("run_a")));
    turns.unregister(newer->handle);
    EXPECT_FALSE(turns.isLive(QStringLiteral("run_a")));
    EXPECT_TRUE(turns.isLive(QStringLiteral("run_b")));
    EXPECT_FALSE(turns.stop(QStringLiteral("run_a"), QStringLiteral("you")));
    EXPECT_FALSE(turns.stopStep(QStringLiteral("run_a")));
}

TEST_F(LiveTurnsTest, ChatsAreMatchedInTheirCanonicalForm) {
    auto &turns = LiveTurns::instance();
    auto first = registerTurn(QStringLiteral("run_1"), QStringLiteral("c_legacy_chat_7"), false);
    registerTurn(QStringLiteral("run_2"), QStringLiteral("chat_7"), false);
    EXPECT_EQ(turns.liveForChat(QStringLiteral(" chat_7 ")), first->handle);
    EXPECT_EQ(turns.liveForChat(QStringLiteral("c_legacy_chat_7")), first->handle);
    EXPECT_EQ(turns.liveForChat(QStringLiteral("c_legacy_")), nullptr);
    EXPECT_EQ(turns.liveForChat(QStringLiteral("  ")), nullptr);
    EXPECT_EQ(turns.liveForChat(QStringLiteral("chat_8")), nullptr);
}

TEST_F(LiveTurnsTest, StoppingTwiceStopsOnceAndStopsDelegatedWork) {
    auto turn = registerTurn(QStringLiteral("run_1"), QStringLiteral("chat_1"), true);
    auto own = SubAgentRegistry::instance().start({}, QStringLiteral("own job"), QStringLiteral("chat_9"), {}, {}, {});
    turn->record->taskIds.insert(own->taskId);
    int cancels = 0;
    turn->record->cancel->onCancel([&cancels] { ++cancels; });

    EXPECT_TRUE(LiveTurns::instance().stop(QStringLiteral("run_1"), QStringLiteral("you")));
    EXPECT_TRUE(LiveTurns::instance().stop(QStringLiteral("run_1"), QStringLiteral("remote")));
    EXPECT_TRUE(turn->record->stopped);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(subLoops[0]->toolStops, 1);
    EXPECT_EQ(own->state, SubAgentState::stopped);
    EXPECT_EQ(LiveTurns::instance().stoppedRunIds(), QStringList{"run_1"});
}

TEST_F(LiveTurnsTest, StopMemoryHoldsTheLast64) {
    auto &turns = LiveTurns::instance();
    turns.noteStopped(QStringLiteral("  "));
    for (int i = 1; i <= 65; ++i)
        turns.noteStopped(QStringLiteral(" run_%1 ").arg(i));
    turns.noteStopped(QStringLiteral("run_65"));
    EXPECT_EQ(turns.stoppedRunIds().size(), 64);
    EXPECT_FALSE(turns.wasStopped(QStringLiteral("run_1")));
    EXPECT_TRUE(turns.wasStopped(QStringLiteral("run_2")));
    EXPECT_EQ(frame(QStringLiteral("chat_1"), QStringLiteral("run_1")).value("reason").toString(),
              QStringLiteral("not-running"));
    EXPECT_EQ(frame(QStringLiteral("chat_1"), QStringLiteral("run_2")).value("reason").toString(),
              QStringLiteral("already-stopped"));
}

TEST_F(LiveTurnsTest, FrameAnswers) {
    struct Case {
        const char *name;
        QString registeredRun;
        bool given;
        bool stoppedBefore;
        bool stepRunning;
        QString frameRun;
        QString scope;
        QVariantMap answer;
        bool turnStopped;
        bool hookAsked;
    };
    const QList<Case> cases = {
        {"live turn, whole turn",
         "run_1",
         true,
         false,
         false,
         " run_1 ",
         "turn",
         {{"handled", true}, {"stopped", "turn"}, {"run_id", "run_1"}, {"device", "desk-1"}},
         true,
         true},
        {"minted turn found by chat",
         "drun_x",
         false,
         false,
         false,
         "run_other",
         "turn",
         {{"handled", true}, {"stopped", "turn"}, {"run_id", "run_other"}, {"device", "desk-1"}},
         true,
         true},
        {"given turn not found by chat",
         "run_given",
         true,
         false,
         false,
         "run_other",
         "turn",
         {{"handled", false}, {"reason", "not-running"}, {"run_id", "run_other"}, {"device", "desk-1"}},
         false,
         false},
        {"run stopped before, minted turn live",
         "drun_x",
         false,
         true,
         false,
         "run_old",
         "turn",
         {{"handled", false}, {"reason", "already-stopped"}, {"run_id", "run_old"}, {"device", "desk-1"}},
         false,
         false},
        {"tool with no step running",
         "run_1",
         true,
         false,
         false,
         "run_1",
         "tool",
         {{"handled", false},
          {"stopped", ""},
          {"reason", "no-step-running"},
          {"run_id", "run_1"},
          {"device", "desk-1"}},
         false,
         false},
        {"tool with a step running",
         "run_1",
         true,
         false,
         true,
         "run_1",
         "tool",
         {{"handled", true}, {"stopped", "tool"}, {"run_id", "run_1"}, {"device", "desk-1"}},
         false,
         false},
    };
    for (const Case &c : cases) {
        LiveTurns::instance().resetForTests();
        SetUp();
        hookCalls.clear();
        auto turn = registerTurn(c.registeredRun, QStringLiteral("chat_1"), c.given);
        turn->stepRunning = c.stepRunning;
        if (c.stoppedBefore)
            LiveTurns::instance().noteStopped(c.frameRun);
        const QVariantMap answer = frame(QStringLiteral("chat_1"), c.frameRun, c.scope);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(turn->record->stopped, c.turnStopped) << c.name;
        EXPECT_EQ(turn->record->cancel->isCancelled(), c.turnStopped) << c.name;
        EXPECT_EQ(hookCalls.size(), c.hookAsked ? 1 : 0) << c.name;
        if (c.hookAsked) {
            EXPECT_EQ(hookCalls[0].action, QStringLiteral("stop"));
            EXPECT_EQ(hookCalls[0].chat, QStringLiteral("chat_1"));
            EXPECT_EQ(hookCalls[0].message, QString());
            EXPECT_EQ(hookCalls[0].scope, QStringLiteral("turn"));
        }
    }
}

TEST_F(LiveTurnsTest, ASecondFrameForAStoppedTurnIsAlreadyStopped) {
    auto turn = registerTurn(QStringLiteral("run_1"), QStringLiteral("chat_1"), true);
    EXPECT_EQ(frame(QStringLiteral("chat_1"), QStringLiteral("run_1")).value("handled"), QVariant(true));
    EXPECT_TRUE(turn->record->stopped);
    const QVariantMap again = frame(QStringLiteral("chat_1"), QStringLiteral("run_1"));
    EXPECT_EQ(again.value("handled"), QVariant(false));
    EXPECT_EQ(again.value("reason").toString(), QStringLiteral("already-stopped"));
}

TEST_F(LiveTurnsTest, ASlowOrFailingHookNeverHoldsTheAnswerBeyond1500ms) {
    auto first = registerTurn(QStringLiteral("run_1"), QStringLiteral("chat_1"), true);
    useHook([](QString, QString, QString, QString) -> QCoro::Task<QVariantMap> {
        co_await qm::delay(60'000);
        co_return QVariantMap{};
    });
    qint64 began = clock.elapsedMs();
    QVariantMap answer = frame(QStringLiteral("chat_1"), QStringLiteral("run_1"));
    EXPECT_EQ(clock.elapsedMs() - began, 1500);
    EXPECT_EQ(answer.value("stopped").toString(), QStringLiteral("turn"));
    EXPECT_TRUE(first->record->cancel->isCancelled());

    auto second = registerTurn(QStringLiteral("run_2"), QStringLiteral("chat_2"), true);
    useHook([](QString, QString, QString, QString) -> QCoro::Task<QVariantMap> {
        throw std::runtime_error("chat gone");
        co_return QVariantMap{};
    });
    began = clock.elapsedMs();
    answer = frame(QStringLiteral("chat_2"), QStringLiteral("run_2"));
    EXPECT_EQ(clock.elapsedMs() - began, 0);
    EXPECT_EQ(answer.value("handled"), QVariant(true));
    EXPECT_TRUE(second->record->cancel->isCancelled());

    // Without the chat's hook the turn is stopped all the same.
    LiveTurns::instance().setRemoteControl(RemoteControlHooks{});
    auto third = registerTurn(QStringLiteral("run_3"), QStringLiteral("chat_3"), true);
    answer = frame(QStringLiteral("chat_3"), QStringLiteral("run_3"));
    EXPECT_TRUE(third->record->stopped);
    EXPECT_EQ(answer.value("stopped").toString(), QStringLiteral("turn"));
    EXPECT_EQ(answer.value("device").toString(), QSysInfo::machineHostName());
}

TEST_F(LiveTurnsTest, ByDefaultTheChatIsAskedThroughItsRemoteControlGateway) {
    LiveTurns::instance().resetForTests(); // the register's own hooks, not the fixture's
    QStringList asked;
    const quint64 token = AgentRemoteControl::installHandler(
        [&asked](QString action, QString chat, QString message, QString scope) -> QCoro::Task<QVariantMap> {
            asked << action + " " + chat + " [" + message + "] " + scope;
            co_return QVariantMap{{"handled", true}};
        });
    auto turn = registerTurn(QStringLiteral("run_9"), QStringLiteral("chat_9"), true);
    const QVariantMap answer = frame(QStringLiteral("chat_9"), QStringLiteral("run_9"));
    AgentRemoteControl::removeHandler(token);
    EXPECT_EQ(asked, QStringList({"stop chat_9 [] turn"}));
    EXPECT_TRUE(turn->record->stopped);
    EXPECT_EQ(answer.value("device").toString(), AgentRemoteControl::deviceName());
}

TEST_F(LiveTurnsTest, AStopFromAnotherDeviceEndsTheRunningTurn) {
    auto turn = registerTurn(QStringLiteral("run_live"), QStringLiteral("chat_1"), true);
    // The turn's work waits on its own token, as the loop's model call and tools do.
    bool ended = false;
    bool cancelled = false;
    auto work = [](std::shared_ptr<CancellationToken> token, bool *ended, bool *cancelled) -> QCoro::Task<void> {
        try {
            co_await qm::delay(3'600'000, token);
        } catch (const CancelledError &) {
            *cancelled = true;
        }
        *ended = true;
    };
    spawn(work(turn->record->cancel, &ended, &cancelled));
    clock.advance(10'000);
    EXPECT_FALSE(ended);
    const QVariantMap answer = frame(QStringLiteral("chat_1"), QStringLiteral("run_live"));
    EXPECT_EQ(answer.value("handled"), QVariant(true));
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(LiveTurns::instance().wasStopped(QStringLiteral("run_live")));
    // The turn's ending unregisters its handle.
    LiveTurns::instance().unregister(turn->handle);
    EXPECT_EQ(frame(QStringLiteral("chat_1"), QStringLiteral("run_live")).value("reason").toString(),
              QStringLiteral("already-stopped"));
}
