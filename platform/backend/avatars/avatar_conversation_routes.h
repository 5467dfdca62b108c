#pragma once
// The embedded backend's avatar-to-avatar threads. A thread is the top-level document
// conversations/{id} with its messages in conversations/{id}/messages; the app only
// reads them, every write goes through these routes, acting for the token's user:
//
//   POST /api/v1/avatar/conversations/get-or-create  {"userId", "avatarId", "targetAvatarId"}:
//        one thread per pair of avatars (its id made from the sorted pair), with both
//        "participants" ({"userId", "avatarId", "avatarName", "imageUrl"}),
//        "participantUserIds" and "type" "avatar"; 200 {"conversationId", "isNew"}.
//        403 when "userId" is not the caller or "avatarId" not the caller's avatar, 404
//        for an unknown target, 400 for a blank or equal pair.
//   POST /api/v1/avatar/conversations/{id}/messages  {"userId", "avatarId", "text",
//        "clientMessageId", "attachments"?, "replyToMessageId"?}: stored under its
//        clientMessageId (a repeat writes nothing and answers the stored one), "createdAt"
//        the server's time, the reply's preview and sender taken from the replied
//        message; the thread's "lastMessage", "messageCount", "updatedAt" and the other
//        side's unread count follow. Nobody answers on anyone's behalf. When the other
//        user's presence (users/{uid}/presence/chat "activeConversationId") does not name
//        the thread, their devices get a "notification" frame of type "avatar_message".
//        200 {"message": {"id", "createdAt"}, "duplicate"}.
//   POST /api/v1/avatar/conversations/{id}/read      {"userId"}: the caller's read cursor
//        is now, their unread count 0.
//   POST /api/v1/avatar/conversations/{id}/clear     {"userId"}: the caller's cleared
//        time is now (older messages stay hidden for them), their unread count 0.
//
// On a thread: 404 when it does not exist, 403 when the caller is not a participant or
// "userId" is not the caller. A malformed body is 400; another method 405.

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class AvatarConversationRoutes {
public:
    static constexpr const char *kPrefix = "/api/v1/avatar/conversations/";
    static constexpr int kMaxTextChars = 20000;
    static constexpr int kMaxAttachments = 10;

    // Sends a frame to every registered device of the person.
    using FrameSender = std::function<void(const QString &uid, const QVariantMap &frame)>;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   FrameSender sender);

    // The thread id of two avatars, whatever their order: "avc_" and 32 hex digits of
    // the SHA-256 of the sorted pair.
    static QString threadIdFor(const QString &avatarA, const QString &avatarB);
};

} // namespace qm::platform
