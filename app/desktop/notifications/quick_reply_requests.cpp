#include "desktop/notifications/quick_reply_requests.h"

#include "desktop/notifications/desktop_notification_service.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "services/notification/desktop_toasts.h"

#include <QQmlEngine>

namespace qm {

QuickReplyRequests &QuickReplyRequests::instance() {
    return StaticService<QuickReplyRequests>::instance([] { return deletedLater(new QuickReplyRequests()); });
}

QuickReplyRequests *QuickReplyRequests::create(QQmlEngine *, QJSEngine *) {
    QuickReplyRequests *requests = &instance();
    QQmlEngine::setObjectOwnership(requests, QQmlEngine::CppOwnership);
    return requests;
}

QuickReplyRequests::QuickReplyRequests() {
    connect(&DesktopToasts::instance(), &DesktopToasts::replyRequested, this,
            [this](const QString &argument, const QString &title, const QString &placeholder) {
                request(argument, title, placeholder);
            });
}

void QuickReplyRequests::request(const QString &argument, const QString &title, const QString &placeholder) {
    m_argument = argument;
    m_title = title;
    m_placeholder = placeholder;
    Q_EMIT changed();
    spawn(DesktopNotificationService::instance().surfaceAppForNotification());
}

bool QuickReplyRequests::send(const QString &text) {
    const QString reply = text.trimmed();
    if (!isOpen() || reply.isEmpty())
        return false;
    const QString argument = m_argument;
    cancel();
    DesktopToasts::instance().submitReply(argument, reply);
    return true;
}

void QuickReplyRequests::cancel() {
    if (!isOpen())
        return;
    m_argument.clear();
    m_title.clear();
    m_placeholder.clear();
    Q_EMIT changed();
}

} // namespace qm
