#include "services/agent/runs/run_stop_listener.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/runs/agent_run_status.h"

#include <exception>
#include <memory>

namespace qm {

bool RunStopListener::stopAsked(const std::optional<QVariantMap> &data) {
    if (!data)
        return false;
    // Any stop mark that is not blank asks to stop: a time, a text, a flag, even a map.
    const QVariant requested = data->value(QStringLiteral("stopRequestedAt"));
    if (!isNull(requested) && !textForm(requested).trimmed().isEmpty())
        return true;
    return textForm(data->value(QStringLiteral("phase"))).trimmed() == QLatin1String("stopping");
}

platform::ListenerRegistration RunStopListener::watch(std::function<void()> onStop, const QString &runId,
                                                      const QString &userId) {
    const QString uid = userId.trimmed();
    const QString run = runId.trimmed();
    if (uid.isEmpty() || run.isEmpty())
        return {};
    auto fired = std::make_shared<bool>(false);
    auto action = std::make_shared<std::function<void()>>(std::move(onStop));
    try {
        return platform::Platform::instance().documents().listen(
            AgentRunStatus::ref(uid, run),
            [fired, action](const platform::DocumentSnapshot &snapshot) {
                if (*fired)
                    return;
                const std::optional<QVariantMap> data =
                    snapshot.exists ? std::optional<QVariantMap>(snapshot.data) : std::nullopt;
                if (!stopAsked(data))
                    return;
                *fired = true;
                if (*action)
                    (*action)();
            },
            [](const platform::DocumentStoreError &error) {
                log::devLog(QStringLiteral("agent_runs"),
                            QStringLiteral("stop listener error: ") + QString::fromUtf8(error.what()));
            });
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("agent_runs"),
                    QStringLiteral("stop listener failed: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

} // namespace qm
