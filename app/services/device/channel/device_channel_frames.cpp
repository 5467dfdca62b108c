#include "services/device/channel/device_channel_frames.h"

#include "foundation/values.h"
#include "services/device/device_tools.h"

#include <QHash>
#include <QStringList>

namespace qm {

namespace {

const QHash<QString, QStringList> &keyOrders() {
    static const QHash<QString, QStringList> orders{
        {QStringLiteral("register"),
         {QStringLiteral("uid"), QStringLiteral("capabilities"), QStringLiteral("services"), QStringLiteral("apps"),
          QStringLiteral("skills"), QStringLiteral("device")}},
        {QStringLiteral("capabilities_changed"),
         {QStringLiteral("capabilities"), QStringLiteral("services"), QStringLiteral("apps"),
          QStringLiteral("skills")}},
        {QStringLiteral("user_activity"), {QStringLiteral("idle_s"), QStringLiteral("facts")}},
        {QStringLiteral("set_target"), {QStringLiteral("device"), QStringLiteral("name")}},
        {QStringLiteral("tool_response"),
         {QStringLiteral("request_id"), QStringLiteral("ok"), QStringLiteral("result"), QStringLiteral("error")}},
        {QStringLiteral("tool_progress"), {QStringLiteral("request_id")}},
        {QStringLiteral("companion_lease"), {QStringLiteral("host_id")}},
    };
    return orders;
}

const QStringList &deviceOrder() {
    static const QStringList order{QStringLiteral("id"),   QStringLiteral("name"),    QStringLiteral("platform"),
                                   QStringLiteral("form"), QStringLiteral("version"), QStringLiteral("machineId"),
                                   QStringLiteral("facts")};
    return order;
}

QByteArray encodeObject(const QVariantMap &map, const QStringList &order, bool orderDevice) {
    QStringList keys;
    for (const QString &key : order) {
        if (map.contains(key))
            keys.append(key);
    }
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (!keys.contains(it.key()))
            keys.append(it.key());
    }
    QByteArray out("{");
    for (const QString &key : keys) {
        if (out.size() > 1)
            out.append(',');
        out.append(json::encode(key));
        out.append(':');
        const QVariant value = map.value(key);
        if (orderDevice && key == QLatin1String("device") && isMap(value))
            out.append(encodeObject(mapOf(value), deviceOrder(), false));
        else
            out.append(json::encode(value));
    }
    out.append('}');
    return out;
}

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

// The value of an optional text key: absent and null give the fallback; anything but
// text is a problem.
std::optional<QString> optionalText(const QVariantMap &frame, const QString &key, QString *problem,
                                    const QString &fallback = {}) {
    const QVariant value = frame.value(key);
    if (isNull(value))
        return fallback;
    if (!isText(value)) {
        if (problem->isEmpty())
            *problem = QStringLiteral("\"") + key + QStringLiteral("\" must be text");
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

std::optional<QVariantMap> DeviceChannelFrames::decode(const QString &text) {
    const std::optional<QVariant> value = json::decode(text.toUtf8());
    if (!value || !isMap(*value))
        return std::nullopt;
    return mapOf(*value);
}

QString DeviceChannelFrames::typeOf(const QVariantMap &frame) {
    const QVariant type = frame.value(QStringLiteral("type"));
    return isText(type) ? type.toString() : QString();
}

QByteArray DeviceChannelFrames::encode(const QVariantMap &frame) {
    const QString type = typeOf(frame);
    QStringList order{QStringLiteral("type")};
    order.append(keyOrders().value(type));
    return encodeObject(frame, order, type == QLatin1String("register"));
}

std::optional<QString> DeviceChannelFrames::requestIdOf(const QVariantMap &frame) {
    const QVariant id = frame.value(QStringLiteral("request_id"));
    if (!isText(id) || id.toString().trimmed().isEmpty())
        return std::nullopt;
    return id.toString();
}

std::optional<ToolRequestFrame> DeviceChannelFrames::toolRequest(const QVariantMap &frame) {
    const std::optional<QString> id = requestIdOf(frame);
    if (!id)
        return std::nullopt;
    ToolRequestFrame request;
    request.requestId = *id;
    const QVariant tool = frame.value(QStringLiteral("tool"));
    if (isNull(tool))
        request.problem = QStringLiteral("it names no tool");
    else if (!isText(tool))
        request.problem = QStringLiteral("\"tool\" must be text");
    else if (tool.toString().trimmed().isEmpty())
        request.problem = QStringLiteral("it names no tool");
    else
        request.tool = tool.toString();
    const QVariant args = frame.value(QStringLiteral("args"));
    if (isMap(args))
        request.args = mapOf(args);
    else if (!isNull(args) && request.problem.isEmpty())
        request.problem = QStringLiteral("\"args\" must be an object");
    if (const std::optional<QString> agent = optionalText(frame, QStringLiteral("agent_id"), &request.problem)) {
        const QString trimmed = agent->trimmed();
        if (!trimmed.isEmpty())
            request.agentId = trimmed;
    }
    return request;
}

std::optional<AgentControlFrame> DeviceChannelFrames::agentControl(const QVariantMap &frame) {
    const std::optional<QString> id = requestIdOf(frame);
    if (!id)
        return std::nullopt;
    AgentControlFrame control;
    control.requestId = *id;
    QString *problem = &control.problem;
    control.action = optionalText(frame, QStringLiteral("action"), problem).value_or(QString()).trimmed();
    control.conversationId =
        optionalText(frame, QStringLiteral("conversation_id"), problem).value_or(QString()).trimmed();
    control.runId = optionalText(frame, QStringLiteral("run_id"), problem).value_or(QString()).trimmed();
    control.scope =
        optionalText(frame, QStringLiteral("scope"), problem, QStringLiteral("turn")).value_or(QString()).trimmed();
    control.message = optionalText(frame, QStringLiteral("message"), problem).value_or(QString()).trimmed();
    return control;
}

QVariantMap DeviceChannelFrames::toolResponse(const QString &requestId, const DeviceToolResult &result) {
    QVariantMap frame{{QStringLiteral("type"), QStringLiteral("tool_response")},
                      {QStringLiteral("request_id"), requestId},
                      {QStringLiteral("ok"), result.ok}};
    if (result.ok) {
        frame.insert(QStringLiteral("result"), result.result);
    } else {
        const QString error = result.error.trimmed();
        frame.insert(QStringLiteral("error"), error.isEmpty() ? QStringLiteral("the device tool failed") : error);
    }
    return frame;
}

QVariantMap DeviceChannelFrames::controlResponse(const QString &requestId, const QVariantMap &outcome) {
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("tool_response")},
                       {QStringLiteral("request_id"), requestId},
                       {QStringLiteral("ok"), true},
                       {QStringLiteral("result"), outcome}};
}

QVariantMap DeviceChannelFrames::toolProgress(const QString &requestId, const QVariantMap &report) {
    QVariantMap frame = report;
    frame.insert(QStringLiteral("type"), QStringLiteral("tool_progress"));
    frame.insert(QStringLiteral("request_id"), requestId);
    return frame;
}

QVariantMap DeviceChannelFrames::activity(const QVariantMap &facts, std::optional<qint64> idleSeconds) {
    QVariantMap frame{{QStringLiteral("type"), QStringLiteral("user_activity")}};
    if (idleSeconds)
        frame.insert(QStringLiteral("idle_s"), *idleSeconds);
    if (!facts.isEmpty())
        frame.insert(QStringLiteral("facts"), facts);
    return frame;
}

} // namespace qm
