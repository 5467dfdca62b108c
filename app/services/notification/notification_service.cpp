#include "services/notification/notification_service.h"

#include "services/notification/local_notifications.h"

#include <QHash>

namespace qm {

void NotificationService::showTurnCompletedLocally(const QString &text, const QString &conversationId,
                                                   const QString &title) {
    LocalNotification notice;
    // One notice per conversation: its id is drawn from the conversation's id.
    notice.id = static_cast<int>(qHash(conversationId) & 0x3fffffff);
    notice.title = title;
    notice.text = text;
    notice.channelId = QString::fromLatin1(kTurnChannelId);
    notice.channelName = QStringLiteral("Agent replies");
    notice.payload = conversationId;
    LocalNotifications::instance().show(notice);
}

} // namespace qm
