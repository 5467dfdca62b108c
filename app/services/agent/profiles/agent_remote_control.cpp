#include "services/agent/profiles/agent_remote_control.h"

#include "foundation/diagnostics.h"

#include <QSysInfo>

#include <exception>
#include <memory>

namespace qm {

namespace {
struct Slot {
    AgentRemoteControl::Handler handler;
    quint64 token = 0;
    quint64 nextToken = 0;
};

Slot &hookSlot() {
    static Slot slot;
    return slot;
}
} // namespace

quint64 AgentRemoteControl::installHandler(Handler handler) {
    Slot &slot = hookSlot();
    slot.handler = std::move(handler);
    slot.token = ++slot.nextToken;
    return slot.token;
}

void AgentRemoteControl::removeHandler(quint64 token) {
    Slot &slot = hookSlot();
    if (token == 0 || slot.token != token)
        return;
    slot.handler = nullptr;
    slot.token = 0;
}

bool AgentRemoteControl::hasHandler() { return static_cast<bool>(hookSlot().handler); }

QString AgentRemoteControl::deviceName() {
    try {
        return QSysInfo::machineHostName();
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<QVariantMap> AgentRemoteControl::handle(QString action, QString conversationId, QString message,
                                                    QString scope) {
    // A copy, so a chat that closes while its hook runs does not pull it from under us.
    const Handler handler = hookSlot().handler;
    if (!handler) {
        QVariantMap none;
        none.insert(QString::fromUtf8("handled"), false);
        none.insert(QString::fromUtf8("reason"), QString::fromUtf8("no-agent-on-this-machine"));
        co_return none;
    }
    QString failure;
    try {
        auto asking = handler(action, conversationId, message, scope);
        QVariantMap answer = co_await std::move(asking);
        answer.insert(QString::fromUtf8("device"), deviceName());
        co_return answer;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QString::fromUtf8("unknown error");
    }
    log::devLog(QString::fromUtf8("agent_remote"), QString::fromUtf8("hook failed: ") + failure);
    QVariantMap failed;
    failed.insert(QString::fromUtf8("handled"), false);
    failed.insert(QString::fromUtf8("reason"), QString::fromUtf8("error: ") + failure);
    failed.insert(QString::fromUtf8("device"), deviceName());
    co_return failed;
}

} // namespace qm
