#pragma once
// The gateway through which another device of the person steers or stops the agent
// chat of this computer. The device channel hands it the `agent_control` requests;
// it passes them to the hook that the agent chat fills while it runs and labels every
// answer with this computer's name. The device channel always gets a map.
//
// Answer keys: "handled" (bool), "reason" (why not), "stopped" ("turn", "tool" or
// empty, for stops), "here" (the chat open on this computer, for
// "different-conversation"), "device" (this computer's name; absent when no chat
// runs here).

#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentRemoteControl {
public:
    // (action, conversation id, message, scope) -> answer map.
    using Handler = std::function<QCoro::Task<QVariantMap>(QString, QString, QString, QString)>;

    AgentRemoteControl() = delete;

    // Fills the hook slot and gives the token that empties it again.
    static quint64 installHandler(Handler handler);
    // Empties the slot when it still holds the handler of that token.
    static void removeHandler(quint64 token);
    static bool hasHandler();

    // Asks the chat's hook. Without one: {"handled": false, "reason":
    // "no-agent-on-this-machine"}. A failing hook: {"handled": false, "reason":
    // "error: <what>", "device": ...}. Never fails.
    static QCoro::Task<QVariantMap> handle(QString action, QString conversationId, QString message,
                                           QString scope = QStringLiteral("turn"));

    // This computer's host name as the system gives it; empty on error.
    static QString deviceName();
};

} // namespace qm
