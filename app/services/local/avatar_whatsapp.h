#pragma once
// An avatar's WhatsApp link, as the avatar management screens use it: the state of the
// link, linking a number by pairing code, giving an account to an avatar or taking it
// back, unlinking, the avatar's awareness of the account, learning from its chats and
// repairing this computer's place on the device mesh. Everything but learning goes to
// the local helper service; learning is a tool of the main backend. No function fails:
// each gives what the screen shows.

#include "services/avatar/social/avatar_whatsapp_view.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarWhatsApp {
public:
    static constexpr qint64 kDefaultTimeoutMs = 20'000;
    static constexpr qint64 kLinkTimeoutMs = 60'000;
    static constexpr qint64 kUnlinkTimeoutMs = 30'000;
    static constexpr qint64 kLearnTimeoutMs = 90'000;

    static QCoro::Task<AvatarWhatsAppView> view(QString avatarId);
    // The service's answer ("code", "expiresInSeconds", "alreadyLinked"), or with
    // "_error" holding words for the person.
    static QCoro::Task<QVariantMap> link(QString avatarId, QString avatarName, QString phone);
    // None on success, else the service's words.
    static QCoro::Task<std::optional<QString>> assign(QString account, QString avatarId, QString avatarName);
    static QCoro::Task<std::optional<QString>> unassign(QString account);
    static QCoro::Task<std::optional<QString>> unlink(QString account);
    static QCoro::Task<std::optional<QString>> setAwareness(QString account, bool awareness);
    // The words to show.
    static QCoro::Task<QString> learn(QString avatarId);
    // Whether the repair of this computer's mesh link reached a good state.
    static QCoro::Task<bool> reconnect();
    // The words the connect sheet shows for a failed code request.
    static QString linkErrorWords(const QVariant &error);

    // One local service method; a failure comes back as {"_error": its words}.
    static QCoro::Task<QVariantMap> local(QString method, QVariantMap params = {},
                                          qint64 timeoutMs = kDefaultTimeoutMs);
    // The backend tool's result with "_ok", or none.
    static QCoro::Task<std::optional<QVariantMap>> tool(QString avatarId);
};

} // namespace qm
