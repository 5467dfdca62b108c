#include "desktop/notifications/desktop_notification_service.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/device/channel/device_tool_service.h"
#include "services/notification/local_notifications.h"

#include <exception>

namespace qm {

QCoro::Task<void> DesktopNotificationService::initialize() {
    if (!m_ready) {
        DeviceToolService::setNotificationHandler([](QVariantMap frame) {
            return DesktopNotificationService::instance().handleChannelFrame(std::move(frame));
        });
    }
    m_ready = true;
    co_return;
}

QCoro::Task<void> DesktopNotificationService::handleChannelFrame(QVariantMap frame) {
    try {
        const QString id = scalarText(frame.value(QStringLiteral("id"))).trimmed();
        if (!id.isEmpty() && m_seenIds.contains(id))
            co_return;
        const QString title = scalarText(frame.value(QStringLiteral("title"))).trimmed();
        if (title.isEmpty())
            co_return;
        if (!id.isEmpty()) {
            m_seenIds.append(id);
            while (m_seenIds.size() > kRememberedIds)
                m_seenIds.removeFirst();
        }
        const QVariantMap data = mapOf(frame.value(QStringLiteral("data")));
        QString sender = scalarText(data.value(QStringLiteral("senderName"))).trimmed();
        if (sender.isEmpty())
            sender = scalarText(data.value(QStringLiteral("agentName"))).trimmed();
        LocalNotification shown;
        shown.id = static_cast<int>(qHash(id.isEmpty() ? title : id) & 0x7FFFFFFF);
        shown.title = title;
        shown.text = scalarText(frame.value(QStringLiteral("body")));
        shown.channelId = QStringLiteral("device_channel");
        shown.channelName = sender.isEmpty() ? QStringLiteral("Quillmere") : sender;
        LocalNotifications::instance().show(shown);
    } catch (const std::exception &e) {
        log::print(QStringLiteral("[desktop-notify] frame handling failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log::print(QStringLiteral("[desktop-notify] frame handling failed: unknown error"));
    }
}

void DesktopNotificationService::resetForTests() {
    m_ready = false;
    m_seenIds.clear();
}

} // namespace qm
