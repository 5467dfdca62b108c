#include "services/notification/notification_history_notice.h"

namespace qm {

NotificationHistoryNotice &NotificationHistoryNotice::instance() {
    static NotificationHistoryNotice notice;
    return notice;
}

} // namespace qm
