#include "services/device/coding/responses_bridge.h"

#include "foundation/values.h"
#include "services/agent/model/inference_client.h"

#include <stdexcept>

namespace qm {

namespace {

const QString kEmptyReply = QStringLiteral(
    "The model returned an empty reply — no answer and no command to run. This is usually a provider hiccup; try "
    "again.");

// A member read as text: absent or null gives the fallback; another kind fails.
QString textMember(const QVariantMap &object, const QString &key, const QString &fallback = {}) {
    const QVariant value = object.value(key);
    if (isNull(value))
        return fallback;
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(("\"" + key + "\" is not text").toStdString());
    return value.toString();
}

QByteArray jsonText(const QVariant &value) { return json::encode(value); }

QVariantMap plainMessage(const QString &role, const QString &content) {
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QVariantMap messageItem(const QString &itemId, const QString &status, const QVariantList &content) {
    return {{QStringLiteral("type"), QStringLiteral("message")},
            {QStringLiteral("id"), itemId},
            {QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("status"), status},
            {QStringLiteral("content"), content}};
}

QVariantList outputText(const QString &text) {
    return {QVariantMap{{QStringLiteral("type"), QStringLiteral("output_text")},
                        {QStringLiteral("text"), text},
                        {QStringLiteral("annotations"), QVariantList()}}};
}

QVariantMap functionCallItem(const ShimToolCall &call) {
    return {{QStringLiteral("type"), QStringLiteral("function_call")},
            {QStringLiteral("id"), QStringLiteral("fc_") + call.id},
            {QStringLiteral("call_id"), call.id},
            {QStringLiteral("name"), call.name},
            {QStringLiteral("arguments"), call.arguments},
            {QStringLiteral("status"), QStringLiteral("completed")}};
}

QByteArray usageJson(qint64 input, qint64 output) {
    return orderedJsonObject({{QStringLiteral("input_tokens"), QByteArray::number(input)},
                              {QStringLiteral("output_tokens"), QByteArray::number(output)},
                              {QStringLiteral("total_tokens"), QByteArray::number(input + output)}});
}

QByteArray shimError(const QString &message) {
    return orderedJsonObject({{QStringLiteral("code"), jsonText(QStringLiteral("shim_error"))},
                              {QStringLiteral("message"), jsonText(message)}});
}

qint64 tokens(const QVariantMap &usage, const QString &first, const QString &second) {
    for (const QString &key : {first, second}) {
        if (const std::optional<qint64> n = truncatedNumber(usage.value(key)))
            return *n;
    }
    return 0;
}

} // namespace

QByteArray orderedJsonObject(const QList<QPair<QString, QByteArray>> &members) {
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        out += json::encode(members[i].first) + ':' + members[i].second;
    }
    return out + '}';
}

QString contentText(const QVariant &content) {
    if (isNull(content))
        return {};
    if (content.typeId() == QMetaType::QString)
        return content.toString();
    if (!isList(content))
        return {};
    QString out;
    for (const QVariant &part : content.toList()) {
        if (part.typeId() == QMetaType::QString) {
            out += part.toString();
            continue;
        }
        if (!isMap(part))
            continue;
        const QVariantMap object = part.toMap();
        if (textMember(object, QStringLiteral("type")).trimmed().contains(QLatin1String("image")))
            continue;
        const QVariant text = object.value(QStringLiteral("text"));
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            out += text.toString();
    }
    return out;
}

ShimChatRequest responsesToChat(const QVariantMap &body) {
    ShimChatRequest request;
    const QString instructions = textMember(body, QStringLiteral("instructions")).trimmed();
    if (!instructions.isEmpty())
        request.messages << plainMessage(QStringLiteral("system"), instructions);

    const QVariant input = body.value(QStringLiteral("input"));
    for (const QVariant &item : listOf(input)) {
        if (item.typeId() == QMetaType::QString) {
            if (!item.toString().isEmpty())
                request.messages << plainMessage(QStringLiteral("user"), item.toString());
            continue;
        }
        if (!isMap(item))
            continue;
        const QVariantMap object = item.toMap();
        const QString type = textMember(object, QStringLiteral("type")).trimmed();
        if (type == QLatin1String("message") || (type.isEmpty() && object.contains(QStringLiteral("role")))) {
            QString role = textMember(object, QStringLiteral("role"), QStringLiteral("user")).trimmed();
            if (role == QLatin1String("developer"))
                role = QStringLiteral("system");
            const QString content = contentText(object.value(QStringLiteral("content")));
            if (!content.isEmpty())
                request.messages << plainMessage(role, content);
        } else if (type == QLatin1String("function_call")) {
            QString id = textMember(object, QStringLiteral("call_id"));
            if (isNull(object.value(QStringLiteral("call_id"))))
                id = textMember(object, QStringLiteral("id"));
            const QVariant arguments = object.value(QStringLiteral("arguments"));
            const QString argumentsText =
                arguments.typeId() == QMetaType::QString
                    ? arguments.toString()
                    : QString::fromUtf8(jsonText(isNull(arguments) ? QVariant(QVariantMap()) : arguments));
            const QVariantMap call{
                {QStringLiteral("id"), id.trimmed()},
                {QStringLiteral("type"), QStringLiteral("function")},
                {QStringLiteral("function"),
                 QVariantMap{{QStringLiteral("name"), textMember(object, QStringLiteral("name")).trimmed()},
                             {QStringLiteral("arguments"), argumentsText}}}};
            bool joined = false;
            if (!request.messages.isEmpty()) {
                QVariantMap last = request.messages.last().toMap();
                const QVariant lastContent = last.value(QStringLiteral("content"));
                if (last.value(QStringLiteral("role")).toString() == QLatin1String("assistant") &&
                    isList(last.value(QStringLiteral("tool_calls"))) &&
                    (isNull(lastContent) || lastContent.toString().isEmpty())) {
                    QVariantList calls = last.value(QStringLiteral("tool_calls")).toList();
                    calls << call;
                    last.insert(QStringLiteral("tool_calls"), calls);
                    request.messages.last() = last;
                    joined = true;
                }
            }
            if (!joined)
                request.messages << QVariantMap{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                {QStringLiteral("content"), QString()},
                                                {QStringLiteral("tool_calls"), QVariantList{call}}};
        } else if (type == QLatin1String("function_call_output")) {
            const QVariant output = object.value(QStringLiteral("output"));
            QString content;
            if (output.typeId() == QMetaType::QString) {
                content = output.toString();
            } else if (isMap(output)) {
                const QVariant inner = output.toMap().value(QStringLiteral("content"));
                content = isList(inner) || inner.typeId() == QMetaType::QString ? contentText(inner)
                                                                                : QString::fromUtf8(jsonText(output));
            } else if (!isNull(output)) {
                content = QString::fromUtf8(jsonText(output));
            }
            request.messages << QVariantMap{
                {QStringLiteral("role"), QStringLiteral("tool")},
                {QStringLiteral("tool_call_id"), textMember(object, QStringLiteral("call_id")).trimmed()},
                {QStringLiteral("content"), content}};
        }
        // Earlier reasoning is not sent back; other kinds of items are the agent's own.
    }

    for (const QVariant &tool : listOf(body.value(QStringLiteral("tools")))) {
        if (!isMap(tool))
            continue;
        const QVariantMap object = tool.toMap();
        const QString type = textMember(object, QStringLiteral("type"), QStringLiteral("function")).trimmed();
        const QString name = textMember(object, QStringLiteral("name")).trimmed();
        if (type != QLatin1String("function") || name.isEmpty())
            continue;
        const QVariant description = object.value(QStringLiteral("description"));
        const QVariant parameters = object.value(QStringLiteral("parameters"));
        request.tools << QVariantMap{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"),
             QVariantMap{{QStringLiteral("name"), name},
                         {QStringLiteral("description"), description.isValid() ? description : QVariant(QString())},
                         {QStringLiteral("parameters"),
                          parameters.isValid()
                              ? parameters
                              : QVariant(QVariantMap{{QStringLiteral("type"), QStringLiteral("object")}})}}}};
    }

    QVariant limit = body.value(QStringLiteral("max_output_tokens"));
    if (isNull(limit))
        limit = body.value(QStringLiteral("max_tokens"));
    request.maxTokens = truncatedNumber(limit);

    if (!isNull(body.value(QStringLiteral("model"))))
        request.model = textMember(body, QStringLiteral("model")).trimmed();
    const QVariant stream = body.value(QStringLiteral("stream"));
    request.stream = !(stream.typeId() == QMetaType::Bool && !stream.toBool());
    return request;
}

QCoro::Task<ShimTurn> quillmereInference(QVariantList messages, QVariantList tools, std::optional<QString> model,
                                         std::optional<qint64> maxTokens, std::function<void(const QString &)> onText,
                                         std::function<void(const QString &)> onReasoning) {
    InferenceClient client;
    InferenceRequest request;
    request.messages = messages;
    request.temperature = 0.2;
    request.tools = tools;
    request.model = model.value_or(QString());
    request.maxTokens = maxTokens;
    request.onText = std::move(onText);
    request.onReasoning = std::move(onReasoning);
    ShimTurn turn;
    try {
        auto completing = client.complete(std::move(request));
        const InferenceResult result = co_await std::move(completing);
        turn.text = result.text;
        turn.reasoning = result.reasoning;
        for (const InferenceToolCall &call : result.toolCalls)
            turn.toolCalls << ShimToolCall{call.id, call.name, QString::fromUtf8(json::encode(call.arguments))};
        const QVariantMap usage = result.usage.value_or(QVariantMap());
        turn.inputTokens = tokens(usage, QStringLiteral("prompt_tokens"), QStringLiteral("input_tokens"));
        turn.outputTokens = tokens(usage, QStringLiteral("completion_tokens"), QStringLiteral("output_tokens"));
        turn.error = result.message;
    } catch (const std::exception &error) {
        turn = ShimTurn();
        turn.error = QStringLiteral("Could not reach the Quillmere model: ") + QString::fromUtf8(error.what());
    }
    client.dispose();
    co_return turn;
}

// ---- ResponsesStreamBuilder -------------------------------------------------------

QByteArray ResponsesStreamBuilder::frame(const QString &type, const QList<QPair<QString, QByteArray>> &members) {
    QList<QPair<QString, QByteArray>> all{{QStringLiteral("type"), jsonText(type)}};
    all += members;
    return "event: " + type.toUtf8() + "\ndata: " + orderedJsonObject(all) + "\n\n";
}

QByteArray ResponsesStreamBuilder::envelope(const QString &status,
                                            const QList<QPair<QString, QByteArray>> &extra) const {
    QList<QPair<QString, QByteArray>> members{{QStringLiteral("id"), jsonText(m_id)},
                                              {QStringLiteral("object"), jsonText(QStringLiteral("response"))},
                                              {QStringLiteral("status"), jsonText(status)},
                                              {QStringLiteral("model"), jsonText(m_model)},
                                              {QStringLiteral("output"), jsonText(m_output)}};
    members += extra;
    return orderedJsonObject(members);
}

QByteArray ResponsesStreamBuilder::created() {
    const QByteArray response = orderedJsonObject({{QStringLiteral("id"), jsonText(m_id)},
                                                   {QStringLiteral("object"), jsonText(QStringLiteral("response"))},
                                                   {QStringLiteral("status"), jsonText(QStringLiteral("in_progress"))},
                                                   {QStringLiteral("model"), jsonText(m_model)},
                                                   {QStringLiteral("output"), QByteArray("[]")}});
    return frame(QStringLiteral("response.created"), {{QStringLiteral("response"), response}});
}

QByteArray ResponsesStreamBuilder::itemAdded(const QVariantMap &item) {
    return frame(QStringLiteral("response.output_item.added"),
                 {{QStringLiteral("output_index"), QByteArray::number(m_outputIndex)},
                  {QStringLiteral("item"), jsonText(item)}});
}

QByteArray ResponsesStreamBuilder::reasoningDelta(const QString &itemId, const QString &text) {
    return frame(QStringLiteral("response.reasoning_summary_text.delta"),
                 {{QStringLiteral("item_id"), jsonText(itemId)},
                  {QStringLiteral("output_index"), QByteArray::number(m_outputIndex)},
                  {QStringLiteral("summary_index"), QByteArray("0")},
                  {QStringLiteral("delta"), jsonText(text)}});
}

QByteArray ResponsesStreamBuilder::textDelta(const QString &itemId, const QString &text) {
    return frame(QStringLiteral("response.output_text.delta"),
                 {{QStringLiteral("item_id"), jsonText(itemId)},
                  {QStringLiteral("output_index"), QByteArray::number(m_outputIndex)},
                  {QStringLiteral("content_index"), QByteArray("0")},
                  {QStringLiteral("delta"), jsonText(text)}});
}

QByteArray ResponsesStreamBuilder::itemDone(const QVariantMap &item) {
    const QByteArray out = frame(QStringLiteral("response.output_item.done"),
                                 {{QStringLiteral("output_index"), QByteArray::number(m_outputIndex)},
                                  {QStringLiteral("item"), jsonText(item)}});
    m_output << item;
    ++m_outputIndex;
    return out;
}

QByteArray ResponsesStreamBuilder::completed(qint64 inputTokens, qint64 outputTokens) {
    return frame(
        QStringLiteral("response.completed"),
        {{QStringLiteral("response"),
          envelope(QStringLiteral("completed"), {{QStringLiteral("usage"), usageJson(inputTokens, outputTokens)}})}});
}

QByteArray ResponsesStreamBuilder::failed(const QString &message) {
    return frame(QStringLiteral("response.failed"),
                 {{QStringLiteral("response"),
                   envelope(QStringLiteral("failed"), {{QStringLiteral("error"), shimError(message)}})}});
}

QList<QByteArray> responsesSseFrames(const ShimTurn &turn, const QString &model, const QString &responseId) {
    ResponsesStreamBuilder b(responseId, model);
    QList<QByteArray> frames{b.created()};
    if (turn.error) {
        frames << b.failed(*turn.error);
        return frames;
    }
    if (turn.text.isEmpty() && turn.toolCalls.isEmpty()) {
        frames << b.failed(kEmptyReply);
        return frames;
    }
    if (!turn.reasoning.trimmed().isEmpty()) {
        const QString itemId = QStringLiteral("rs_") + responseId;
        frames << b.itemAdded({{QStringLiteral("type"), QStringLiteral("reasoning")},
                               {QStringLiteral("id"), itemId},
                               {QStringLiteral("summary"), QVariantList()}});
        frames << b.reasoningDelta(itemId, turn.reasoning);
        frames << b.itemDone({{QStringLiteral("type"), QStringLiteral("reasoning")},
                              {QStringLiteral("id"), itemId},
                              {QStringLiteral("summary"),
                               QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("summary_text")},
                                                        {QStringLiteral("text"), turn.reasoning}}}}});
    }
    if (!turn.text.isEmpty()) {
        const QString itemId = QStringLiteral("msg_") + responseId;
        frames << b.itemAdded(messageItem(itemId, QStringLiteral("in_progress"), QVariantList()));
        frames << b.textDelta(itemId, turn.text);
        frames << b.itemDone(messageItem(itemId, QStringLiteral("completed"), outputText(turn.text)));
    }
    for (const ShimToolCall &call : turn.toolCalls) {
        const QVariantMap item = functionCallItem(call);
        frames << b.itemAdded(item);
        frames << b.itemDone(item);
    }
    frames << b.completed(turn.inputTokens, turn.outputTokens);
    return frames;
}

QByteArray responsesJson(const ShimTurn &turn, const QString &model, const QString &responseId) {
    QVariantList output;
    if (!turn.text.isEmpty())
        output << messageItem(QStringLiteral("msg_") + responseId, QStringLiteral("completed"), outputText(turn.text));
    for (const ShimToolCall &call : turn.toolCalls)
        output << functionCallItem(call);
    QList<QPair<QString, QByteArray>> members{
        {QStringLiteral("id"), jsonText(responseId)},
        {QStringLiteral("object"), jsonText(QStringLiteral("response"))},
        {QStringLiteral("model"), jsonText(model)},
        {QStringLiteral("status"), jsonText(turn.error ? QStringLiteral("failed") : QStringLiteral("completed"))}};
    if (turn.error)
        members << qMakePair(QStringLiteral("error"), shimError(*turn.error));
    members << qMakePair(QStringLiteral("output"), jsonText(output));
    members << qMakePair(QStringLiteral("usage"), usageJson(turn.inputTokens, turn.outputTokens));
    return orderedJsonObject(members);
}

} // namespace qm
