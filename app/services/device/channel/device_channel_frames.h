#pragma once
// The frames of the device channel: JSON objects sent as WebSocket text frames, one
// object per frame, each with its "type".
//
// From this computer: "register", "capabilities_changed", "user_activity",
// "set_target", "tool_response", "tool_progress", "companion_lease". From the backend:
// "notification", "companion_lease", "sense_event", "devices", "agent_control",
// "tool_request". Outgoing frames are written with their keys in a fixed order
// ("type" first); incoming ones are read strictly: a value of the wrong kind is named
// as the problem of the frame rather than read as something else.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct DeviceToolResult;

// A tool request as read from its frame. problem is empty for a well-formed request;
// otherwise it says what is wrong, and the request is answered with that as its error.
struct ToolRequestFrame {
    QString requestId;
    QString tool;
    QVariantMap args;
    std::optional<QString> agentId; // trimmed; none when absent or blank
    QString problem;
};

// An agent-control request as read from its frame (texts trimmed; scope "turn" when
// absent). problem as for tool requests.
struct AgentControlFrame {
    QString requestId;
    QString action;
    QString conversationId;
    QString runId;
    QString scope = QStringLiteral("turn");
    QString message;
    QString problem;
};

class DeviceChannelFrames {
public:
    DeviceChannelFrames() = delete;

    // One text frame as a JSON object; none for anything else.
    static std::optional<QVariantMap> decode(const QString &text);
    // The "type" of a decoded frame; empty when it has none or it is not text.
    static QString typeOf(const QVariantMap &frame);

    // The JSON text of an outgoing frame: "type" first, then the keys of that type in
    // their order, then any other keys by name. The "device" object of "register"
    // keeps its own order too.
    static QByteArray encode(const QVariantMap &frame);

    // The request id of a request frame: a text that is not blank. None otherwise
    // (such a frame cannot be answered).
    static std::optional<QString> requestIdOf(const QVariantMap &frame);
    // Reads a "tool_request"; none when it has no usable request id.
    static std::optional<ToolRequestFrame> toolRequest(const QVariantMap &frame);
    // Reads an "agent_control"; none when it has no usable request id.
    static std::optional<AgentControlFrame> agentControl(const QVariantMap &frame);

    // {"type": "tool_response", "request_id", "ok", then "result" when ok or "error"}.
    static QVariantMap toolResponse(const QString &requestId, const DeviceToolResult &result);
    // {"type": "tool_response", "request_id", "ok": true, "result": outcome}: the
    // answer to an agent-control request.
    static QVariantMap controlResponse(const QString &requestId, const QVariantMap &outcome);
    // {"type": "tool_progress", "request_id", then the report's own entries}. The
    // report cannot change the frame's type or request id.
    static QVariantMap toolProgress(const QString &requestId, const QVariantMap &report);
    // {"type": "user_activity", then "idle_s" when known, then "facts" when not empty}.
    static QVariantMap activity(const QVariantMap &facts, std::optional<qint64> idleSeconds);
};

} // namespace qm
