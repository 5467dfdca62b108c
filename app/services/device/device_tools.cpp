#include "services/device/device_tools.h"

#include "foundation/clock.h"

namespace qm {

QCoro::Task<DeviceToolResult> DeviceTools::execute(QString name, QVariantMap args, DeviceToolProgress onProgress,
                                                   std::optional<QString> agentId, std::optional<QString> grantName,
                                                   bool remote) {
    Q_UNUSED(onProgress);
    Q_UNUSED(agentId);
    Q_UNUSED(grantName);
    Q_UNUSED(remote);
    // Handlers nobody watches read "attended" false, unless the caller said otherwise.
    if (!attended && !args.contains(QStringLiteral("attended")))
        args.insert(QStringLiteral("attended"), false);
    co_return DeviceToolResult::failed(QStringLiteral("unknown device tool: ") + name);
}

void DeviceTools::beginRun(const QString &previousReply, const QString &personMessage,
                           const QStringList &personsWords) {
    personsMessages = personsWords;
    m_personMessage = personMessage.trimmed();
    m_previousReply = previousReply;
    m_runStamp = QString::number(Clock::instance().nowUs());
    m_plannedDeletes.clear();
}

void DeviceTools::planRound(const QList<QPair<QString, QVariantMap>> &calls) {
    QStringList deletes;
    for (const auto &call : calls) {
        if (call.first != QLatin1String("file_op"))
            continue;
        if (call.second.value(QStringLiteral("action")).toString().trimmed() != QLatin1String("delete"))
            continue;
        const QString path = call.second.value(QStringLiteral("path")).toString().trimmed();
        if (!path.isEmpty())
            deletes << path;
    }
    m_plannedDeletes = deletes;
}

void DeviceTools::newConversation() {
    outsideWordsSeen = false;
    personsMessages.clear();
    m_personMessage.clear();
    m_previousReply.clear();
    m_plannedDeletes.clear();
}

} // namespace qm
