// The device channel's frames: what is read from the backend and how it is read, and
// the text of what this computer sends.
#include "services/device/channel/device_channel_frames.h"

#include "services/device/device_tools.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(DeviceChannelFrames, OnlyAJsonObjectIsAFrame) {
    EXPECT_TRUE(DeviceChannelFrames::decode(R"({"type":"devices"})").has_value());
    for (const char *text : {"", "not json", "[1,2]", "\"text\"", "12", "{", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DeviceChannelFrames::decode(QString::fromUtf8(text)).has_value());
    }
    EXPECT_EQ(DeviceChannelFrames::typeOf({{"type", "devices"}}), "devices");
    EXPECT_EQ(DeviceChannelFrames::typeOf({{"type", 3}}), "");
    EXPECT_EQ(DeviceChannelFrames::typeOf({}), "");
}

TEST(DeviceChannelFrames, WritesTheTypeFirstAndEachFramesKeysInTheirOrder) {
    const QVariantMap reg{{"type", "register"},
                          {"uid", "u1"},
                          {"skills", QVariantList{}},
                          {"apps", QVariantList{}},
                          {"services", QVariantList{"a"}},
                          {"capabilities", QVariantList{"x"}},
                          {"device", QVariantMap{{"machineId", "m"},
                                                 {"facts", QVariantMap{{"cores", 4}}},
                                                 {"id", "d"},
                                                 {"name", "N"},
                                                 {"form", "desktop"},
                                                 {"platform", "linux"},
                                                 {"version", "6.4.141"}}}};
    EXPECT_EQ(DeviceChannelFrames::encode(reg),
              R"({"type":"register","uid":"u1","capabilities":["x"],"services":["a"],"apps":[],"skills":[],)"
              R"("device":{"id":"d","name":"N","platform":"linux","form":"desktop","version":"6.4.141",)"
              R"("machineId":"m","facts":{"cores":4}}})");
    EXPECT_EQ(
        DeviceChannelFrames::encode(DeviceChannelFrames::toolResponse("r1", DeviceToolResult::answer({{"n", 1}}))),
        R"({"type":"tool_response","request_id":"r1","ok":true,"result":{"n":1}})");
    EXPECT_EQ(DeviceChannelFrames::encode(DeviceChannelFrames::toolResponse("r2", DeviceToolResult::failed(""))),
              R"({"type":"tool_response","request_id":"r2","ok":false,"error":"the device tool failed"})");
    EXPECT_EQ(DeviceChannelFrames::encode(DeviceChannelFrames::activity({}, std::nullopt)),
              R"({"type":"user_activity"})");
    EXPECT_EQ(DeviceChannelFrames::encode(DeviceChannelFrames::activity({{"cores", 2}}, 5)),
              R"({"type":"user_activity","idle_s":5,"facts":{"cores":2}})");
    EXPECT_EQ(DeviceChannelFrames::encode(DeviceChannelFrames::toolProgress(
                  "r3", {{"status", "running"}, {"request_id", "other"}, {"type", "tool_response"}})),
              R"({"type":"tool_progress","request_id":"r3","status":"running"})");
}

TEST(DeviceChannelFrames, ReadsToolRequestsStrictly) {
    struct Case {
        const char *name;
        QVariantMap frame;
        bool addressable;
        QString problem;
        QString tool;
        std::optional<QString> agent;
    };
    const Case cases[] = {
        {"well formed",
         {{"request_id", "r"}, {"tool", "t"}, {"args", QVariantMap{}}, {"agent_id", " a "}},
         true,
         "",
         "t",
         QString("a")},
        {"no args and a null agent",
         {{"request_id", "r"}, {"tool", "t"}, {"agent_id", QVariant()}},
         true,
         "",
         "t",
         std::nullopt},
        {"a blank request id", {{"request_id", "  "}, {"tool", "t"}}, false, "", "", std::nullopt},
        {"a numeric request id", {{"request_id", 5}, {"tool", "t"}}, false, "", "", std::nullopt},
        {"args as a list",
         {{"request_id", "r"}, {"tool", "t"}, {"args", QVariantList{}}},
         true,
         "\"args\" must be an object",
         "t",
         std::nullopt},
        {"args as text",
         {{"request_id", "r"}, {"tool", "t"}, {"args", "{}"}},
         true,
         "\"args\" must be an object",
         "t",
         std::nullopt},
        {"a blank tool", {{"request_id", "r"}, {"tool", " "}}, true, "it names no tool", "", std::nullopt},
        {"a boolean tool", {{"request_id", "r"}, {"tool", true}}, true, "\"tool\" must be text", "", std::nullopt},
        {"a numeric agent",
         {{"request_id", "r"}, {"tool", "t"}, {"agent_id", 4}},
         true,
         "\"agent_id\" must be text",
         "t",
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = DeviceChannelFrames::toolRequest(c.frame);
        ASSERT_EQ(request.has_value(), c.addressable);
        if (!request)
            continue;
        EXPECT_EQ(request->problem, c.problem);
        EXPECT_EQ(request->tool, c.tool);
        EXPECT_EQ(request->agentId, c.agent);
    }
}

TEST(DeviceChannelFrames, ReadsAgentControlWithItsDefaults) {
    const auto plain = DeviceChannelFrames::agentControl({{"request_id", "c"}, {"action", " stop "}});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->action, "stop");
    EXPECT_EQ(plain->scope, "turn");
    EXPECT_EQ(plain->message, "");
    EXPECT_TRUE(plain->problem.isEmpty());
    const auto tool = DeviceChannelFrames::agentControl({{"request_id", "c"}, {"scope", "tool"}, {"run_id", " r1 "}});
    EXPECT_EQ(tool->scope, "tool");
    EXPECT_EQ(tool->runId, "r1");
    EXPECT_EQ(DeviceChannelFrames::agentControl({{"request_id", "c"}, {"message", QVariantList{}}})->problem,
              "\"message\" must be text");
    EXPECT_FALSE(DeviceChannelFrames::agentControl({{"action", "stop"}}).has_value());
}

} // namespace
