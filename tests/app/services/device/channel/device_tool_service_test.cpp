// The device channel client against a fake backend WebSocket on 127.0.0.1: the
// connection and its "register", the activity reports and announcements on the
// virtual clock, the reconnect back-off, the fan-out of incoming frames and the
// answers to tool requests, good, bad and malformed.

#include "device_channel_test_support.h"

#include "desktop/notifications/desktop_notification_service.h"
#include "platform/auth/auth_service.h"
#include "services/agent/profiles/agent_remote_control.h"
#include "services/agent/runs/live_turns.h"
#include "services/companion/desktop_companion.h"
#include "services/device/channel/device_runtime.h"
#include "services/device/presence/device_presence.h"
#include "services/notification/local_notifications.h"
#include "services/skills/skill_registry.h"

#include <QSysInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class DeviceToolServiceTest : public DeviceChannelTest {};

TEST(DeviceChannelAddress, FollowsTheBackendAddress) {
    struct Case {
        const char *backend;
        const char *channel;
    };
    const Case cases[] = {
        {"https://api.example.com/", "wss://api.example.com/ws/device-channel"},
        {"  https://api.example.com//  ", "wss://api.example.com/ws/device-channel"},
        {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/ws/device-channel"},
        {"http://127.0.0.1:8080/base/", "ws://127.0.0.1:8080/base/ws/device-channel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backend);
        EXPECT_EQ(DeviceToolService::channelUrlFor(c.backend), c.channel);
    }
}

TEST(DeviceChannelAddress, TheEnvironmentOverridesItUnchangedElseTheBackendAddressGivesIt) {
    qputenv(DeviceToolService::kChannelUrlEnvVar, "ws://10.0.0.5:7000/custom");
    EXPECT_EQ(DeviceToolService::create(std::make_shared<DeviceTools>())->channelUrl(), "ws://10.0.0.5:7000/custom");
    qunsetenv(DeviceToolService::kChannelUrlEnvVar);
    qputenv("QUILLMERE_API_BASE_URL", "http://127.0.0.1:9/");
    EXPECT_EQ(DeviceToolService::create(std::make_shared<DeviceTools>())->channelUrl(),
              "ws://127.0.0.1:9/ws/device-channel");
    qunsetenv("QUILLMERE_API_BASE_URL");
}

TEST_F(DeviceToolServiceTest, ConnectsWithTheIdTokenAndRegistersThisComputer) {
    connectAndRegister();
    ASSERT_EQ(ws.totalConnections(), 1);
    const QString token = run(platform::Platform::instance().auth().idToken());
    const RecordedRequest upgrade = ws.handshake(ws.clientIds().first());
    EXPECT_EQ(upgrade.path, "/ws/device-channel");
    EXPECT_EQ(upgrade.header("authorization"), "Bearer " + token.toUtf8());

    // "register" is the first frame, its keys in their order.
    const ReceivedFrame first = ws.frames().first();
    EXPECT_TRUE(first.text.startsWith(R"({"type":"register","uid":")" + uid + R"(","capabilities":[)"));
    const QVariantMap reg = first.map();
    const QStringList capabilities = reg.value("capabilities").toStringList();
    EXPECT_TRUE(capabilities.contains("run_command"));   // asks first, but is offered
    EXPECT_FALSE(capabilities.contains("computer_use")); // off until the person turns it on
    EXPECT_EQ(QStringList(capabilities).removeDuplicates(), 0);
    EXPECT_EQ(reg.value("apps").toList(), QVariantList());

    const QVariantList services = reg.value("services").toList();
    ASSERT_FALSE(services.isEmpty());
    EXPECT_EQ(services.first(), "activity_coordinator");
    const QVariantMap screen = services.last().toMap();
    EXPECT_EQ(screen.value("kind"), "desktop.screen");
    EXPECT_EQ(screen.value("platform"), "linux");
    EXPECT_EQ(screen.value("state"), "running");
    EXPECT_EQ(screen.value("inUse"), false);
    EXPECT_EQ(screen.value("name"), DevicePresence::label());

    const QVariantMap device = reg.value("device").toMap();
    EXPECT_EQ(device.value("id"), "qmd_test_1");
    EXPECT_EQ(device.value("platform"), "linux");
    EXPECT_EQ(device.value("form"), "desktop");
    EXPECT_EQ(device.value("version"), "6.4.141");
    EXPECT_EQ(device.value("machineId"), DevicePresence::normaliseMachineName(QSysInfo::machineHostName()));
    const QVariantMap facts = device.value("facts").toMap();
    EXPECT_EQ(facts.value("cores"), 8);
    EXPECT_EQ(facts.value("memoryGb"), 16);
    EXPECT_EQ(facts.value("gpu"), "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(facts.value("turns"), 1);
    EXPECT_TRUE(first.text.contains(R"("device":{"id":"qmd_test_1","name":)"));

    // Online, with this computer in the roster until the backend sends the real one.
    EXPECT_TRUE(DevicePresence::instance().isOnline());
    ASSERT_EQ(DevicePresence::instance().devices().size(), 1);
    EXPECT_TRUE(DevicePresence::instance().devices().first().isSelf);
    EXPECT_EQ(DeviceToolService::connected(), client.get());

    // The activity report follows at once.
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 1; }));
    const QVariantMap activity = ofType("user_activity").first();
    EXPECT_EQ(activity.value("idle_s"), 42);
    EXPECT_EQ(activity.value("facts").toMap().value("batteryPct"), 57);
}

TEST_F(DeviceToolServiceTest, ReportsActivityEveryMinuteAndAtOnceWhenThePowerSourceChanges) {
    connectAndRegister();
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 1; }));
    clock.advance(59'999);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ofType("user_activity").size(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 2; }));

    // Unplugged: the next 5 s check reports at once, and only once.
    *host.onBattery = true;
    clock.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 3; }));
    EXPECT_EQ(ofType("user_activity").last().value("facts").toMap().value("onBattery"), true);
    clock.advance(5'000);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ofType("user_activity").size(), 3);
}

TEST_F(DeviceToolServiceTest, ADesktopOnMainsReportsEveryMinuteWithoutLookingAtThePowerSource) {
    *host.powerFixed = true;
    connectAndRegister();
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 1; }));
    EXPECT_EQ(ofType("user_activity").first().value("facts").toMap().value("onBattery"), false);
    EXPECT_FALSE(client->watchingPowerSource());
    // Even a reading that says otherwise is not looked at before the next report.
    *host.onBattery = true;
    clock.advance(DeviceToolService::kPowerCheckEveryMs);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ofType("user_activity").size(), 1);
    *host.onBattery = false;
    clock.advance(DeviceToolService::kReportEveryMs - DeviceToolService::kPowerCheckEveryMs);
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 2; }));
    EXPECT_FALSE(client->watchingPowerSource());

    // A laptop's reading (a battery entry appears) starts the check with the next report.
    *host.powerFixed = false;
    clock.advance(DeviceToolService::kReportEveryMs);
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 3; }));
    EXPECT_TRUE(client->watchingPowerSource());
    *host.onBattery = true;
    clock.advance(DeviceToolService::kPowerCheckEveryMs);
    ASSERT_TRUE(waitUntil([&] { return ofType("user_activity").size() == 4; }));

    // A dropped channel stops it with the reports.
    ws.dropClient(ws.clientIds().first());
    ASSERT_TRUE(waitUntil([&] { return !client->isRegistered(); }));
    EXPECT_FALSE(client->watchingPowerSource());
}

TEST_F(DeviceToolServiceTest, AnnouncesABurstOfChangesOnceAndOnlyWhenSomethingDiffers) {
    connectAndRegister();
    SkillRegistry &skills = SkillRegistry::instance();
    skills.setSkills({Skill{"writing", "Write well", {}, {}, {}}});
    skills.setSkills({Skill{"writing", "Write well", {}, {}, {}}, Skill{"maps", "Read maps", {}, {}, {}}});
    // Awaited without moving the virtual clock, so that no timer fires meanwhile.
    test::await(DevicePolicy::instance().setMode("music_control", CapabilityMode::off));
    clock.advance(749);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_TRUE(ofType("capabilities_changed").isEmpty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return ofType("capabilities_changed").size() == 1; }));
    const QVariantMap changed = ofType("capabilities_changed").first();
    EXPECT_FALSE(changed.value("capabilities").toStringList().contains("music_control"));
    EXPECT_EQ(changed.value("skills").toList().size(), 2);

    // A change that leaves the frame as it was sends nothing.
    skills.setSkills(skills.skills());
    clock.advance(750);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ofType("capabilities_changed").size(), 1);

    // After a reconnect the first change is always announced.
    ws.dropClient(ws.clientIds().first());
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    clock.advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return ofType("register").size() == 2; }));
    skills.setSkills(skills.skills());
    clock.advance(750);
    ASSERT_TRUE(waitUntil([&] { return ofType("capabilities_changed").size() == 2; }));
    skills.setSkills({});
}

TEST_F(DeviceToolServiceTest, BacksOffFromOneSecondDoublingToThirtyAndASuccessResetsIt) {
    ws.refuseUpgrades(401);
    startClient();
    const qint64 waits[] = {1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000};
    int attempts = 1;
    ASSERT_TRUE(waitUntil([&] { return ended == attempts; }));
    for (const qint64 wait : waits) {
        SCOPED_TRACE(wait);
        EXPECT_EQ(ws.upgradeRequests().size(), attempts);
        EXPECT_EQ(ws.connectionCount(), 0); // nothing open while the retry waits
        clock.advance(wait - 1);
        ASSERT_TRUE(qm::test::settle());
        EXPECT_EQ(ws.upgradeRequests().size(), attempts);
        clock.advance(1);
        ++attempts;
        ASSERT_TRUE(waitUntil([&] { return ended == attempts; }));
    }
    EXPECT_FALSE(DevicePresence::instance().isOnline());

    // The backend takes the token again: the next attempt registers, and after a drop
    // the wait is one second again.
    ws.acceptUpgrades();
    clock.advance(30'000);
    // Registered, and the backend has read the frame before the connection drops.
    ASSERT_TRUE(waitUntil([&] { return client->isRegistered() && ofType("register").size() == 1; }));
    EXPECT_EQ(client->backoffMs(), 1'000);
    ws.dropClient(ws.clientIds().first());
    ASSERT_TRUE(waitUntil([&] { return ended == attempts + 1; }));
    EXPECT_FALSE(DevicePresence::instance().isOnline());
    EXPECT_TRUE(DevicePresence::instance().devices().isEmpty());
    EXPECT_EQ(DeviceToolService::connected(), nullptr);
    clock.advance(999);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ws.totalConnections(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return ofType("register").size() == 2; }));
    EXPECT_EQ(ws.connectionCount(), 1);
}

TEST_F(DeviceToolServiceTest, WithoutASignedInPersonAnAttemptFailsAndTheScheduleGoesOn) {
    signOutIfSignedIn();
    startClient();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_EQ(ws.upgradeRequests().size(), 0);
    clock.advance(1'000);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_EQ(client->backoffMs(), 4'000);
}

TEST_F(DeviceToolServiceTest, FansFramesOutByType) {
    run(DesktopNotificationService::instance().initialize());
    LocalNotifications::instance().resetForTests();
    connectAndRegister();

    ws.sendJson(
        {{"type", "devices"},
         {"devices", QVariantList{QVariantMap{{"id", "qmd_test_1"}, {"name", "Studio"}, {"platform", "linux"}},
                                  QVariantMap{{"id", "phone-1"}, {"name", " "}, {"form", "phone"}}, "not a device"}}});
    ws.sendJson({{"type", "notification"}, {"id", "n1"}, {"title", "Hello"}, {"body", "From your phone"}});
    ws.sendJson({{"type", "notification"}, {"id", "n1"}, {"title", "Hello again"}});
    ws.sendJson({{"type", "notification"}, {"id", "n2"}, {"title", "  "}});
    ws.sendJson({{"type", "companion_lease"}, {"held", true}, {"holder", "qmd_test_1"}});
    ws.sendJson({{"type", "sense_event"}, {"kind", "arrival"}, {"detail", "home"}});
    settle();

    const QList<QmDevice> roster = DevicePresence::instance().devices();
    ASSERT_EQ(roster.size(), 2);
    EXPECT_EQ(roster[0].name, "Studio");
    EXPECT_TRUE(roster[0].isSelf);
    EXPECT_EQ(roster[1].name, "Unknown device");
    EXPECT_EQ(roster[1].form, "phone");
    EXPECT_TRUE(DevicePresence::instance().isOnline());

    ASSERT_EQ(LocalNotifications::instance().active().size(), 1);
    EXPECT_EQ(LocalNotifications::instance().active().first().title, "Hello");
    EXPECT_EQ(LocalNotifications::instance().active().first().text, "From your phone");
    EXPECT_TRUE(DesktopCompanion::instance().holdsLease());
    EXPECT_EQ(DesktopCompanion::instance().lastSenseKind(), "arrival");

    // A devices frame without a list empties the roster and still marks the device online.
    ws.sendJson({{"type", "devices"}});
    settle();
    EXPECT_TRUE(DevicePresence::instance().devices().isEmpty());
    EXPECT_TRUE(DevicePresence::instance().isOnline());
    // One whose "devices" is not a list is dropped and changes nothing.
    ws.sendJson({{"type", "devices"}, {"devices", QVariantList{QVariantMap{{"id", "x"}}}}});
    ws.sendJson({{"type", "devices"}, {"devices", "x"}});
    settle();
    EXPECT_EQ(DevicePresence::instance().devices().size(), 1);
    DesktopNotificationService::instance().resetForTests();
    LocalNotifications::instance().resetForTests();
}

TEST_F(DeviceToolServiceTest, AnswersEveryAgentControlWithOkTrueAndItsOutcome) {
    LiveTurns::instance().resetForTests();
    connectAndRegister();
    struct Case {
        const char *name;
        QVariantMap frame;
        QVariantMap expected; // keys of the outcome to compare
    };
    const Case cases[] = {
        {"stop of a run not running here",
         {{"action", "stop"}, {"run_id", "run_x"}, {"conversation_id", "chat_1"}},
         {{"handled", false}, {"reason", "not-running"}}},
        {"stop of an export job that does not run",
         {{"action", "stop"}, {"conversation_id", "export_0123abcd"}},
         {{"handled", false}, {"reason", "no-such-export"}}},
        {"steer without the agent chat",
         {{"action", "steer"}, {"message", "faster"}},
         {{"handled", false}, {"reason", "no-agent-on-this-machine"}}},
        {"a scope that is not text",
         {{"action", "stop"}, {"scope", 3}},
         {{"handled", false}, {"reason", "error: malformed agent_control: \"scope\" must be text"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap frame = c.frame;
        const QString id = QStringLiteral("ctl-") + QString::number(++n);
        frame.insert("type", "agent_control");
        frame.insert("request_id", id);
        ws.sendJson(frame);
        ASSERT_TRUE(waitUntil([&] { return !answersTo(id).isEmpty(); }));
        const QVariantMap answer = answersTo(id).first();
        EXPECT_EQ(answer.value("ok"), true);
        const QVariantMap outcome = answer.value("result").toMap();
        for (auto it = c.expected.constBegin(); it != c.expected.constEnd(); ++it)
            EXPECT_EQ(outcome.value(it.key()), it.value()) << it.key().toStdString();
    }
    // Without a request id nothing is done and nothing is sent.
    ws.sendJson({{"type", "agent_control"}, {"action", "stop"}});
    settle();
    EXPECT_EQ(ofType("tool_response").size(), n + 1);
}

TEST_F(DeviceToolServiceTest, AStopThatTheChatDidNotHandleStopsTheLiveTurnOfThatConversation) {
    LiveTurns::instance().resetForTests();
    auto turn = std::make_shared<LiveTurnRecord>();
    turn->runId = "run_live";
    turn->chatId = "chat_9";
    auto handle = LiveTurns::handleFor(turn, false, {});
    LiveTurns::instance().registerHandle(handle);
    connectAndRegister();
    ws.sendJson(
        {{"type", "agent_control"}, {"request_id", "stop-1"}, {"action", "stop"}, {"conversation_id", "chat_9"}});
    ASSERT_TRUE(waitUntil([&] { return !answersTo("stop-1").isEmpty(); }));
    const QVariantMap outcome = answersTo("stop-1").first().value("result").toMap();
    EXPECT_EQ(outcome.value("handled"), true);
    EXPECT_EQ(outcome.value("stopped"), "turn");
    EXPECT_EQ(outcome.value("run_id"), "run_live");
    EXPECT_TRUE(turn->stopped);
    LiveTurns::instance().resetForTests();
}

TEST_F(DeviceToolServiceTest, EveryToolRequestIsAnsweredOnceGoodBadOrMalformed) {
    connectAndRegister();
    Completer<void> slowMayEnd;
    client->setDispatch([&](QString tool, QVariantMap args, DeviceToolProgress onProgress,
                            std::optional<QString> agentId) -> QCoro::Task<DeviceToolResult> {
        if (tool == "echo") {
            onProgress({{"summary", "Echoing"}, {"detail", "one"}, {"status", "running"}});
            onProgress({{"summary", "Echoing"}, {"status", "completed"}, {"request_id", "forged"}, {"type", "x"}});
            co_return DeviceToolResult::answer({{"args", args}, {"agent", agentId.value_or("<none>")}});
        }
        if (tool == "boom")
            throw std::runtime_error("the disk is gone");
        if (tool == "slow") {
            co_await slowMayEnd;
            co_return DeviceToolResult::answer({{"slow", true}});
        }
        if (tool == "refuse")
            co_return DeviceToolResult::answer({{"ok", false}, {"refused", "device_policy"}});
        co_return DeviceToolResult::failed("unknown device tool: " + tool);
    });

    struct Case {
        const char *name;
        QVariantMap frame; // "type" and "request_id" added
        bool ok;
        QString error; // when not ok
    };
    const Case cases[] = {
        {"a good request", {{"tool", "echo"}, {"args", QVariantMap{{"x", 1}}}, {"agent_id", " ag1 "}}, true, {}},
        {"no args, blank agent", {{"tool", "echo"}, {"agent_id", "  "}}, true, {}},
        {"a refusal is an answer", {{"tool", "refuse"}}, true, {}},
        {"an unknown tool", {{"tool", "nope"}}, false, "unknown device tool: nope"},
        {"a dispatcher that fails", {{"tool", "boom"}}, false, "the device tool failed: the disk is gone"},
        {"args that are not an object",
         {{"tool", "echo"}, {"args", QVariantList{1, 2}}},
         false,
         "malformed tool_request: \"args\" must be an object"},
        {"no tool", {{"args", QVariantMap{}}}, false, "malformed tool_request: it names no tool"},
        {"a tool that is not text", {{"tool", 7}}, false, "malformed tool_request: \"tool\" must be text"},
        {"an agent id that is not text",
         {{"tool", "echo"}, {"agent_id", QVariantMap{}}},
         false,
         "malformed tool_request: \"agent_id\" must be text"},
    };
    // The slow one first: the others are answered while it runs.
    ws.sendJson({{"type", "tool_request"}, {"request_id", "slow-1"}, {"tool", "slow"}});
    QStringList ids;
    for (const Case &c : cases) {
        QVariantMap frame = c.frame;
        const QString id = QStringLiteral("req-") + QString::number(ids.size() + 1);
        ids.append(id);
        frame.insert("type", "tool_request");
        frame.insert("request_id", id);
        ws.sendJson(frame);
    }
    // The same request again while it runs is not answered twice.
    ws.sendJson({{"type", "tool_request"}, {"request_id", "slow-1"}, {"tool", "slow"}});
    // Frames that cannot be answered: no request id, or one that is not text.
    ws.sendJson({{"type", "tool_request"}, {"tool", "echo"}});
    ws.sendJson({{"type", "tool_request"}, {"request_id", 12}, {"tool", "echo"}});
    ws.sendText("not json");
    ws.sendText("[1,2,3]");
    ws.sendJson({{"type", "something_new"}, {"request_id", "other"}});
    settle();

    for (int i = 0; i < ids.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QList<QVariantMap> answers = answersTo(ids[i]);
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.first().value("ok"), c.ok);
        if (c.ok) {
            EXPECT_TRUE(answers.first().contains("result"));
            EXPECT_FALSE(answers.first().contains("error"));
        } else {
            EXPECT_EQ(answers.first().value("error"), c.error);
            EXPECT_FALSE(answers.first().contains("result"));
        }
    }
    const QVariantMap echoed = answersTo(ids[0]).first().value("result").toMap();
    EXPECT_EQ(echoed.value("args").toMap().value("x"), 1);
    EXPECT_EQ(echoed.value("agent"), "ag1");
    EXPECT_EQ(answersTo(ids[1]).first().value("result").toMap().value("agent"), "<none>");
    EXPECT_EQ(answersTo(ids[2]).first().value("result").toMap().value("refused"), "device_policy");

    // Progress travels under the request's id and cannot be redirected.
    QList<QVariantMap> progress;
    for (const QVariantMap &frame : ofType("tool_progress")) {
        if (frame.value("request_id") == ids[0])
            progress.append(frame);
    }
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0].value("summary"), "Echoing");
    EXPECT_EQ(progress[1].value("status"), "completed");
    EXPECT_TRUE(ofType("x").isEmpty());
    for (const QVariantMap &frame : ofType("tool_progress"))
        EXPECT_NE(frame.value("request_id"), "forged");

    // The slow request ends last, answered once.
    EXPECT_TRUE(answersTo("slow-1").isEmpty());
    EXPECT_EQ(client->requestsInFlight(), 1);
    slowMayEnd.complete();
    ASSERT_TRUE(waitUntil([&] { return !answersTo("slow-1").isEmpty(); }));
    settle();
    EXPECT_EQ(answersTo("slow-1").size(), 1);
    EXPECT_EQ(answersTo("slow-1").first().value("result").toMap().value("slow"), true);
    // Answers: the cases, the slow one and the settles; nothing for the frames without an id.
    EXPECT_EQ(ofType("tool_response").size(), ids.size() + 1 + settles);
}

TEST_F(DeviceToolServiceTest, TheRealDispatcherAnswersAnUnknownToolWithOkFalse) {
    connectAndRegister();
    ws.sendJson({{"type", "tool_request"}, {"request_id", "r1"}, {"tool", "make_coffee"}, {"args", QVariantMap{}}});
    ASSERT_TRUE(waitUntil([&] { return !answersTo("r1").isEmpty(); }));
    const ReceivedFrame raw = ws.frames().last();
    EXPECT_EQ(raw.text,
              R"({"type":"tool_response","request_id":"r1","ok":false,"error":"unknown device tool: make_coffee"})");
}

TEST_F(DeviceToolServiceTest, SendFrameIsFalseWithoutAnOpenChannel) {
    client = DeviceToolService::create(std::make_shared<DeviceTools>());
    EXPECT_FALSE(client->sendFrame({{"type", "set_target"}}));
    connectAndRegister();
    EXPECT_TRUE(client->sendFrame({{"type", "set_target"}, {"device", "a"}, {"name", "A"}}));
    ws.dropClient(ws.clientIds().first());
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(client->sendFrame({{"type", "set_target"}}));
}

TEST_F(DeviceToolServiceTest, ATargetChosenOfflineIsSentAfterTheNextRegistration) {
    QmDevice studio;
    studio.id = "qmd_studio";
    studio.name = "Studio";
    QList<QVariantMap> saved;
    DevicePresence::setTargetSaver([&saved](QVariantMap choice) -> QCoro::Task<void> {
        saved.append(choice);
        co_return;
    });
    EXPECT_FALSE(DevicePresence::chooseTarget(studio)); // no channel yet
    EXPECT_EQ(saved.size(), 1);
    connectAndRegister();
    ASSERT_TRUE(waitUntil([&] { return !ofType("set_target").isEmpty(); }));
    const QVariantMap target = ofType("set_target").first();
    EXPECT_EQ(target.value("device"), "qmd_studio");
    EXPECT_EQ(target.value("name"), "Studio");
    DevicePresence::setTargetSaver(nullptr);
}

TEST_F(DeviceToolServiceTest, SigningOutClosesTheChannelAndClearsTheRosterAndSigningInRegistersAnew) {
    DeviceRuntime &runtime = DeviceRuntime::instance();
    runtime.resetForTests();
    runtime.start();
    ASSERT_NE(runtime.client(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !ofType("register").isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return DevicePresence::instance().isOnline(); }));

    run(platform::Platform::instance().auth().signOut());
    EXPECT_EQ(runtime.client(), nullptr);
    EXPECT_FALSE(DevicePresence::instance().isOnline());
    EXPECT_TRUE(DevicePresence::instance().devices().isEmpty());
    EXPECT_EQ(DeviceToolService::connected(), nullptr);
    ASSERT_TRUE(ws.waitForDisconnections(1));
    EXPECT_EQ(ws.closedClients().first().closeCode, 1000);
    // Nothing further: no reports, no reconnects.
    const int frames = static_cast<int>(ws.frames().size());
    clock.advance(120'000);
    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(ws.frames().size(), frames);
    EXPECT_EQ(ws.totalConnections(), 1);

    signIn(QStringLiteral("ada@example.com"));
    ASSERT_NE(runtime.client(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return ofType("register").size() == 2; }));
    EXPECT_EQ(ws.totalConnections(), 2);
    EXPECT_EQ(ws.connectionCount(), 1);
    runtime.resetForTests();
}

} // namespace
