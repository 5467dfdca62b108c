#include "platform/backend/relay/chat_completions.h"

#include "foundation/values.h"
#include "support/fake_model_provider.h"

#include <gtest/gtest.h>

using namespace qm::platform;
namespace provider = qm::test::provider;
using qm::test::provider::said;

namespace {

// The JSON of a "data: " line of the fake provider.
QByteArray payload(const QByteArray &line) { return line.mid(6).trimmed(); }

QList<QVariantMap> decoded(const QList<QByteArray> &events) {
    QList<QVariantMap> out;
    for (const QByteArray &e : events)
        out << qm::json::decodeMap(e).value();
    return out;
}

QVariantMap event(const QString &type, QVariantMap fields = {}) {
    fields.insert("type", type);
    return fields;
}

QList<QVariantMap> translate(const QList<QByteArray> &lines) {
    ChatStreamTranslator translator;
    QList<QByteArray> events;
    for (const QByteArray &line : lines)
        events += translator.feed(payload(line));
    events += translator.finish();
    return decoded(events);
}

TEST(ChatCompletionsRequestTest, TranslatesTheInferenceBody) {
    const QVariantMap inference{
        {"turn_run", "turn_1"},
        {"activity_id", "lp_1"},
        {"messages",
         QVariantList{
             QVariantMap{{"role", "system"}, {"content", "Be brief."}},
             QVariantMap{{"role", "user"}, {"content", "Tidy"}, {"_qmRequest", true}},
             QVariantMap{{"role", "assistant"},
                         {"content", ""},
                         {"tool_calls", QVariantList{QVariantMap{
                                            {"id", "c1"},
                                            {"function", QVariantMap{{"name", "read"},
                                                                     {"arguments", QVariantMap{{"path", "a"}}}}}}}}},
             QVariantMap{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", "{\"ok\":true}"}},
             QVariantMap{{"role", "assistant"}, {"content", "x"}, {"tool_calls", QVariantList()}}}},
        {"tools", QVariantList{QVariantMap{{"type", "function"}, {"function", QVariantMap{{"name", "read"}}}}}},
        {"temperature", 0.2},
        {"max_tokens", 512},
        {"reasoning", true},
        {"reasoning_effort", "high"},
        {"tool_choice", "required"},
    };
    const QVariantMap out = chatCompletionsRequest(inference, "provider-model");
    const QVariantList messages = out.value("messages").toList();
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[1].toMap(), QVariantMap({{"role", "user"}, {"content", "Tidy"}}));
    const QVariantMap call = messages[2].toMap().value("tool_calls").toList().first().toMap();
    EXPECT_EQ(call.value("type"), "function");
    EXPECT_EQ(call.value("function").toMap().value("arguments"), R"({"path":"a"})");
    EXPECT_EQ(messages[3].toMap().value("tool_call_id"), "c1");
    EXPECT_FALSE(messages[4].toMap().contains("tool_calls"));
    EXPECT_EQ(out.value("tools"), inference.value("tools"));
    EXPECT_EQ(out.value("model"), "provider-model");
    EXPECT_EQ(out.value("temperature"), 0.2);
    EXPECT_EQ(out.value("max_tokens"), 512);
    EXPECT_EQ(out.value("reasoning_effort"), "high");
    EXPECT_EQ(out.value("tool_choice"), "required");
    EXPECT_EQ(out.value("stream"), true);
    EXPECT_EQ(out.value("stream_options"), QVariantMap({{"include_usage", true}}));
    for (const char *ours : {"turn_run", "activity_id", "reasoning"})
        EXPECT_FALSE(out.contains(ours)) << ours;
}

TEST(ChatCompletionsRequestTest, TheModelIsTheSettingsElseTheCallsElseNone) {
    struct Row {
        QVariant callModel;
        QString settingModel;
        QVariant sent;
    };
    const QList<Row> rows = {
        {"gpt-x", "local", "local"},        {QVariant(), "local", "local"},
        {"auto", "local", "local"},         {"gpt-x", "", "gpt-x"},
        {" gpt-x ", "  ", "gpt-x"},         {"auto", "", QVariant()},
        {"quillmere/auto", "", QVariant()}, {QVariant(), "", QVariant()},
    };
    for (const Row &row : rows) {
        QVariantMap inference{{"messages", QVariantList()}};
        if (row.callModel.isValid())
            inference.insert("model", row.callModel);
        const QVariantMap out = chatCompletionsRequest(inference, row.settingModel);
        EXPECT_EQ(out.value("model"), row.sent)
            << row.callModel.toString().toStdString() << " / " << row.settingModel.toStdString();
        EXPECT_EQ(out.contains("model"), row.sent.isValid());
    }
}

// A model the person picked from the server's own list wins over the one set here;
// anything else the call names does not.
TEST(ChatCompletionsRequestTest, AModelTheServerListedWinsOverTheSetting) {
    const QSet<QString> offered{"llama-3.1-8b", "qwen2.5-7b"};
    const QList<QPair<QVariant, QVariant>> rows = {
        {"llama-3.1-8b", "llama-3.1-8b"}, {" llama-3.1-8b ", "llama-3.1-8b"}, {"openai/gpt-5.1", "qwen2.5-7b"},
        {"auto", "qwen2.5-7b"},           {QVariant(), "qwen2.5-7b"},
    };
    for (const auto &[called, sent] : rows) {
        QVariantMap inference{{"messages", QVariantList()}};
        if (called.isValid())
            inference.insert("model", called);
        EXPECT_EQ(chatCompletionsRequest(inference, "qwen2.5-7b", offered).value("model"), sent)
            << called.toString().toStdString();
    }
}

TEST(ChatCompletionsRequestTest, ReasoningEffortAsTheProtocolTakesIt) {
    const QList<QPair<QVariant, QVariant>> rows = {
        {"low", "low"},  {"Medium", "medium"}, {" high ", "high"}, {"xhigh", "high"},
        {"max", "high"}, {"none", QVariant()}, {"", QVariant()},   {QVariant(), QVariant()},
    };
    for (const auto &[level, sent] : rows) {
        QVariantMap inference{{"messages", QVariantList()}};
        if (level.isValid())
            inference.insert("reasoning_effort", level);
        const QVariantMap out = chatCompletionsRequest(inference, "m");
        EXPECT_EQ(out.value("reasoning_effort"), sent) << level.toString().toStdString();
    }
}

QVariantMap calling(const QString &id) {
    return {{"role", "assistant"},
            {"content", QVariant()},
            {"tool_calls",
             QVariantList{QVariantMap{
                 {"id", id}, {"type", "function"}, {"function", QVariantMap{{"name", "read"}, {"arguments", "{}"}}}}}}};
}
QVariantMap result(const QString &id) { return {{"role", "tool"}, {"tool_call_id", id}, {"content", "done"}}; }
QString note(const QString &text) { return "<system-note>\n" + text + "\n</system-note>"; }

TEST(StrictConversationTest, WhatStrictTemplatesTakeWithTheMeaningKept) {
    struct Row {
        const char *what;
        QVariantList in;
        QVariantList out;
    };
    const QVariantMap image{{"type", "image_url"}, {"image_url", QVariantMap{{"url", "data:image/png;base64,AA"}}}};
    const QList<Row> rows = {
        {"already strict",
         {said("system", "S"), said("user", "hi"), said("assistant", "hello"), said("user", "q")},
         {said("system", "S"), said("user", "hi"), said("assistant", "hello"), said("user", "q")}},
        {"leading system texts joined",
         {said("system", "S1"), said("system", "S2"), said("system", ""), said("user", "q")},
         {said("system", "S1\n\nS2"), said("user", "q")}},
        {"notes before the person's message go before their words",
         {said("system", "S"), said("user", "hi"), said("assistant", "hello"), said("system", "devices: laptop"),
          said("system", "time: noon"), said("user", "q")},
         {said("system", "S"), said("user", "hi"), said("assistant", "hello"),
          said("user", note("devices: laptop") + "\n\n" + note("time: noon") + "\n\nq")}},
        {"a note after the person's message goes after their words",
         {said("system", "S"), said("user", "q"), said("system", "CURRENT REQUEST: q")},
         {said("system", "S"), said("user", "q\n\n" + note("CURRENT REQUEST: q"))}},
        {"a note after the assistant's turn opens a user turn",
         {said("system", "S"), said("user", "q"), calling("c1"), result("c1"), said("system", "plan: step 2")},
         {said("system", "S"), said("user", "q"), calling("c1"), result("c1"), said("user", note("plan: step 2"))}},
        {"a note between a call and its results follows the results",
         {said("user", "q"), calling("c1"), said("system", "careful"), result("c1"), said("assistant", "ok")},
         {said("user", "q"), calling("c1"), result("c1"), said("user", note("careful")), said("assistant", "ok")}},
        {"several results stay apart",
         {said("user", "q"), calling("c1"), result("c1"), result("c2"), said("assistant", "ok")},
         {said("user", "q"), calling("c1"), result("c1"), result("c2"), said("assistant", "ok")}},
        {"two user messages in a row joined",
         {said("user", "one"), said("user", "two"), said("assistant", "a"), said("assistant", "b")},
         {said("user", "one\n\ntwo"), said("assistant", "a\n\nb")}},
        {"a picture's parts kept, text joined as a part",
         {said("system", "S"), said("system", "n"), said("user", QVariantList{image})},
         {said("system", "S\n\nn"), said("user", QVariantList{image})}},
        {"a note before a picture becomes a text part",
         {said("user", "hi"), said("assistant", "hello"), said("system", "n"), said("user", QVariantList{image})},
         {said("user", "hi"), said("assistant", "hello"),
          said("user", QVariantList{QVariantMap{{"type", "text"}, {"text", note("n")}}, image})}},
    };
    for (const Row &row : rows) {
        const QVariantList out = strictConversation(row.in);
        EXPECT_EQ(out, row.out) << row.what << "\n" << qm::json::encode(out).toStdString();
        EXPECT_EQ(provider::strictTemplateRefusal(out), "") << row.what;
    }
}

TEST(StrictConversationTest, TheFakeStrictServerRefusesWhatStrictTemplatesRefuse) {
    struct Row {
        QVariantList messages;
        bool mended; // strictConversation makes it acceptable
    };
    const QList<Row> rows = {
        {{said("system", "S"), said("user", "q"), said("system", "late")}, true},
        {{said("user", "q"), said("user", "again")}, true},
        {{said("user", "q"), said("assistant", "a"), said("assistant", "b")}, true},
        // Nothing to join or move: a conversation that starts wrong stays as it is.
        {{said("system", "S"), said("assistant", "first")}, false},
        {{said("user", "q"), result("c1")}, false},
        {{said("system", "S")}, false},
    };
    for (const Row &row : rows) {
        const std::string what = qm::json::encode(row.messages).toStdString();
        EXPECT_NE(provider::strictTemplateRefusal(row.messages), "") << what;
        EXPECT_EQ(provider::strictTemplateRefusal(strictConversation(row.messages)).isEmpty(), row.mended) << what;
    }
}

TEST(ChatStreamTranslatorTest, TextReasoningAndUsage) {
    const auto events =
        translate({provider::reasoning("Thinking", "reasoning_content"), provider::reasoning(" more", "reasoning"),
                   provider::text("Hel"), provider::text("lo \"there\"\n"), provider::finish("stop"),
                   provider::usage(12, 3), provider::done()});
    EXPECT_EQ(events,
              QList<QVariantMap>({
                  event("reasoning", {{"content", "Thinking"}}),
                  event("reasoning", {{"content", " more"}}),
                  event("text", {{"content", "Hel"}}),
                  event("text", {{"content", "lo \"there\"\n"}}),
                  event("done", {{"usage",
                                  QVariantMap{{"prompt_tokens", 12}, {"completion_tokens", 3}, {"total_tokens", 15}}}}),
              }));
}

TEST(ChatStreamTranslatorTest, ContentChunksOfEveryUsualShapeGiveTheirText) {
    // The shapes servers write (key orders, spaces, the role beside the content,
    // escapes) and the near misses that must not be taken for plain content.
    const QList<QPair<QByteArray, QVariantList>> rows = {
        {R"({"choices":[{"delta":{"content":"Hi"},"finish_reason":null,"index":0}],"id":"c"})", {"Hi"}},
        {R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"Hi"},"logprobs":null,"finish_reason":null}]})",
         {"Hi"}},
        {R"({"choices":[{"finish_reason":null,"index":0,"delta":{"role":"assistant","content":"Hi"}}],"object":"x"})",
         {"Hi"}},
        {R"({ "choices": [ { "index": 0, "delta": { "content": "Hi" } } ] })", {"Hi"}},
        {R"({"choices":[{"index":0,"delta":{"content":"q\" b\\ n\n t\t u\u00e9 s\ud83d\ude00 /\/"}}]})",
         {QString::fromUtf8("q\" b\\ n\n t\t u\u00e9 s\U0001F600 //")}},
        {R"({"choices":[{"index":0,"delta":{"content":"say \"content\": no"}}]})", {"say \"content\": no"}},
        {R"({"choices":[{"index":0,"delta":{"content":"ünï ✓"}}]})", {QString::fromUtf8("ünï ✓")}},
        {R"({"choices":[{"index":0,"delta":{"content":""}}]})", {}},
        {R"({"choices":[{"index":0,"delta":{"role":"assistant","content":"","refusal":null}}]})", {}},
        {R"({"choices":[{"index":0,"delta":{"content":null}}]})", {}},
        {R"({"choices":[{"index":0,"delta":{"content":"Hi"},"finish_reason":"stop"}]})", {"Hi"}},
        {R"({"choices":[{"index":1,"delta":{"content":"other"}}]})", {}},
        {R"({"choices":[{"index":0,"delta":{"content":"a"}},{"index":1,"delta":{"content":"b"}}]})", {"a"}},
        {R"({"choices":[{"index":0,"delta":{"content":"Hi","reasoning_content":"hm"}}]})", {"hm", "Hi"}},
        // Left to the full reader, which reads a stray escape as its letter.
        {R"({"choices":[{"index":0,"delta":{"content":"bad \x escape"}}]})", {"bad x escape"}},
    };
    for (const auto &[chunk, texts] : rows) {
        ChatStreamTranslator translator;
        QVariantList contents;
        for (const QVariantMap &e : decoded(translator.feed(chunk)))
            contents << e.value("content");
        EXPECT_EQ(contents, texts) << chunk.constData();
    }
}

TEST(ChatStreamTranslatorTest, ToolCallsAreAssembledPerIndex) {
    struct Row {
        const char *what;
        QList<QByteArray> lines;
        QList<QVariantMap> events;
    };
    const QList<Row> rows = {
        {"one call over many deltas",
         {provider::toolCall(0, "call_a", "read", ""), provider::toolCall(0, "", "", "{\"pa"),
          provider::toolCall(0, "", "", "th\": \"no"), provider::toolCall(0, "", "", "tes.md\"}"),
          provider::finish("tool_calls")},
         {event("tool_call", {{"id", "call_a"}, {"name", "read"}, {"arguments", "{\"path\": \"notes.md\"}"}}),
          event("done")}},
        {"two calls side by side: the first is given when the second starts",
         {provider::text("Reading both."), provider::toolCall(0, "call_a", "read", "{\"path\":"),
          provider::toolCall(0, "", "", "\"a\"}"), provider::toolCall(1, "call_b", "read", "{\"path\""),
          provider::toolCall(1, "", "", ":\"b\"}"), provider::finish("tool_calls")},
         {event("text", {{"content", "Reading both."}}),
          event("tool_call", {{"id", "call_a"}, {"name", "read"}, {"arguments", "{\"path\":\"a\"}"}}),
          event("tool_call", {{"id", "call_b"}, {"name", "read"}, {"arguments", "{\"path\":\"b\"}"}}), event("done")}},
        {"a call without arguments and a stream without a finish reason",
         {provider::toolCall(0, "call_a", "list_dir", "")},
         {event("tool_call", {{"id", "call_a"}, {"name", "list_dir"}, {"arguments", "{}"}}), event("done")}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(translate(row.lines), row.events) << row.what;
}

TEST(ChatStreamTranslatorTest, TheFirstCallIsGivenAsSoonAsTheNextIndexStarts) {
    ChatStreamTranslator translator;
    EXPECT_TRUE(translator.feed(payload(provider::toolCall(0, "call_a", "read", "{}"))).isEmpty());
    const auto given = decoded(translator.feed(payload(provider::toolCall(1, "call_b", "read", "{"))));
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given[0].value("id"), "call_a");
}

TEST(ChatStreamTranslatorTest, CallsWithoutIndexOrIdStillComeApart) {
    ChatStreamTranslator translator;
    auto piece = [](const QString &id, const QString &name, const QString &arguments) {
        QVariantMap call{{"function", QVariantMap{{"name", name}, {"arguments", arguments}}}};
        if (!id.isEmpty())
            call.insert("id", id);
        return qm::json::encode(QVariantMap{
            {"choices",
             QVariantList{QVariantMap{{"index", 0}, {"delta", QVariantMap{{"tool_calls", QVariantList{call}}}}}}}});
    };
    QList<QByteArray> events;
    events += translator.feed(piece("x1", "read", "{\"path\":\"a\"}"));
    events += translator.feed(piece("x2", "read", "{\"path\":\"b\"}"));
    events += translator.finish();
    const auto out = decoded(events);
    ASSERT_EQ(out.size(), 3);
    EXPECT_EQ(out[0].value("id"), "x1");
    EXPECT_EQ(out[1].value("id"), "x2");
    EXPECT_EQ(out[2].value("type"), "done");
    // A call without an id gets one of its own.
    ChatStreamTranslator other;
    QList<QByteArray> noIdEvents = other.feed(payload(provider::toolCall(0, "", "read", "{}")));
    noIdEvents += other.finish();
    const auto noId = decoded(noIdEvents);
    EXPECT_TRUE(noId[0].value("id").toString().startsWith("call_"));
}

TEST(ChatStreamTranslatorTest, AnErrorInTheStreamEndsIt) {
    ChatStreamTranslator translator;
    translator.feed(payload(provider::text("Hi")));
    const auto events = decoded(translator.feed(R"({"error":{"message":"context length exceeded","code":400}})"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value("type"), "error");
    EXPECT_TRUE(events[0].value("message").toString().contains("context length exceeded"));
    EXPECT_TRUE(translator.ended());
    EXPECT_TRUE(translator.finish().isEmpty());
}

TEST(ChatStreamTranslatorTest, LinesThatAreNotChunksAreSkipped) {
    ChatStreamTranslator translator;
    EXPECT_TRUE(translator.feed("").isEmpty());
    EXPECT_TRUE(translator.feed("keep-alive").isEmpty());
    EXPECT_TRUE(translator.feed("[1,2]").isEmpty());
    EXPECT_TRUE(translator.feed(R"({"choices":[{"index":1,"delta":{"content":"second choice"}}]})").isEmpty());
}

TEST(ChatStreamTranslatorTest, AWholeCompletionIsGivenAsOnePiece) {
    ChatStreamTranslator translator;
    const QByteArray body = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Done.",
        "reasoning_content":"Easy.","tool_calls":[{"id":"c1","type":"function",
        "function":{"name":"read","arguments":"{\"path\":\"a\"}"}}]},"finish_reason":"tool_calls"}],
        "usage":{"prompt_tokens":4,"completion_tokens":2}})";
    EXPECT_EQ(
        decoded(translator.completion(body)),
        QList<QVariantMap>({event("reasoning", {{"content", "Easy."}}), event("text", {{"content", "Done."}}),
                            event("tool_call", {{"id", "c1"}, {"name", "read"}, {"arguments", "{\"path\":\"a\"}"}}),
                            event("done", {{"usage", QVariantMap{{"prompt_tokens", 4}, {"completion_tokens", 2}}}})}));
}

TEST(ChatCompletionsEventsTest, TextIsEscapedAsJson) {
    const QList<QString> texts = {"plain", "quote \" and \\ slash", "line\nbreak\ttab\r", QString(QChar(1)) + "x",
                                  "ünïcode ✓ 😀"};
    for (const QString &text : texts) {
        const auto decoded = qm::json::decodeMap(textEvent("text", text));
        ASSERT_TRUE(decoded.has_value()) << text.toStdString();
        EXPECT_EQ(decoded->value("content").toString(), text);
    }
}

TEST(ChatCompletionsEventsTest, ProviderErrorMessagesAreFoundInTheUsualPlaces) {
    const QList<QPair<QByteArray, QString>> rows = {
        {R"({"error":{"message":"Invalid API key"}})", "Invalid API key"},
        {R"({"error":"model not found"})", "model not found"},
        {R"({"message":"busy"})", "busy"},
        {R"({"detail":"Not Found"})", "Not Found"},
        {"plain text failure", "plain text failure"},
        {"", ""},
    };
    for (const auto &[body, message] : rows)
        EXPECT_EQ(providerErrorMessage(body), message) << body.constData();
}

} // namespace
