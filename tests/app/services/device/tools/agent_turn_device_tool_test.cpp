// A person's turn with the agent of this computer: the model (a fake backend's event
// stream) calls a tool whose route is a device tool, the local tool router hands it to
// the device tool dispatcher, and the answer goes back to the model.

#include "services/agent/loop/local_agent_loop.h"

#include "app/services/device/tools/device_tools_test_support.h"
#include "foundation/values.h"
#include "services/agent/model/inference_client.h"
#include "services/agent/tools/local_tools.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The router of a small catalogue whose tools all route to device tools: "ping_phone"
// to notify_user, "file_op" to local_files.
class DeviceRouteDispatcher : public LocalToolDispatcher {
public:
    QList<LocalTool> catalogue() const override {
        return {{"ping_phone", "Send a push to the person's phone", {}, false, false},
                {"file_op", "Work with files", {}, false, false}};
    }
    QCoro::Task<QVariantMap> runLocalTool(DeviceTools &deviceTools, RunContext ctx, LocalToolCall call) override {
        const QString target =
            call.name == QLatin1String("ping_phone") ? QStringLiteral("notify_user") : QStringLiteral("local_files");
        auto routing = runDeviceRoute(&deviceTools, target, call, ctx);
        const QVariantMap result = co_await std::move(routing);
        co_return result;
    }
};

class AgentTurnDeviceToolTest : public test::DeviceToolsTest {
protected:
    static QByteArray sse(const QVariantMap &event) { return "data: " + json::encode(event) + "\n\n"; }
    void modelCalls(const QString &tool, const QVariantMap &arguments, const QString &closing) {
        backend.route("POST", "/api/agent/inference")
            .sse(test::ScriptedStream().raw(sse({{"type", "tool_call"},
                                                 {"id", "t1"},
                                                 {"name", tool},
                                                 {"arguments", QString::fromUtf8(json::encode(arguments))}}) +
                                            sse({{"type", "done"}})))
            .sse(test::ScriptedStream().raw(sse({{"type", "text"}, {"content", closing}}) + sse({{"type", "done"}})));
    }
    QVariantMap toolAnswerSentBack() const {
        const auto requests = backend.requestsTo("/api/agent/inference");
        if (requests.size() < 2)
            return {};
        for (const QVariant &m : requests[1].jsonMap().value("messages").toList()) {
            if (m.toMap().value("role") == "tool")
                return json::decodeMap(m.toMap().value("content").toString().toUtf8()).value_or(QVariantMap());
        }
        return {};
    }
    void runTurn(const QString &personSays) {
        auto device = std::make_shared<DeviceTools>();
        LocalAgentLoop loop(device, std::make_shared<DeviceRouteDispatcher>(), {}, 20, QString("m1"),
                            std::make_shared<InferenceClient>(backend.baseUrl()));
        loop.conversationId = "conv-7";
        auto transcript = std::make_shared<QVariantList>();
        transcript->append(QVariantMap{{"role", "user"}, {"content", personSays}});
        LoopRunOptions options;
        options.personMessage = personSays;
        options.sinks.progress = std::make_shared<LoopSink<QString>>([this](const QString &line) { progress << line; });
        run(loop.run(transcript, RunContext(), options, [this](const AgentEvent &e) { events << e.toString(); }), 300);
    }

    QStringList events;
    QStringList progress;
};

TEST_F(AgentTurnDeviceToolTest, TheAgentPingsThePersonsPhoneThroughTheDeviceTools) {
    pushesReach(true);
    modelCalls("ping_phone", {{"title", "Tidy-up done"}, {"body", "Your notes folder is tidy."}},
               "I sent it to your phone.");
    runTurn("Tell my phone when you're done");

    const auto pings = backend.requestsTo("/api/v1/notifications/agent-ping");
    ASSERT_EQ(pings.size(), 1);
    EXPECT_EQ(pings.first().jsonMap().value("title"), "Tidy-up done");
    const QVariantMap answer = toolAnswerSentBack();
    EXPECT_EQ(answer.value("success"), true);
    EXPECT_EQ(answer.value("delivered"), true);
    EXPECT_EQ(events.last(), "AgentEvent(done)");
}

TEST_F(AgentTurnDeviceToolTest, AToolOutsideTheAgentsScopeReachesTheModelAsARefusal) {
    AgentProfile scoped{"primary", "Companion", {}};
    scoped.tools = QStringList{"ping_phone"};
    AgentRegistry::instance().setProfiles(scoped, std::nullopt);
    modelCalls("file_op", {{"action", "read"}, {"path", "/etc/hosts"}}, "I can't read files here.");
    runTurn("Read my hosts file");

    const QVariantMap answer = toolAnswerSentBack();
    EXPECT_EQ(answer.value("success"), false);
    EXPECT_EQ(answer.value("refused"), "out_of_scope");
    EXPECT_TRUE(answer.value("error").toString().startsWith("Companion is not set up to use \"file_op\""));
}

} // namespace
