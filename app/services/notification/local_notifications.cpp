#include "services/notification/local_notifications.h"

#include "foundation/services.h"

namespace qm {

LocalNotifications &LocalNotifications::instance() { return StaticService<LocalNotifications>::instance(); }

void LocalNotifications::show(const LocalNotification &notification) {
    cancel(notification.id);
    m_active.append(notification);
}

void LocalNotifications::cancel(int id) {
    m_active.removeIf([id](const LocalNotification &n) { return n.id == id; });
}

void LocalNotifications::resetForTests() {
    m_initialized = false;
    m_active.clear();
}

} // namespace qm
