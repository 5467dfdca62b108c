#pragma once
// The streamed answers of an OpenAI-compatible chat-completions server, for scripting
// FakeHttpServer as a model provider:
//
//   server.route("POST", "/v1/chat/completions").sse(ScriptedStream()
//       .raw(provider::text("Hel")).raw(provider::text("lo"))
//       .raw(provider::finish("stop")).raw(provider::usage(12, 3)).raw(provider::done()));

#include "foundation/values.h"
#include "support/fake_http_server.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <memory>

namespace qm::test::provider {

// One "data:" line (with its blank line) carrying a chunk of the chat.completion.chunk
// form around the given choice delta and finish reason.
inline QByteArray chunk(const QVariantMap &delta, const QVariant &finishReason = QVariant()) {
    const QVariantMap choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), delta},
                             {QStringLiteral("finish_reason"), finishReason}};
    const QVariantMap body{{QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                           {QStringLiteral("created"), 1767225600},
                           {QStringLiteral("model"), QStringLiteral("fake-model")},
                           {QStringLiteral("choices"), QVariantList{choice}}};
    return "data: " + json::encode(body) + "\n\n";
}

inline QByteArray text(const QString &content) { return chunk({{QStringLiteral("content"), content}}); }

// A reasoning piece under key ("reasoning_content" or "reasoning").
inline QByteArray reasoning(const QString &content, const QString &key = QStringLiteral("reasoning_content")) {
    return chunk({{key, content}});
}

// A piece of tool call index; id and name are left out when empty.
inline QByteArray toolCall(int index, const QString &id, const QString &name, const QString &argumentsPiece) {
    QVariantMap function{{QStringLiteral("arguments"), argumentsPiece}};
    if (!name.isEmpty())
        function.insert(QStringLiteral("name"), name);
    QVariantMap call{{QStringLiteral("index"), index}, {QStringLiteral("function"), function}};
    if (!id.isEmpty()) {
        call.insert(QStringLiteral("id"), id);
        call.insert(QStringLiteral("type"), QStringLiteral("function"));
    }
    return chunk({{QStringLiteral("tool_calls"), QVariantList{call}}});
}

inline QByteArray finish(const QString &reason) { return chunk({}, reason); }

// The last chunk of a stream asked for with include_usage: no choices, the usage.
inline QByteArray usage(qint64 promptTokens, qint64 completionTokens) {
    const QVariantMap body{
        {QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
        {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
        {QStringLiteral("choices"), QVariantList()},
        {QStringLiteral("usage"), QVariantMap{{QStringLiteral("prompt_tokens"), promptTokens},
                                              {QStringLiteral("completion_tokens"), completionTokens},
                                              {QStringLiteral("total_tokens"), promptTokens + completionTokens}}}};
    return "data: " + json::encode(body) + "\n\n";
}

inline QByteArray done() { return "data: [DONE]\n\n"; }

// One message of a conversation as a chat request carries it.
inline QVariantMap said(const QString &role, const QVariant &content) {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The words of the last user message of a chat-completions request that has any: the
// system notes the relay places in user turns ("<system-note>...</system-note>") left
// out ("" when there is none).
inline QString lastUserText(const RecordedRequest &request) {
    static const QRegularExpression note(QStringLiteral("<system-note>.*?</system-note>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QVariantList messages = request.jsonMap().value(QStringLiteral("messages")).toList();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const QVariantMap message = it->toMap();
        if (message.value(QStringLiteral("role")) != QLatin1String("user"))
            continue;
        const QString words = message.value(QStringLiteral("content")).toString().remove(note).trimmed();
        if (!words.isEmpty())
            return words;
    }
    return {};
}

// What a server whose chat template is strict (Mistral's, Gemma's, Llama 2's: one
// leading system message, then user and assistant turns in alternation) says of a
// request's messages: the reason it refuses them, or "" when it takes them. An
// assistant's tool calls and the tool results after them belong to the assistant's turn.
inline QString strictTemplateRefusal(const QVariantList &messages) {
    QString previous; // "user", "assistant" or "tool"; "" at the start
    bool callsTools = false;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QVariantMap message = messages.at(i).toMap();
        const QString role = message.value(QStringLiteral("role")).toString();
        if (role == QLatin1String("system")) {
            if (i != 0)
                return QStringLiteral("System message must be at the beginning.");
            continue;
        }
        if (role == QLatin1String("tool")) {
            if (!(previous == QLatin1String("tool") || (previous == QLatin1String("assistant") && callsTools)))
                return QStringLiteral("A tool message must follow an assistant message with tool calls.");
        } else if (role == QLatin1String("user")) {
            if (previous == QLatin1String("user"))
                return QStringLiteral("Conversation roles must alternate user/assistant/user/assistant/...");
        } else if (role == QLatin1String("assistant")) {
            if (previous.isEmpty() || previous == QLatin1String("assistant"))
                return QStringLiteral("Conversation roles must alternate user/assistant/user/assistant/...");
            callsTools = !message.value(QStringLiteral("tool_calls")).toList().isEmpty();
        } else {
            return QStringLiteral("Only user, assistant and tool roles are supported!");
        }
        previous = role;
    }
    if (previous.isEmpty())
        return QStringLiteral("Conversation must contain a user message.");
    return {};
}

// A provider route's handler that answers like a server with a strict chat template:
// 400 {"error": {"message"}} for what the template refuses, else the next of answers
// (the last one once they are used up).
inline RequestHandler strictTemplateProvider(QList<ScriptedStream> answers) {
    auto taken = std::make_shared<qsizetype>(0);
    return [answers, taken](const RecordedRequest &request) {
        const QString refusal = strictTemplateRefusal(request.jsonMap().value(QStringLiteral("messages")).toList());
        if (!refusal.isEmpty())
            return Response::json(
                400, QVariantMap{{QStringLiteral("error"),
                                  QVariantMap{{QStringLiteral("code"), 400},
                                              {QStringLiteral("message"), refusal},
                                              {QStringLiteral("type"), QStringLiteral("invalid_request_error")}}}});
        const qsizetype at = std::min(*taken, answers.size() - 1);
        ++*taken;
        return Response::sse(answers.at(at));
    };
}

} // namespace qm::test::provider
