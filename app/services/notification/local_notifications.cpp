#include "services/notification/local_notifications.h"

#include "foundation/services.h"

namespace qm {

LocalNotifications &LocalNotifications::instance() { return StaticService<LocalNotifications>::instance(); }

void LocalNotifications::show(const LocalNotification &notification) {
    cancel(notification.id);
    m_active.append(notification);
    if (m_presenter && !notification.ongoing && !notification.payload.isEmpty() &&
        notification.channelId != QLatin1String("desktop")) {
        try {
            m_presenter(notification);
        } catch (...) {
        }
    }
}

void LocalNotifications::cancel(int id) {
    m_active.removeIf([id](const LocalNotification &n) { return n.id == id; });
}

void LocalNotifications::resetForTests() {
    m_initialized = false;
    m_active.clear();
    m_presenter = {};
}

} // namespace qm
