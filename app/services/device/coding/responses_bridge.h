#pragma once
// The coding agent's model calls, carried to the backend's model: a Responses request
// (the wire form the agent speaks) becomes a chat-style request for the inference
// client, and the one answer of the model goes back as Responses server-sent events or
// as one JSON object. Text only: image parts are dropped on the way.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ShimChatRequest {
    QVariantList messages;
    QVariantList tools;
    std::optional<QString> model;
    std::optional<qint64> maxTokens;
    bool stream = true;
};

struct ShimToolCall {
    QString id;
    QString name;
    QString arguments; // the arguments object as JSON text
    bool operator==(const ShimToolCall &) const = default;
};

struct ShimTurn {
    QString text;
    QString reasoning;
    QList<ShimToolCall> toolCalls;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    std::optional<QString> error;
};

// Fails (std::invalid_argument) when a member read as text holds another kind.
ShimChatRequest responsesToChat(const QVariantMap &body);

// The text of a content value: a text itself; of a list the texts and the "text" of
// every part that is not an image, joined; else empty.
QString contentText(const QVariant &content);

// One model call through the inference client on the main backend (never throws).
QCoro::Task<ShimTurn> quillmereInference(QVariantList messages, QVariantList tools,
                                         std::optional<QString> model = std::nullopt,
                                         std::optional<qint64> maxTokens = std::nullopt,
                                         std::function<void(const QString &)> onText = {},
                                         std::function<void(const QString &)> onReasoning = {});

// The frames of one Responses stream, as the agent reads them.
class ResponsesStreamBuilder {
public:
    ResponsesStreamBuilder(QString id, QString model) : m_id(std::move(id)), m_model(std::move(model)) {}

    QByteArray created();
    QByteArray itemAdded(const QVariantMap &item);
    QByteArray reasoningDelta(const QString &itemId, const QString &text);
    QByteArray textDelta(const QString &itemId, const QString &text);
    QByteArray itemDone(const QVariantMap &item);
    QByteArray completed(qint64 inputTokens, qint64 outputTokens);
    QByteArray failed(const QString &message);

    QString id() const { return m_id; }
    int outputIndex() const { return m_outputIndex; }
    QVariantList output() const { return m_output; }

    // "event: <type>\ndata: {"type": <type>, …members}\n\n", "type" first; the
    // members' values are JSON text.
    static QByteArray frame(const QString &type, const QList<QPair<QString, QByteArray>> &members);

private:
    QByteArray envelope(const QString &status, const QList<QPair<QString, QByteArray>> &extra) const;

    QString m_id;
    QString m_model;
    QVariantList m_output;
    int m_outputIndex = 0;
};

// Every frame of one streamed answer, "response.created" first.
QList<QByteArray> responsesSseFrames(const ShimTurn &turn, const QString &model, const QString &responseId);

// The JSON text of one answer that is not streamed.
QByteArray responsesJson(const ShimTurn &turn, const QString &model, const QString &responseId);

// A JSON object with its members in the given order (values as JSON text).
QByteArray orderedJsonObject(const QList<QPair<QString, QByteArray>> &members);

} // namespace qm
