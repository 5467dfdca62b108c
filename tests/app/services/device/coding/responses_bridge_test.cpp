#include "services/device/coding/responses_bridge.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap msg(const QString &role, const QVariant &content) { return {{"role", role}, {"content", content}}; }

TEST(ResponsesToChat, TurnsTheAgentsInputIntoChatMessages) {
    const QVariantMap body{
        {"instructions", "  Be brief.  "},
        {"input",
         QVariantList{
             "hello",
             "",
             42,
             QVariantMap{{"type", "message"}, {"role", "developer"}, {"content", "rules"}},
             QVariantMap{{"role", "assistant"},
                         {"content", QVariantList{QVariantMap{{"type", "output_text"}, {"text", "a"}},
                                                  QVariantMap{{"type", "input_image"}, {"text", "img"}}, "b"}}},
             QVariantMap{{"type", "message"}, {"content", QVariantList{QVariantMap{{"type", "input_image"}}}}},
             QVariantMap{{"type", "reasoning"}, {"summary", QVariantList()}},
             QVariantMap{{"type", "function_call"}, {"call_id", " c1 "}, {"name", "shell"}, {"arguments", "{}"}},
             QVariantMap{
                 {"type", "function_call"}, {"id", "c2"}, {"name", "read"}, {"arguments", QVariantMap{{"path", "a"}}}},
             QVariantMap{{"type", "function_call_output"}, {"call_id", "c1"}, {"output", "out1"}},
             QVariantMap{{"type", "function_call_output"},
                         {"call_id", "c2"},
                         {"output", QVariantMap{{"content", QVariantList{"x", QVariantMap{{"text", "y"}}}}}}},
             QVariantMap{{"type", "function_call_output"}, {"call_id", "c3"}, {"output", QVariantMap{{"k", 1}}}},
             QVariantMap{{"type", "function_call_output"}, {"call_id", "c4"}},
             QVariantMap{{"type", "function_call"}, {"call_id", "c5"}, {"name", "x"}},
             QVariantMap{{"type", "something_else"}},
         }},
        {"tools", QVariantList{QVariantMap{{"type", "function"},
                                           {"name", "shell"},
                                           {"description", "Run"},
                                           {"parameters", QVariantMap{{"type", "object"}}},
                                           {"strict", true}},
                               QVariantMap{{"name", "bare"}}, QVariantMap{{"type", "local_shell"}, {"name", "ls"}},
                               QVariantMap{{"type", "function"}, {"name", "  "}}}},
        {"max_output_tokens", 1000.7},
        {"model", " m1 "}};
    const ShimChatRequest chat = responsesToChat(body);
    const QVariantMap call1{
        {"id", "c1"}, {"type", "function"}, {"function", QVariantMap{{"name", "shell"}, {"arguments", "{}"}}}};
    const QVariantMap call2{{"id", "c2"},
                            {"type", "function"},
                            {"function", QVariantMap{{"name", "read"}, {"arguments", R"({"path":"a"})"}}}};
    const QVariantMap call5{
        {"id", "c5"}, {"type", "function"}, {"function", QVariantMap{{"name", "x"}, {"arguments", "{}"}}}};
    const QVariantList expected{
        msg("system", "Be brief."),
        msg("user", "hello"),
        msg("system", "rules"),
        msg("assistant", "ab"),
        QVariantMap{{"role", "assistant"}, {"content", ""}, {"tool_calls", QVariantList{call1, call2}}},
        QVariantMap{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "out1"}},
        QVariantMap{{"role", "tool"}, {"tool_call_id", "c2"}, {"content", "xy"}},
        QVariantMap{{"role", "tool"}, {"tool_call_id", "c3"}, {"content", R"({"k":1})"}},
        QVariantMap{{"role", "tool"}, {"tool_call_id", "c4"}, {"content", ""}},
        QVariantMap{{"role", "assistant"}, {"content", ""}, {"tool_calls", QVariantList{call5}}},
    };
    ASSERT_EQ(chat.messages.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(chat.messages[i], expected[i]) << i;
    EXPECT_EQ(chat.tools,
              (QVariantList{QVariantMap{{"type", "function"},
                                        {"function", QVariantMap{{"name", "shell"},
                                                                 {"description", "Run"},
                                                                 {"parameters", QVariantMap{{"type", "object"}}}}}},
                            QVariantMap{{"type", "function"},
                                        {"function", QVariantMap{{"name", "bare"},
                                                                 {"description", ""},
                                                                 {"parameters", QVariantMap{{"type", "object"}}}}}}}));
    EXPECT_EQ(chat.maxTokens, 1000);
    EXPECT_EQ(chat.model, "m1");
    EXPECT_TRUE(chat.stream);
}

TEST(ResponsesToChat, ReadsItsSettings) {
    struct Case {
        QVariantMap body;
        std::optional<qint64> maxTokens;
        bool stream;
        int messages;
    };
    const Case cases[] = {
        {{}, std::nullopt, true, 0},
        {{{"stream", QVariant()}, {"max_tokens", 50}}, 50, true, 0},
        {{{"stream", false}, {"max_output_tokens", "many"}}, std::nullopt, false, 0},
        {{{"stream", 0}, {"max_output_tokens", QVariant()}, {"max_tokens", 9.9}}, 9, true, 0},
        {{{"input", "just text"}, {"instructions", "sys"}}, std::nullopt, true, 1},
    };
    for (const Case &c : cases) {
        const ShimChatRequest chat = responsesToChat(c.body);
        EXPECT_EQ(chat.maxTokens, c.maxTokens) << json::encode(c.body).toStdString();
        EXPECT_EQ(chat.stream, c.stream) << json::encode(c.body).toStdString();
        EXPECT_EQ(chat.messages.size(), c.messages) << json::encode(c.body).toStdString();
    }
    EXPECT_THROW(responsesToChat({{"model", 3}}), std::invalid_argument);
    EXPECT_THROW(responsesToChat({{"input", QVariantList{QVariantMap{{"type", 1}}}}}), std::invalid_argument);
}

TEST(ResponsesJson, HoldsTheMessageAndCallsWithoutReasoning) {
    ShimTurn turn;
    turn.text = "hi";
    turn.reasoning = "secret plan";
    turn.toolCalls = {{"c1", "shell", "{}"}};
    turn.inputTokens = 2;
    turn.outputTokens = 1;
    const QByteArray text = responsesJson(turn, "quillmere", "resp_1");
    EXPECT_TRUE(
        text.startsWith(R"({"id":"resp_1","object":"response","model":"quillmere","status":"completed","output":)"));
    const QVariantMap answer = json::decodeMap(text).value();
    EXPECT_EQ(answer.value("output").toList().size(), 2);
    EXPECT_FALSE(text.contains("secret plan"));
    EXPECT_EQ(answer.value("usage").toMap().value("total_tokens"), 3);

    // An empty answer is no failure in the JSON form.
    EXPECT_EQ(json::decodeMap(responsesJson(ShimTurn(), "m", "r")).value().value("status"), "completed");
}

} // namespace
