// The dispatcher's routes against a fake backend and website on loopback, with the
// real device tool layer (the files tool on real files).

#include "services/agent/tools/tool_dispatcher.h"

#include "app/services/agent/agent_test_support.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/device/device_tools.h"
#include "services/device/tools/device_tool_run.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ToolDispatcherTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        test::AgentBackendTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv(EnvConfig::kWebsiteUrlEnvVar, server.baseUrl().toUtf8());
        AgentToolDispatcher::resetRegistrations();
        device.beginRun({}, "make the video", {"first words", "make the video"});
    }
    void TearDown() override {
        AgentToolDispatcher::resetRegistrations();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        test::AgentBackendTest::TearDown();
    }

    QVariantMap run(const QString &name, const QVariantMap &arguments, const QString &conversation = "conv-1",
                    RunContext ctx = RunContext()) {
        LocalToolCall call;
        call.name = name;
        call.arguments = arguments;
        call.conversationId = conversation;
        call.onProgress = [this](const QString &line) { progress << line; };
        return test::await(dispatcher.runLocalTool(device, ctx, call));
    }

    QVariantMap lastBody(const QString &path) {
        const auto requests = server.requestsTo(path);
        return requests.isEmpty() ? QVariantMap() : requests.last().jsonMap();
    }

    AgentToolDispatcher dispatcher;
    DeviceTools device;
    QStringList progress;
};

} // namespace

TEST_F(ToolDispatcherTest, AnUnknownToolListsEveryCatalogueName) {
    const QVariantMap r = run("no_such_tool", {});
    EXPECT_EQ(r.value("success"), false);
    EXPECT_EQ(r.value("error").toString(),
              "There is no tool called \"no_such_tool\". Available: " + localToolNames().join(", ") + ".");
}

TEST_F(ToolDispatcherTest, WebSearchNeedsAQueryAndAsksForFiveByDefault) {
    EXPECT_EQ(run("web_search", {{"query", "  "}}).value("error"), "web_search needs a query.");
    EXPECT_EQ(run("fetch_page", {}).value("error"), "fetch_page needs a url.");
    EXPECT_EQ(run("recall", {}).value("error"), "recall needs something to search for.");
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("POST", "/api/agent/web").json(200, QVariantMap{{"results", QVariantList{}}});
    const QVariantMap r = run("web_search", {{"query", " qt 6.4 "}});
    EXPECT_EQ(r.value("results"), QVariantList{});
    const auto sent = server.requestsTo("/api/agent/web");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].jsonMap(), (QVariantMap{{"op", "search"}, {"query", "qt 6.4"}, {"limit", 5}}));
    EXPECT_EQ(sent[0].header("x-quillmere-actor"), "agent");
    EXPECT_TRUE(sent[0].header("authorization").startsWith("Bearer "));
}

TEST_F(ToolDispatcherTest, ServerToolsNeedAnAvatarAndCarryTheCallsFacts) {
    EXPECT_EQ(run("get_recent_posts", {{"limit", 3}}).value("error"),
              "No avatar is selected and none was named. Call `avatars` with action \"list\" and pass one as "
              "avatar_id.");
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("POST", "/api/agent/tools/sync_social_analytics/execute")
        .json(200, QVariantMap{{"success", true},
                               {"result", QVariantMap{{"success", true}, {"data", QVariantMap{{"views", 9}}}}}});
    device.outsideWordsSeen = true;
    const QVariantMap r = run("sync_social_analytics", {{"avatar_id", " av1 "}, {"platform", "x"}});
    EXPECT_EQ(r, (QVariantMap{{"views", 9}}));
    EXPECT_EQ(progress, QStringList({"Refreshing analytics from the connected platforms…"}));
    const QVariantMap body = lastBody("/api/agent/tools/sync_social_analytics/execute");
    EXPECT_EQ(body.value("arguments"), (QVariantMap{{"platform", "x"}}));
    EXPECT_EQ(body.value("avatar_id"), "av1");
    EXPECT_EQ(body.value("untrusted"), true);
    EXPECT_EQ(body.value("turn_run").toString(), "turn_conv-1_" + device.runStamp());
    EXPECT_EQ(body.value("person_message"), "make the video");
    EXPECT_EQ(body.value("intent_messages").toStringList(), QStringList({"first words", "make the video"}));
    EXPECT_EQ(body.value("conversation_id"), "conv-1");
    EXPECT_FALSE(body.contains("metadata"));
}

TEST_F(ToolDispatcherTest, OnlyAdsCallsThatDrawCardsSendTheConversation) {
    server.route("POST", "/api/agent/tools/ads_management/execute").json(200, QVariantMap{{"ok", true}});
    run("ads_management", {{"avatar_id", "av1"}, {"action", "promote_media"}});
    EXPECT_EQ(lastBody("/api/agent/tools/ads_management/execute").value("metadata"),
              (QVariantMap{{"conversation_id", "conv-1"}, {"draws_cards", true}, {"runs_device_steps", true}}));
    run("ads_management", {{"avatar_id", "av1"}, {"action", "status"}});
    EXPECT_FALSE(lastBody("/api/agent/tools/ads_management/execute").contains("metadata"));
}

TEST_F(ToolDispatcherTest, TheBoardToolGoesToTheWebsiteOnlyForApprovedPlansOnABoard) {
    server.route("POST", "/api/agent/tools/loops/execute").json(200, QVariantMap{{"success", true}});
    server.route("POST", "/api/agent/server-tools/loops/execute")
        .json(200, QVariantMap{{"success", true}, {"result", QVariantMap{{"data", QVariantMap{{"ok", true}}}}}});
    const QVariantMap board{{"plan", QVariantMap{{"boardId", "b1"}}}};
    struct Case {
        QVariantMap args;
        bool website;
    };
    const Case cases[] = {
        {{{"action", "plan"}, {"approve", QVariantList{"all"}}, {"series", board}, {"plan_rows", QVariantList{1}}},
         true},
        {{{"action", "plan"}, {"approve", QVariantList{"all"}}, {"plan_rows", QVariantList{QVariantMap{}}}}, false},
        {{{"action", "plan"}, {"approve", "all"}, {"loop_id", "lp_1"}}, true},
        {{{"action", "plan"}, {"approve", "all"}}, false},
        {{{"action", "plan"}, {"approve", QVariantList{}}, {"series", board}}, false},
    };
    for (const Case &c : cases) {
        const int before = server.requestsTo("/api/agent/server-tools/loops/execute").size();
        run("loops", c.args);
        EXPECT_EQ(server.requestsTo("/api/agent/server-tools/loops/execute").size() - before, c.website ? 1 : 0)
            << json::encode(c.args).toStdString();
    }
    run("loops", {{"action", "today"}});
    EXPECT_FALSE(lastBody("/api/agent/tools/loops/execute").contains("metadata"));
    run("loops", {{"action", "create"}, {"text", "call mum"}});
    EXPECT_EQ(lastBody("/api/agent/tools/loops/execute").value("metadata"),
              (QVariantMap{{"conversation_id", "conv-1"}, {"draws_cards", true}}));
}

TEST_F(ToolDispatcherTest, TheCoordinatorCardOfAConversationIsWhatPublishUses) {
    server.route("POST", "/api/agent/server-tools/activity_run/execute")
        .json(200, QVariantMap{{"success", true},
                               {"result", QVariantMap{{"data", QVariantMap{{"ok", true}, {"activity_id", "lp_7"}}}}}})
        .json(200,
              QVariantMap{{"success", true},
                          {"result", QVariantMap{{"data", QVariantMap{{"ok", true}, {"activity_id", "lp_other"}}}}}});
    server.route("POST", "/api/agent/website-tools/publish/execute")
        .json(200, QVariantMap{{"success", false}, {"awaiting_approval", true}});
    const QVariantMap started = run("activity_run", {{"action", "start"}, {"title", "A video"}});
    EXPECT_EQ(started.value("success"), true);
    EXPECT_EQ(AgentToolDispatcher::coordinators().value("conv-1"), "lp_7");
    EXPECT_EQ(lastBody("/api/agent/server-tools/activity_run/execute").value("parent_activity_id").toString(),
              "turn_conv-1_" + device.runStamp());

    const QVariantMap published = run("publish", {{"action", "publish_video"}, {"project_id", "p1"}});
    EXPECT_EQ(published.value("success"), true);
    EXPECT_EQ(published.value("status"), "awaiting_approval");
    const QVariantMap body = lastBody("/api/agent/website-tools/publish/execute");
    EXPECT_EQ(body.value("activity_id"), "lp_7");
    EXPECT_EQ(body.value("arguments").toMap().value("action"), "publish_video");
    EXPECT_FALSE(body.value("arguments").toMap().contains("activity_id"));

    // Completing another card leaves this conversation's coordinator in place.
    run("activity_run", {{"action", "complete"}, {"activity_id", "lp_other"}});
    EXPECT_EQ(AgentToolDispatcher::coordinators().value("conv-1"), "lp_7");
}

TEST_F(ToolDispatcherTest, DraftPostsAreShapedForThePublishEndpoint) {
    server.route("POST", "/api/agent/website-tools/publish/execute").json(200, QVariantMap{{"success", true}});
    run("draft_post", {{"caption", "Hello"},
                       {"scheduled_time", "2026-01-02T10:00:00+01:00"},
                       {"platforms", QVariantList{}},
                       {"image_url", " https://x/y.png "},
                       {"via", "browser"}});
    const QVariantMap args = lastBody("/api/agent/website-tools/publish/execute").value("arguments").toMap();
    EXPECT_EQ(args, (QVariantMap{{"action", "schedule"},
                                 {"content_type", "image"},
                                 {"caption", "Hello"},
                                 {"image_url", "https://x/y.png"},
                                 {"scheduledTime", "2026-01-02T10:00:00+01:00"},
                                 {"via", "browser"}}));
    EXPECT_EQ(progress.last(), "Scheduling the post for review…");
}

TEST_F(ToolDispatcherTest, DeviceToolsAnswerWithSuccessAndKeepARefusalsReason) {
    QTemporaryDir dir(QDir::homePath() + "/qm-dispatch-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\ntwo\n");
    file.close();
    const QVariantMap read = run("read", {{"path", file.fileName()}});
    EXPECT_EQ(read.value("success"), true);
    EXPECT_TRUE(textForm(read.value("content")).contains("two")) << json::encode(read).toStdString();

    // The agent's scope is checked against the name the model called.
    AgentProfile limited;
    limited.id = "limited";
    limited.name = "Limited";
    limited.tools = QStringList{"list_dir"};
    AgentRegistry::instance().setProfiles(limited, limited);
    const QVariantMap refused = run("read", {{"path", file.fileName()}});
    AgentRegistry::instance().reset();
    EXPECT_EQ(refused.value("success"), false);
    EXPECT_EQ(refused.value("refused"), "out_of_scope");
    EXPECT_TRUE(refused.value("error").toString().contains("\"read\""));
}

TEST_F(ToolDispatcherTest, HandlersPlugInByToolNameAndAreMissedPolitely) {
    const QVariantMap missing = run("plugins", {});
    EXPECT_EQ(missing.value("success"), false);
    EXPECT_TRUE(missing.value("error").toString().startsWith("plugins is not available on this computer yet."));

    AgentToolDispatcher::HandlerCall seen;
    AgentToolDispatcher::installHandler("check_editor",
                                        [&seen](AgentToolDispatcher::HandlerCall c) -> QCoro::Task<QVariantMap> {
                                            seen = c;
                                            co_return QVariantMap{{"success", true}, {"jobs", QVariantList{}}};
                                        });
    const QVariantMap checked = run("check_editor", {{"job_id", "j1"}});
    EXPECT_EQ(checked.value("success"), true);
    EXPECT_EQ(seen.route.target, "__editor__");
    EXPECT_EQ(seen.route.arguments, (QVariantMap{{"job_id", "j1"}, {"op", "check"}}));
    EXPECT_EQ(seen.server.jobId(), "turn_conv-1_" + device.runStamp());
    EXPECT_EQ(seen.call.name, "check_editor");

    AgentToolDispatcher::installHandler("video_wait", [](AgentToolDispatcher::HandlerCall) -> QCoro::Task<QVariantMap> {
        throw std::runtime_error("the driver broke");
        co_return QVariantMap();
    });
    EXPECT_EQ(run("video_wait", {{"project_id", "p"}}),
              (QVariantMap{{"error", "the driver broke"}, {"success", false}}));
}

TEST_F(ToolDispatcherTest, TheCodeToolAsksTheCodingAgentsStateFirst) {
    bool ran = false;
    AgentToolDispatcher::installHandler("code", [&ran](AgentToolDispatcher::HandlerCall) -> QCoro::Task<QVariantMap> {
        ran = true;
        co_return QVariantMap{{"success", true}};
    });
    const QVariantMap r = run("code", {{"brief", "fix it"}});
    EXPECT_FALSE(ran);
    EXPECT_EQ(r.value("success"), false);
    EXPECT_TRUE(r.value("error").toString().startsWith("The coding agent is switched off.") ||
                r.value("error").toString().startsWith("The coding agent is still downloading."))
        << r.value("error").toString().toStdString();
}

TEST_F(ToolDispatcherTest, PicturesKeepWebReferencesAndKnownAspects) {
    AgentToolDispatcher::PictureRequest asked;
    AgentToolDispatcher::Hooks hooks;
    hooks.makePicture = [&asked](AgentToolDispatcher::PictureRequest r) -> QCoro::Task<AgentToolDispatcher::Picture> {
        asked = r;
        if (r.prompt == "fail")
            throw PictureError("No credits left.");
        co_return AgentToolDispatcher::Picture{"https://img/1.png", ""};
    };
    AgentToolDispatcher::installHooks(hooks);
    const QVariantMap made = run("image_generation", {{"prompt", " a cat "},
                                                      {"is_edit", true},
                                                      {"image_urls", "cat.png, https://a/b.png"},
                                                      {"aspect_ratio", "2:1"}});
    EXPECT_EQ(made, (QVariantMap{{"success", true},
                                 {"url", "https://img/1.png"},
                                 {"prompt", "a cat"},
                                 {"references", QStringList{"https://a/b.png"}},
                                 {"aspect_ratio", "1:1"},
                                 {"is_edit", true}}));
    run("image_generation", {{"prompt", "new"}, {"is_edit", true}, {"aspect_ratio", "9:16"}});
    EXPECT_FALSE(asked.edit);
    EXPECT_EQ(asked.aspect, "9:16");
    EXPECT_EQ(run("image_generation", {{"prompt", "fail"}}),
              (QVariantMap{{"success", false}, {"error", "No credits left."}}));
}

TEST_F(ToolDispatcherTest, InspectingMediaInlinesOnlyRealPictureFilesAndNeverFetchesLoopback) {
    QTemporaryDir dir(QDir::homePath() + "/qm-inline-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(3 * 1024 * 1024, 'p');
    const QString small = write("small.png", png);
    const QString big = write("big.png", QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(5 * 1024 * 1024, 'p'));
    const QString jpegNamedPng = write("photo.png", QByteArray::fromHex("ffd8ffe0") + "jfif");
    const QString textNamedPng = write("secret.png", "not a picture at all");
    server.route("GET", "/picture.png").json(200, QVariantMap{});

    struct Case {
        QString given;
        QString expected;
    };
    const QList<Case> cases = {
        {small, "data:image/png;base64," + QString::fromLatin1(png.toBase64())},
        {"file://" + small, "data:image/png;base64," + QString::fromLatin1(png.toBase64())},
        {big, big},
        {jpegNamedPng,
         "data:image/jpeg;base64," + QString::fromLatin1((QByteArray::fromHex("ffd8ffe0") + "jfif").toBase64())},
        {textNamedPng, textNamedPng},
        {" " + server.baseUrl() + "/picture.png ", server.baseUrl() + "/picture.png"},
        {"https://example.com/a.png", "https://example.com/a.png"},
        {dir.filePath("missing.png"), dir.filePath("missing.png")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(test::await(inlineLocalImage(c.given)).left(200), c.expected.left(200)) << c.given.toStdString();
    EXPECT_TRUE(server.requestsTo("/picture.png").isEmpty());

    server.route("POST", "/api/agent/server-tools/inspect_media/execute")
        .json(200, QVariantMap{{"success", true},
                               {"result", QVariantMap{{"data", QVariantMap{{"ok", true}, {"text", "a cat"}}}}}});
    const QVariantMap r = run("inspect_media", {{"urls", QVariantList{textNamedPng, "https://x/y.jpg"}}});
    EXPECT_EQ(r.value("text"), "a cat");
    EXPECT_EQ(lastBody("/api/agent/server-tools/inspect_media/execute").value("arguments").toMap().value("urls"),
              (QVariantList{textNamedPng, "https://x/y.jpg"}));
    EXPECT_EQ(progress.first(), "Looking at it…");
}

TEST_F(ToolDispatcherTest, OutsideWordsTaintTheApprovalsAndServerCallsOfTheRestOfTheTurn) {
    for (const char *name : {"fetch_page", "browse", "whatsapp", "inspect_media", "install_from_url", "mcp_call"})
        EXPECT_TRUE(bringsOutsideWords(name, {{"success", true}})) << name;
    EXPECT_TRUE(bringsOutsideWords("read_inbox_now", {}));
    EXPECT_TRUE(bringsOutsideWords("read", {{"result", QVariantMap{{"untrusted", true}}}}));
    EXPECT_FALSE(bringsOutsideWords("read", {{"result", QVariantMap{{"other", true}}}, {"untrusted", false}}));

    const QVariantMap args{{"path", "/tmp/x"}};
    EXPECT_FALSE(device_run::approvalRunFor(device, args, std::nullopt, false, RunContext()).tainted);
    EXPECT_FALSE(serverCallContextFor(device, RunContext(), "conv").untrusted);
    device.outsideWordsSeen = true; // what the loop sets when bringsOutsideWords holds
    EXPECT_TRUE(device_run::approvalRunFor(device, args, std::nullopt, false, RunContext()).tainted);
    EXPECT_TRUE(serverCallContextFor(device, RunContext(), "conv").fields("turn_run").value("untrusted").toBool());
}

TEST(ToolResultEncoding, CutsAtTwentyFourThousandCharacters) {
    const QString prefix = "{\"t\":\"";
    const QString fits(24'000 - prefix.size() - 2, 'a');
    EXPECT_EQ(encodeToolResult({{"t", fits}}).size(), 24'000);
    const QString over = encodeToolResult({{"t", fits + "b"}});
    EXPECT_EQ(over, (prefix + fits + "b\"}").left(24'000) +
                        "\n…[truncated 1 characters. Narrow the request — a smaller range, a tighter pattern.]");
}

TEST(ServerCallContextFacts, FieldsFollowTheTurnAndTheCardRun) {
    DeviceTools device;
    device.beginRun({}, QString(2500, 'w'), {});
    for (int i = 0; i < 13; ++i)
        device.personsMessages << QString::number(i);
    RunContext ctx;
    ServerCallContext c = serverCallContextFor(device, ctx, "conv 1/2");
    EXPECT_EQ(c.jobId(), "turn_conv12_" + device.runStamp());
    QVariantMap f = c.fields("turn_run");
    EXPECT_EQ(f.value("person_message").toString().size(), 2000);
    EXPECT_EQ(f.value("intent_messages").toStringList().size(), 12);
    EXPECT_EQ(f.value("intent_messages").toStringList().first(), "1");
    EXPECT_EQ(ServerCallContext::turnJobId(QString(80, 'c'), "1").size(), QString("turn_").size() + 64 + 2);
    EXPECT_TRUE(serverCallContextFor(device, ctx, "").jobId().isEmpty());

    EXPECT_EQ(serverCallContextFor(device, ctx, "chat_run_lp_abc_20250101T0930").activityId, "lp_abc");
    EXPECT_EQ(serverCallContextFor(device, ctx, "chat_run_lp_abc").activityId, "lp_abc");
    EXPECT_EQ(serverCallContextFor(device, ctx, "run_lp_abc").activityId, "");

    RunContext card;
    card.activityId = "";
    EXPECT_EQ(serverCallContextFor(device, card, "chat_run_lp_abc").activityId, "");
    card.activityId = "lp_card";
    card.claimId = "claim-1";
    card.personAnswer = "yes, go";
    card.notifyOnly = true;
    f = serverCallContextFor(device, card, "c").fields("turn_run");
    EXPECT_EQ(f.value("turn_run"), "lp_card");
    EXPECT_EQ(f.value("notify_only"), true);
    EXPECT_FALSE(f.contains("person_answer"));
    EXPECT_FALSE(f.contains("person_message"));
    card.notifyOnly = false;
    f = serverCallContextFor(device, card, "c").fields("turn_run");
    EXPECT_EQ(f.value("person_answer"), "yes, go");
    EXPECT_FALSE(f.contains("person_message"));
}
