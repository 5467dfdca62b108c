#pragma once
// The model provider's turns as the scenarios and the measures play them: streamed
// answers, tool calls, what a request ends with, and which card a card run's call
// works on. No test framework here, so the hand-run measures use it too.
#include "foundation/values.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace qm::test::scenario {

// A streamed answer in pieces 120 ms apart, so it arrives over many frames.
inline Response streamedAnswer(const QStringList &pieces) {
    ScriptedStream stream;
    for (const QString &piece : pieces)
        stream.raw(provider::text(piece)).pause(120);
    stream.raw(provider::finish("stop")).raw(provider::usage(40, pieces.size())).raw(provider::done());
    return Response::sse(stream);
}

// A streamed turn in which the model asks for one tool call.
inline Response toolCallAnswer(const QString &id, const QString &name, const QVariantMap &arguments) {
    ScriptedStream stream;
    stream.raw(provider::toolCall(0, id, name, QString::fromUtf8(qm::json::encode(arguments))))
        .raw(provider::finish("tool_calls"))
        .raw(provider::usage(40, 12))
        .raw(provider::done());
    return Response::sse(stream);
}

// The provider's answer to a call the scenario did not script.
inline Response unscripted(const QString &what = QStringLiteral("unscripted question")) {
    return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", what}}}});
}

// The tool message at the end of a chat-completions request, when the request ends
// with one: its call id and its content.
struct ToolReply {
    QString callId;
    QString content;
};
inline std::optional<ToolReply> lastToolReply(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    if (messages.isEmpty() || messages.last().toMap().value("role") != "tool")
        return std::nullopt;
    const QVariantMap message = messages.last().toMap();
    return ToolReply{message.value("tool_call_id").toString(), message.value("content").toString()};
}

// One field of a tool result the agent handed back as JSON text ("" when absent).
inline QString resultField(const QString &content, const char *field) {
    return qm::json::decodeMap(content.toUtf8()).value_or(QVariantMap()).value(QString::fromLatin1(field)).toString();
}

// The words of every message of a model call.
inline QString allMessageText(const RecordedRequest &request) {
    QStringList texts;
    for (const QVariant &message : request.jsonMap().value("messages").toList())
        texts << message.toMap().value("content").toString();
    return texts.join('\n');
}

// The card a card run's model call works on: the id in its "CURRENT ACTIVITY TASK"
// context, or "" for a call of the chat.
inline QString runCardOf(const RecordedRequest &request) {
    static const QRegularExpression task(
        QStringLiteral("CURRENT ACTIVITY TASK\\s*\\{\"activity_id\":\"(lp_[0-9a-f]+)\""));
    return task.match(allMessageText(request)).captured(1);
}

} // namespace qm::test::scenario
