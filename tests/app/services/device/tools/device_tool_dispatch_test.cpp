#include "services/device/device_tools.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "app/services/shell/shell_test_support.h"
#include "foundation/values.h"
#include "platform/remote/webrtc_peer.h"
#include "services/device/approvals/approval_policy.h"
#include "services/device/screen_share/screen_share_service.h"
#include "services/device/tools/device_tool_run.h"
#include "services/device/tools/remote_requests.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Runs one request from another device and keeps its answer.
QCoro::Task<void> answerInto(DeviceTools *tools, QString name, QVariantMap args, QList<DeviceToolResult> *results,
                             int *answered) {
    auto executing = tools->execute(name, args, {}, std::nullopt, std::nullopt, true);
    const DeviceToolResult result = co_await std::move(executing);
    results->append(result);
    ++*answered;
}

class DeviceToolDispatchTest : public test::DeviceToolsTest {
protected:
    static AgentProfile profile(const QString &id, const QString &name, std::optional<QStringList> tools) {
        AgentProfile p{id, name, {}};
        p.tools = std::move(tools);
        return p;
    }
    QVariantMap watch() const { return {{"label", "watch"}, {"kind", "watch"}, {"trusted", true}}; }
};

TEST_F(DeviceToolDispatchTest, AnUnknownToolIsAFailedCallNamingIt) {
    const auto outcome = call("make_coffee", {});
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.error, "unknown device tool: make_coffee");
}

TEST_F(DeviceToolDispatchTest, TheStepChosenUnderAskFollowsTheToolAndItsApprovalClass) {
    struct Case {
        QString tool;
        QVariantMap args;
        AskedDeviceStep step;
    };
    const QList<Case> cases{
        {"library_search", {}, AskedDeviceStep::run},
        {"music_control", {{"action", "play"}}, AskedDeviceStep::run},
        {"notify_user", {}, AskedDeviceStep::run},
        {"fetch_to_library", {}, AskedDeviceStep::run},
        {"local_files", {{"action", " Read "}}, AskedDeviceStep::card},
        {"local_files", {{"action", "list"}}, AskedDeviceStep::card},
        {"local_files", {{"action", "delete"}}, AskedDeviceStep::judgedBelow},
        {"run_command", {}, AskedDeviceStep::judgedBelow},
        {"run_python", {}, AskedDeviceStep::judgedBelow},
        {"install_from_url", {}, AskedDeviceStep::card},
        {"android_screen_open", {}, AskedDeviceStep::card},
        {"mcp_call", {{"app", "Computer"}}, AskedDeviceStep::card},
        {"a_tool_nobody_classed", {}, AskedDeviceStep::card},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(askedDeviceStepName(RemoteRequests::askedDeviceStep(c.tool, c.args)), askedDeviceStepName(c.step))
            << c.tool.toStdString();
    }
    EXPECT_EQ(RemoteRequests::policyKeyFor("mcp_call", {{"app", "Computer"}}), "computer_use");
    EXPECT_EQ(RemoteRequests::policyKeyFor("mcp_call", {{"app", "Notes"}}), "mcp_call");
}

TEST_F(DeviceToolDispatchTest, RemoteUseSwitchedOffIsRefusedWithTheSettingWords) {
    run(DevicePolicy::instance().setRemoteEnabled(false));
    const auto outcome = remoteCall("music_control", {{"action", "status"}});
    ASSERT_TRUE(outcome.result.ok);
    EXPECT_EQ(outcome.result.result.value("ok"), false);
    EXPECT_EQ(outcome.result.result.value("refused"), "device_policy");
    EXPECT_TRUE(outcome.result.result.value("error").toString().startsWith(
        "This computer is not set up to let other devices use \"music_control\". That is a setting on the machine"));
    // The agent of this computer is not held back by it.
    EXPECT_TRUE(call("music_control", {{"action", "status"}}).result.result.value("ok").toBool());
}

TEST_F(DeviceToolDispatchTest, ABlockedDeviceAndAKeySwitchedOffAreRefused) {
    run(DevicePolicy::instance().setDeviceTrust("watch", DeviceTrust::blocked));
    auto outcome = remoteCall("notify_user", {{"requester", watch()}});
    EXPECT_EQ(outcome.result.result.value("refused"), "device_policy");
    EXPECT_TRUE(outcome.result.result.value("error").toString().startsWith(
        "Your watch is blocked from using this computer. The block is set on the computer itself"));

    run(DevicePolicy::instance().setMode("computer_use", CapabilityMode::off));
    outcome = remoteCall("mcp_call", {{"app", "Computer"}, {"tool", "click"}});
    EXPECT_TRUE(outcome.result.result.value("error").toString().contains("use \"computer_use\""));
}

TEST_F(DeviceToolDispatchTest, ARemoteRequestUnderAskWaitsForTheCardOnThePersonsDevices) {
    struct Case {
        QString name;
        std::optional<bool> answer; // none: nobody answers
        qint64 answerAfterMs;
        QString refused; // empty: the call went on to the tool
    };
    const QList<Case> cases{
        {"approved", true, 60'000, {}},
        {"denied", false, 60'000, "not_approved"},
        {"never answered", std::nullopt, 0, "timed_out"},
    };
    awaitOptions.realTimeoutMs = 90'000;
    run(DevicePolicy::instance().setMode("android_screen_open", CapabilityMode::ask));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        backend.clearRoutes();
        pushesReach(true);
        if (c.answer)
            answerWaitingCardsAfter(c.answerAfterMs, *c.answer);
        const qint64 started = clock.elapsedMs();
        const auto outcome = call("android_screen_open", {{"requester", watch()}, {"fps", 30}}, std::nullopt,
                                  std::nullopt, true, RunContext(), 10);
        if (c.refused.isEmpty()) {
            // Confirmed: the call went on to the share itself, which answers on its own
            // terms, never as a refusal: under an X display with GStreamer a share of it,
            // without a display why there is nothing to share.
            EXPECT_FALSE(outcome.result.ok && outcome.result.result.contains("refused"));
            if (!qEnvironmentVariableIsEmpty("DISPLAY") && WebRtcPeer::available()) {
                ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
                EXPECT_TRUE(outcome.result.result.value("offer").toString().contains("m=video"));
                const QString session = outcome.result.result.value("sessionId").toString();
                EXPECT_TRUE(ScreenShareService::hasCurrentShare());
                EXPECT_TRUE(call("android_screen_close", {{"sessionId", session}}).result.ok);
                EXPECT_FALSE(ScreenShareService::hasCurrentShare());
            } else if (qEnvironmentVariableIsEmpty("DISPLAY")) {
                EXPECT_FALSE(outcome.result.ok);
                EXPECT_EQ(outcome.result.error, "no screen to share");
            }
        } else {
            ASSERT_TRUE(outcome.result.ok);
            EXPECT_EQ(outcome.result.result.value("refused"), c.refused);
            EXPECT_LE(clock.elapsedMs() - started, 300'000 + 1'000);
        }
        if (c.refused == "not_approved") {
            EXPECT_EQ(outcome.result.result.value("error"),
                      "The user did not approve using \"android_screen_open\" on that computer.");
        }
        if (c.refused == "timed_out") {
            EXPECT_TRUE(outcome.result.result.value("error").toString().startsWith(
                "Nobody answered the request to use \"android_screen_open\" on that computer in time"));
        }
    }
    // One card per request: titled for the device that asked, closed as expired when
    // nobody answered in time.
    const QList<QVariantMap> raised = cards();
    ASSERT_EQ(raised.size(), 3);
    QStringList statuses;
    for (const QVariantMap &card : raised) {
        EXPECT_EQ(card.value("action"), "Your watch wants to use \"android_screen_open\" on this computer");
        EXPECT_EQ(card.value("url"), "device://android_screen_open");
        EXPECT_EQ(card.value("attended"), false);
        statuses << card.value("status").toString();
    }
    statuses.sort();
    EXPECT_EQ(statuses, QStringList({"approved", "denied", "expired"}));
}

TEST_F(DeviceToolDispatchTest, NobodyToAskEndsAtOnceAndReadsOfFilesNeedTheCard) {
    run(DevicePolicy::instance().setMode("local_files", CapabilityMode::ask));
    pushesReach(false);
    const qint64 started = clock.elapsedMs();
    const auto outcome = remoteCall("local_files", {{"action", "read"}, {"path", "/etc/hosts"}});
    EXPECT_EQ(outcome.result.result.value("refused"), "nobody_to_ask");
    EXPECT_LT(clock.elapsedMs() - started, 20'000);
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(cards().first().value("action"), "Another device wants to use \"local_files\" on this computer");
    EXPECT_EQ(cards().first().value("detail"), "Another device \u00B7 local_files (action: read, path: /etc/hosts)");
}

TEST_F(DeviceToolDispatchTest, TheScopeIsCheckedUnderTheGrantNameAndNeverSkipped) {
    AgentRegistry::instance().setProfiles(profile("primary", "Companion", QStringList{"file_op"}),
                                          profile("a2", "Scout", QStringList{"notify_user"}));
    // The active agent here is Scout.
    struct Case {
        QString name;
        QString tool;
        std::optional<QString> agent;
        std::optional<QString> grant;
        bool remote;
        bool refused;
    };
    const QList<Case> cases{
        {"granted under the local tool's name", "local_files", "primary", "file_op", false, false},
        {"the device tool's own name is not granted", "local_files", "primary", std::nullopt, false, true},
        {"music control is never refused", "music_control", "primary", std::nullopt, false, false},
        {"the active agent's scope", "sense_now", std::nullopt, std::nullopt, false, true},
        {"a profile that lacks the tool", "notify_user", "primary", std::nullopt, true, true},
        {"an unknown agent falls back to the active one", "life_day", "ghost", std::nullopt, true, true},
        {"an unknown agent with a tool the active one has", "notify_user", "ghost", std::nullopt, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto outcome = call(c.tool, {{"action", "status"}}, c.agent, c.grant, c.remote);
        const bool refused = outcome.result.ok && outcome.result.result.value("refused") == "out_of_scope";
        EXPECT_EQ(refused, c.refused);
    }
    const auto refused = call("local_files", {}, "primary");
    EXPECT_EQ(refused.result.result.value("error"),
              "Companion is not set up to use \"local_files\" on this computer. Do not retry it or look for another "
              "way \u2014 tell the user it is outside this agent's tools, and that they can grant it in Settings if "
              "they want to.");
    EXPECT_TRUE(backend.requestsTo("/api/v1/life-track/day").isEmpty());
}

TEST_F(DeviceToolDispatchTest, ServerReadsAnswerMapsWhateverTheServerSays) {
    backend.route("GET", "/api/v1/context-signals/now")
        .json(200, QVariantMap{{"place", "home"}})
        .json(200, QVariantList{1, 2})
        .json(500, QVariantMap{});
    backend.route("GET", "/api/v1/life-track/day").json(200, QVariantMap{{"steps", 4200}});

    EXPECT_EQ(call("sense_now", {}).result.result, (QVariantMap{{"place", "home"}}));
    EXPECT_EQ(call("sense_now", {}).result.result, (QVariantMap{{"ok", false}, {"data", QVariantList{1, 2}}}));
    const auto failed = call("sense_now", {});
    EXPECT_TRUE(failed.result.ok);
    EXPECT_EQ(failed.result.result.value("error"), "server returned 500");
    EXPECT_TRUE(failed.result.result.value("_note").toString().startsWith("You could not read this."));

    call("life_day", {{"date", " 2025-03-07 & more "}});
    call("life_day", {});
    const auto days = backend.requestsTo("/api/v1/life-track/day");
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].queryValue("date"), "2025-03-07 & more");
    EXPECT_TRUE(days[1].query.isEmpty());
    EXPECT_TRUE(days[0].header("Authorization").startsWith("Bearer "));
}

TEST_F(DeviceToolDispatchTest, NotifyUserCarriesTheCardOfItsConversation) {
    pushesReach(true);
    RunContext ctx;
    ctx.agentId = "agent-run";
    tools.conversationId = "chat_run_lp_42";
    const auto outcome = call("notify_user",
                              {{"title", " Done "},
                               {"body", "Your video is ready."},
                               {"options", QVariantList{" Yes ", "", "No", "Later", "x"}},
                               {"ask", true},
                               {"reply_label", " Reply "},
                               {"route", " agent "}},
                              std::nullopt, std::nullopt, false, ctx);
    EXPECT_EQ(outcome.result.result, (QVariantMap{{"ok", true}, {"delivered", true}}));
    const auto pings = backend.requestsTo("/api/v1/notifications/agent-ping");
    ASSERT_EQ(pings.size(), 1);
    const QVariantMap body = pings.first().jsonMap();
    EXPECT_EQ(body.value("title"), "Done");
    EXPECT_EQ(body.value("loop_id"), "lp_42");
    EXPECT_EQ(body.value("options"), (QVariantList{"Yes", "No", "Later"}));
    EXPECT_EQ(body.value("agentId"), "agent-run");
    EXPECT_EQ(body.value("ask"), true);
    EXPECT_EQ(body.value("reply_label"), "Reply");
    EXPECT_EQ(body.value("route"), "agent");
}

TEST_F(DeviceToolDispatchTest, EveryRequestIsAnsweredOnceWhateverItsArguments) {
    pushesReach(true);
    backend.route("GET", "/api/v1/context-signals/now").json(200, QVariantMap{{"ok", true}});
    const QList<QPair<QString, QVariantMap>> requests{
        {"sense_now", {}},
        {"music_control", {{"action", 7}}},       // malformed: the action is not text
        {"music_control", {{"action", "dance"}}}, // an action nobody knows
        {"notify_user", {{"title", "  "}, {"body", "b"}}},
        {"fetch_to_library", {{"url", "ftp://example.com/a.mp3"}}},
        {"library_thumb", {}},
        {"read_skill", {{"name", "nothing"}}},
        {"no_such_tool", {}},
        {"record_app_demo", {{"url", "https://example.com"}}},
        {"android_screen_close", {{"sessionId", QVariantMap{}}}},
    };
    int answered = 0;
    QList<DeviceToolResult> results;
    for (const auto &request : requests)
        spawn(answerInto(&tools, request.first, request.second, &results, &answered));
    ASSERT_TRUE(test::waitUntil([&] { return answered == requests.size(); }, 10'000));
    QCoreApplication::processEvents();
    EXPECT_EQ(answered, requests.size());
    int failed = 0;
    for (const DeviceToolResult &result : results)
        failed += result.ok ? 0 : 1;
    // The malformed action, the ftp address, the unknown tool and the demo recorder
    // fail; the others answer maps (closing a share that is not open leaves nothing open).
    EXPECT_EQ(failed, 4);
}

TEST_F(DeviceToolDispatchTest, WhatIsOfferedWorksAndWhatDoesNotWorkIsNotOffered) {
    // Every capability of the list, with everything the device policy could switch off
    // left on: each is offered exactly when a call of it answers something other than
    // "not available on this computer". Two name what this computer takes on rather than
    // a tool to call: running activity cards, and the computer-use app's grant.
    const QStringList markers{"activity_coordinator", "computer_use"};
    DeviceTools::setAdvertisedFilter([](const QStringList &names) { return names; });
    DeviceTools::setLibraryAvailable([] { return false; });
    DeviceTools::setComputerUseLevel({});
    // No agent browser on this computer: the editors do not work here.
    qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
    const auto noBrowser = qScopeGuard([] { qunsetenv("QUILLMERE_AGENT_CHROME"); });
    pushesReach(true);
    const QStringList &all = DeviceTools::capabilityNames();
    // Arguments that end each call at once, before it could do anything.
    const QHash<QString, QVariantMap> args{
        {"local_files", {{"action", "nothing"}}},
        // A task, so that a browser tool without its worker gets as far as saying so.
        {"browser_use", {{"task", "look"}}},
        {"fetch_to_library", {{"url", "ftp://example.com/a.mp3"}}},
        {"mcp_call", {{"app", "none"}, {"tool", "none"}}},
        {"mcp_tools", {{"app", "none"}}},
        {"android_screen_open", {{"sourceId", "none"}}},
        {"android_screen_answer", {{"sessionId", "none"}, {"answer", "x"}}},
        {"android_screen_close", {{"sessionId", "none"}}},
        {"read_skill", {{"name", "nothing"}}},
        {"install_from_url", {{"url", "http://example.com/x"}}},
        {"notify_user", {{"title", " "}, {"body", "b"}}},
        {"run_command", {{"command", ""}}},
        {"run_python", {{"code", ""}}},
        {"music_control", {{"action", "dance"}}},
    };
    // Node's npx is here, so compositions render.
    QTemporaryDir nodeBin;
    test::writeProgram(nodeBin.filePath("node"));
    test::writeProgram(nodeBin.filePath("npx"));
    qputenv("QUILLMERE_NODE_BIN", nodeBin.path().toUtf8());
    // Exports follow Node too; app demos work where ffmpeg and a browser for the agent are installed.
    QStringList videoHere;
    for (const char *name : {"export_project", "record_app_demo"}) {
        if (DeviceTools::worksHere(QString::fromLatin1(name)))
            videoHere << QString::fromLatin1(name);
    }
    EXPECT_TRUE(videoHere.contains("export_project"));
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    const QStringList offered = tools.advertisedCapabilities();
    EXPECT_EQ(offered.size(), all.size() - 11 + videoHere.size());
    QStringList services = run(tools.services());
    EXPECT_EQ(sorted(services),
              sorted(QStringList{"activity_coordinator", "render_composition", "hyperframes_add", "fetch_to_library"} +
                     videoHere));
    for (const QString &name : all) {
        EXPECT_EQ(offered.contains(name), DeviceTools::worksHere(name)) << name.toStdString();
        // Without the helper service the library tools say so in their own words.
        if (markers.contains(name) || name.startsWith("library_"))
            continue;
        const DeviceToolResult result = call(name, args.value(name)).result;
        const QString said = result.error + QString::fromUtf8(json::encode(result.result));
        // The browser worker's tool says it in its own words.
        const bool answered = !said.contains("not available on this computer") &&
                              !said.contains("unknown device tool") &&
                              !said.contains("does not include the browser helper");
        EXPECT_EQ(answered, offered.contains(name)) << name.toStdString() << ": " << said.toStdString();
    }

    // The library tools are offered while the local helper service is installed.
    DeviceTools::setLibraryAvailable([] { return true; });
    EXPECT_EQ(tools.advertisedCapabilities().size(), all.size() - 8 + videoHere.size());
    EXPECT_TRUE(tools.advertisedCapabilities().contains("library_promote"));
    EXPECT_EQ(sorted(run(tools.services())),
              sorted(QStringList{"activity_coordinator", "render_composition", "hyperframes_add", "fetch_to_library",
                                 "library_search", "library_thumb", "library_promote"} +
                     videoHere));
    qunsetenv("QUILLMERE_NODE_BIN");
    DeviceTools::setAdvertisedFilter({});
    DeviceTools::setLibraryAvailable({});
}

TEST_F(DeviceToolDispatchTest, ACallIsAttendedOnlyWhenSomeoneIsAtThisComputer) {
    DeviceTools unattended(false);
    struct Case {
        const DeviceTools *instance;
        QVariantMap args;
        bool remote;
        bool attended;
    };
    const QList<Case> cases{
        {&tools, {}, false, true},
        {&tools, {{"attended", false}}, false, false},
        {&tools, {{"attended", "false"}}, false, true},
        {&tools, {}, true, false},
        {&unattended, {{"attended", true}}, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(device_run::attendedFor(*c.instance, c.args, c.remote), c.attended);
    const ApprovalRun remoteRun = device_run::approvalRunFor(tools, {{"confirmed", "yes"}}, watch(), true, {});
    EXPECT_FALSE(remoteRun.confirmed.has_value());
    EXPECT_EQ(remoteRun.requester, watch());
    const ApprovalRun localRun = device_run::approvalRunFor(tools, {{"confirmed", "yes"}, {"_conversation_id", " c1 "}},
                                                            std::nullopt, false, {});
    EXPECT_EQ(localRun.confirmed, QString("yes"));
    EXPECT_EQ(localRun.conversationId, QString("c1"));
    EXPECT_EQ(localRun.approvedKeys, tools.askedThisRun());
}

TEST_F(DeviceToolDispatchTest, TheRunStateStartsAfreshWithEachRunAndConversation) {
    tools.beginRun("Shall I delete them?", "  yes please ", {"tidy up", "yes please"});
    tools.askedThisRun()->insert("wipe|/home/x");
    EXPECT_EQ(tools.priorReply(), "Shall I delete them?");
    EXPECT_EQ(tools.personMessage(), "yes please");
    EXPECT_FALSE(tools.runStamp().isEmpty());
    tools.beginRun({}, "next", {"next"});
    EXPECT_TRUE(tools.askedThisRun()->isEmpty());

    ApprovalPolicy::noteCreated("/tmp/made-by-agent");
    tools.outsideWordsSeen = true;
    tools.newConversation();
    EXPECT_FALSE(ApprovalPolicy::madeHere("/tmp/made-by-agent"));
    EXPECT_FALSE(tools.outsideWordsSeen);
    EXPECT_TRUE(tools.personsMessages.isEmpty());
    EXPECT_TRUE(tools.priorReply().isEmpty());

    RunContext ctx;
    EXPECT_FALSE(DeviceTools::inClaimedTurn(ctx));
    ctx.claimId = "claim-1";
    ctx.personAnswer = "go ahead";
    ctx.notifyOnly = true;
    EXPECT_TRUE(DeviceTools::inClaimedTurn(ctx));
    EXPECT_EQ(DeviceTools::claimedTurnAnswer(ctx), "go ahead");
    EXPECT_TRUE(DeviceTools::notifyOnlyTurn(ctx));
}

} // namespace
