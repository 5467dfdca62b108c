#include "platform/backend/avatars/avatar_conversation_routes.h"
#include "platform/backend/server/store_refusal.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QCryptographicHash>

#include <algorithm>

namespace qm::platform {

namespace {

const QString kGetOrCreate = QStringLiteral("get-or-create");

QString routeText(const QVariant &value) { return stringText(value).trimmed(); }

// Ids of these routes name documents: no slashes, nothing blank, nothing huge.
bool usableId(const QString &id) { return !id.isEmpty() && id.size() <= 200 && !id.contains(QLatin1Char('/')); }

DocumentReference threadDoc(const QString &id) { return DocumentStore::doc(QStringLiteral("conversations/") + id); }

struct RouteAnswer {
    int status = 500;
    QVariantMap body;
};

RouteAnswer refusal(int status, const QString &message) { return {status, {{QStringLiteral("error"), message}}}; }

// Runs a route's transaction, which makes the route's answer, and sends that answer;
// when the store refused, the refusal (too large, else 503: notDone and the store's
// words). Whether the answer went.
QCoro::Task<bool> transactAndAnswer(TransactionFunction fn, RouteAnswer &answer, std::shared_ptr<HttpExchange> exchange,
                                    QString notDone) {
    try {
        co_await Platform::instance().documents().runTransaction(fn);
    } catch (const std::exception &error) {
        if (!answerTooLarge(*exchange, error))
            exchange->respondError(503, notDone + QString::fromUtf8(error.what()));
        co_return false;
    }
    exchange->respondJson(answer.status, answer.body);
    co_return true;
}

// The avatar's owner and shown fields: avatars/{id}, else none.
struct AvatarFacts {
    QString userId;
    QString name;
    QString imageUrl;
};

QCoro::Task<std::optional<AvatarFacts>> avatarFacts(QString avatarId) {
    if (!usableId(avatarId))
        co_return std::nullopt;
    auto reading = Platform::instance().documents().get(DocumentStore::doc(QStringLiteral("avatars/") + avatarId));
    const DocumentSnapshot doc = co_await std::move(reading);
    if (!doc.exists)
        co_return std::nullopt;
    co_return AvatarFacts{routeText(doc.data.value(QStringLiteral("userId"))),
                          stringText(doc.data.value(QStringLiteral("name"))),
                          stringText(doc.data.value(QStringLiteral("imageUrl")))};
}

// Whether the avatar is one of the person's own: their copy under users/{uid}/avatars,
// or the public copy naming them.
QCoro::Task<std::optional<AvatarFacts>> ownAvatar(QString uid, QString avatarId) {
    if (!usableId(avatarId))
        co_return std::nullopt;
    auto reading = Platform::instance().documents().get(
        DocumentStore::doc(QStringLiteral("users/") + uid + QStringLiteral("/avatars/") + avatarId));
    const DocumentSnapshot own = co_await std::move(reading);
    auto publicReading = avatarFacts(avatarId);
    std::optional<AvatarFacts> facts = co_await std::move(publicReading);
    if (own.exists) {
        AvatarFacts mine{uid, stringText(own.data.value(QStringLiteral("name"))),
                         stringText(own.data.value(QStringLiteral("imageUrl")))};
        if (facts) {
            if (mine.name.isEmpty())
                mine.name = facts->name;
            if (mine.imageUrl.isEmpty())
                mine.imageUrl = facts->imageUrl;
        }
        co_return mine;
    }
    if (facts && facts->userId == uid)
        co_return facts;
    co_return std::nullopt;
}

QVariantMap participant(const QString &userId, const QString &avatarId, const AvatarFacts &facts) {
    return {{QStringLiteral("userId"), userId},
            {QStringLiteral("avatarId"), avatarId},
            {QStringLiteral("avatarName"), facts.name},
            {QStringLiteral("imageUrl"), facts.imageUrl}};
}

// The participant entry of the caller's avatar in a thread, else none.
std::optional<QVariantMap> participantOf(const QVariantMap &thread, const QString &uid, const QString &avatarId) {
    for (const QVariant &entry : listOf(thread.value(QStringLiteral("participants")))) {
        const QVariantMap map = mapOf(entry);
        if (routeText(map.value(QStringLiteral("userId"))) == uid &&
            (avatarId.isEmpty() || routeText(map.value(QStringLiteral("avatarId"))) == avatarId))
            return map;
    }
    return std::nullopt;
}

// The other participant than the given avatar.
std::optional<QVariantMap> otherParticipant(const QVariantMap &thread, const QString &avatarId) {
    for (const QVariant &entry : listOf(thread.value(QStringLiteral("participants")))) {
        const QVariantMap map = mapOf(entry);
        if (!map.isEmpty() && routeText(map.value(QStringLiteral("avatarId"))) != avatarId)
            return map;
    }
    return std::nullopt;
}

// The attachments as stored: maps with a text "url", their kind and name as text.
QVariantList cleanAttachments(const QVariant &value) {
    QVariantList out;
    for (const QVariant &entry : listOf(value)) {
        const QVariantMap map = mapOf(entry);
        const QString url = routeText(map.value(QStringLiteral("url")));
        if (url.isEmpty())
            continue;
        QVariantMap kept{{QStringLiteral("url"), url},
                         {QStringLiteral("name"), stringText(map.value(QStringLiteral("name")))},
                         {QStringLiteral("kind"), stringText(map.value(QStringLiteral("kind"))).toLower()}};
        if (const std::optional<qint64> bytes = truncatedNumber(map.value(QStringLiteral("bytes"))))
            kept.insert(QStringLiteral("bytes"), *bytes);
        out.append(kept);
        if (out.size() >= AvatarConversationRoutes::kMaxAttachments)
            break;
    }
    return out;
}

QString previewOf(const QString &text, const QVariantList &attachments) {
    const QString trimmed = text.simplified();
    if (!trimmed.isEmpty())
        return trimmed.left(120);
    if (attachments.isEmpty())
        return {};
    return attachments.size() == 1 ? QStringLiteral("Attachment")
                                   : QString::number(attachments.size()) + QStringLiteral(" attachments");
}

QCoro::Task<void> serveGetOrCreate(QVariantMap body, std::shared_ptr<HttpExchange> exchange, QString uid) {
    const QString userId = routeText(body.value(QStringLiteral("userId")));
    const QString avatarId = routeText(body.value(QStringLiteral("avatarId")));
    const QString targetId = routeText(body.value(QStringLiteral("targetAvatarId")));
    if (!usableId(avatarId) || !usableId(targetId) || avatarId == targetId) {
        exchange->respondError(400, QStringLiteral("Give \"avatarId\" and a different \"targetAvatarId\"."));
        co_return;
    }
    if (userId != uid) {
        exchange->respondError(403, QStringLiteral("You can only start chats for yourself."));
        co_return;
    }
    auto owning = ownAvatar(uid, avatarId);
    const std::optional<AvatarFacts> mine = co_await std::move(owning);
    if (!mine) {
        exchange->respondError(403, QStringLiteral("That avatar is not yours."));
        co_return;
    }
    auto targeting = avatarFacts(targetId);
    const std::optional<AvatarFacts> target = co_await std::move(targeting);
    if (!target || target->userId.isEmpty()) {
        exchange->respondError(404, QStringLiteral("There is no such avatar."));
        co_return;
    }

    const QString id = AvatarConversationRoutes::threadIdFor(avatarId, targetId);
    const DocumentReference ref = threadDoc(id);
    RouteAnswer answer;
    const AvatarFacts me = *mine;
    const AvatarFacts them = *target;
    auto fn = [&answer, ref, id, uid, avatarId, targetId, me, them](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot existing = co_await tx.get(ref);
        if (existing.exists) {
            answer = {200, {{QStringLiteral("conversationId"), id}, {QStringLiteral("isNew"), false}}};
            co_return;
        }
        const QDateTime at = Clock::instance().now().toUTC();
        QStringList users{uid};
        if (them.userId != uid)
            users.append(them.userId);
        QVariantMap unread;
        for (const QString &user : users)
            unread.insert(user, 0);
        tx.set(ref,
               QVariantMap{{QStringLiteral("type"), QStringLiteral("avatar")},
                           {QStringLiteral("participants"),
                            QVariantList{participant(uid, avatarId, me), participant(them.userId, targetId, them)}},
                           {QStringLiteral("participantUserIds"), QVariant(users)},
                           {QStringLiteral("title"), me.name + QStringLiteral(" & ") + them.name},
                           {QStringLiteral("messageCount"), 0},
                           {QStringLiteral("unreadCounts"), unread},
                           {QStringLiteral("createdAt"), at},
                           {QStringLiteral("updatedAt"), at}});
        answer = {200, {{QStringLiteral("conversationId"), id}, {QStringLiteral("isNew"), true}}};
    };
    auto answering = transactAndAnswer(fn, answer, exchange, QStringLiteral("The chat could not be started: "));
    co_await std::move(answering);
}

struct Delivery {
    QString otherUserId;
    QVariantMap frame;
};

QCoro::Task<void> serveMessage(QString threadId, QVariantMap body, std::shared_ptr<HttpExchange> exchange, QString uid,
                               AvatarConversationRoutes::FrameSender sender) {
    const QString userId = routeText(body.value(QStringLiteral("userId")));
    const QString avatarId = routeText(body.value(QStringLiteral("avatarId")));
    const QString clientId = routeText(body.value(QStringLiteral("clientMessageId")));
    const QString text = stringText(body.value(QStringLiteral("text")));
    const QVariantList attachments = cleanAttachments(body.value(QStringLiteral("attachments")));
    const QString replyTo = routeText(body.value(QStringLiteral("replyToMessageId")));
    if (!usableId(clientId) || (!body.contains(QStringLiteral("text")) && attachments.isEmpty())) {
        exchange->respondError(400, QStringLiteral("Give \"clientMessageId\" and a \"text\" or attachments."));
        co_return;
    }
    if (text.trimmed().isEmpty() && attachments.isEmpty()) {
        exchange->respondError(400, QStringLiteral("A message needs text or an attachment."));
        co_return;
    }
    if (text.size() > AvatarConversationRoutes::kMaxTextChars) {
        exchange->respondError(400, QStringLiteral("The message is too long."));
        co_return;
    }
    if (userId != uid) {
        exchange->respondError(403, QStringLiteral("You can only send as yourself."));
        co_return;
    }

    const DocumentReference ref = threadDoc(threadId);
    const DocumentReference messageRef = ref.collection(QStringLiteral("messages")).doc(clientId);
    const std::optional<DocumentReference> replyRef =
        usableId(replyTo) ? std::optional<DocumentReference>(ref.collection(QStringLiteral("messages")).doc(replyTo))
                          : std::nullopt;
    RouteAnswer answer;
    std::optional<Delivery> delivery;
    auto fn = [&answer, &delivery, ref, messageRef, replyRef, threadId, uid, avatarId, clientId, text, attachments,
               replyTo](Transaction &tx) -> QCoro::Task<void> {
        delivery.reset();
        const DocumentSnapshot thread = co_await tx.get(ref);
        if (!thread.exists) {
            answer = refusal(404, QStringLiteral("There is no such chat."));
            co_return;
        }
        const std::optional<QVariantMap> mine = participantOf(thread.data, uid, avatarId);
        if (!mine || avatarId.isEmpty()) {
            answer = refusal(403, QStringLiteral("You are not in this chat as that avatar."));
            co_return;
        }
        const DocumentSnapshot stored = co_await tx.get(messageRef);
        if (stored.exists) {
            // A repeat of a message already stored: nothing is written again.
            if (routeText(stored.data.value(QStringLiteral("senderUserId"))) != uid) {
                answer = refusal(409, QStringLiteral("That message id is taken."));
                co_return;
            }
            answer = {200,
                      {{QStringLiteral("message"),
                        QVariantMap{{QStringLiteral("id"), clientId},
                                    {QStringLiteral("createdAt"), stored.data.value(QStringLiteral("createdAt"))}}},
                       {QStringLiteral("duplicate"), true}}};
            co_return;
        }
        DocumentSnapshot replied;
        if (replyRef)
            replied = co_await tx.get(*replyRef);

        const QDateTime at = Clock::instance().now().toUTC();
        const QString senderName = stringText(mine->value(QStringLiteral("avatarName")));
        QVariantMap message{
            {QStringLiteral("content"), text},
            {QStringLiteral("senderUserId"), uid},
            {QStringLiteral("senderAvatarId"), avatarId},
            {QStringLiteral("senderAvatarName"), senderName},
            {QStringLiteral("senderAvatarImageUrl"), stringText(mine->value(QStringLiteral("imageUrl")))},
            {QStringLiteral("clientMessageId"), clientId},
            {QStringLiteral("createdAt"), at}};
        if (!attachments.isEmpty())
            message.insert(QStringLiteral("attachments"), attachments);
        if (replied.exists) {
            message.insert(QStringLiteral("replyToMessageId"), replyTo);
            message.insert(QStringLiteral("replyPreview"),
                           previewOf(stringText(replied.data.value(QStringLiteral("content"))),
                                     listOf(replied.data.value(QStringLiteral("attachments")))));
            message.insert(QStringLiteral("replySenderName"),
                           stringText(replied.data.value(QStringLiteral("senderAvatarName"))));
        }
        tx.set(messageRef, message);

        const std::optional<QVariantMap> other = otherParticipant(thread.data, avatarId);
        const QString otherUser = other ? routeText(other->value(QStringLiteral("userId"))) : QString();
        QVariantMap unread = mapOf(thread.data.value(QStringLiteral("unreadCounts")));
        if (!otherUser.isEmpty())
            unread.insert(otherUser, truncatedNumber(unread.value(otherUser)).value_or(0) + 1);
        const QString preview = previewOf(text, attachments);
        tx.set(ref,
               QVariantMap{{QStringLiteral("lastMessage"), QVariantMap{{QStringLiteral("preview"), preview},
                                                                       {QStringLiteral("senderAvatarId"), avatarId},
                                                                       {QStringLiteral("senderAvatarName"), senderName},
                                                                       {QStringLiteral("id"), clientId},
                                                                       {QStringLiteral("at"), at}}},
                           {QStringLiteral("messageCount"),
                            truncatedNumber(thread.data.value(QStringLiteral("messageCount"))).value_or(0) + 1},
                           {QStringLiteral("unreadCounts"), unread},
                           {QStringLiteral("updatedAt"), at}},
               SetOptions::fields({QStringLiteral("lastMessage"), QStringLiteral("messageCount"),
                                   QStringLiteral("unreadCounts"), QStringLiteral("updatedAt")}));
        answer = {200,
                  {{QStringLiteral("message"),
                    QVariantMap{{QStringLiteral("id"), clientId}, {QStringLiteral("createdAt"), isoString(at)}}},
                   {QStringLiteral("duplicate"), false}}};
        if (!otherUser.isEmpty() && otherUser != uid) {
            const QString title = senderName.isEmpty() ? QStringLiteral("New message") : senderName;
            delivery = Delivery{
                otherUser,
                {{QStringLiteral("type"), QStringLiteral("notification")},
                 {QStringLiteral("id"), QStringLiteral("avm_") + clientId},
                 {QStringLiteral("title"), title},
                 {QStringLiteral("body"), preview},
                 {QStringLiteral("data"), QVariantMap{{QStringLiteral("type"), QStringLiteral("avatar_message")},
                                                      {QStringLiteral("conversationId"), threadId},
                                                      {QStringLiteral("senderAvatarId"), avatarId},
                                                      {QStringLiteral("messageId"), clientId}}}}};
        }
    };
    auto answering = transactAndAnswer(fn, answer, exchange, QStringLiteral("The message could not be stored: "));
    const bool answered = co_await std::move(answering);
    if (!answered)
        co_return;

    if (delivery && sender) {
        // The other person is told unless they are looking at this thread right now.
        try {
            auto reading = Platform::instance().documents().get(DocumentStore::doc(
                QStringLiteral("users/") + delivery->otherUserId + QStringLiteral("/presence/chat")));
            const DocumentSnapshot presence = co_await std::move(reading);
            if (routeText(presence.data.value(QStringLiteral("activeConversationId"))) != threadId)
                sender(delivery->otherUserId, delivery->frame);
        } catch (...) {
            sender(delivery->otherUserId, delivery->frame);
        }
    }
}

// "read" and "clear": the caller's cursor or cleared time is now, their unread count 0.
QCoro::Task<void> serveMark(QString threadId, QString verb, QVariantMap body, std::shared_ptr<HttpExchange> exchange,
                            QString uid) {
    if (routeText(body.value(QStringLiteral("userId"))) != uid) {
        exchange->respondError(403, QStringLiteral("You can only do this for yourself."));
        co_return;
    }
    const DocumentReference ref = threadDoc(threadId);
    RouteAnswer answer;
    auto fn = [&answer, ref, uid, verb](Transaction &tx) -> QCoro::Task<void> {
        const DocumentSnapshot thread = co_await tx.get(ref);
        if (!thread.exists) {
            answer = refusal(404, QStringLiteral("There is no such chat."));
            co_return;
        }
        if (!participantOf(thread.data, uid, QString())) {
            answer = refusal(403, QStringLiteral("You are not in this chat."));
            co_return;
        }
        const QDateTime at = Clock::instance().now().toUTC();
        const QString field =
            verb == QLatin1String("read") ? QStringLiteral("readCursors") : QStringLiteral("clearedAt");
        QVariantMap marks = mapOf(thread.data.value(field));
        marks.insert(uid, at);
        QVariantMap unread = mapOf(thread.data.value(QStringLiteral("unreadCounts")));
        unread.insert(uid, 0);
        tx.set(ref, QVariantMap{{field, marks}, {QStringLiteral("unreadCounts"), unread}},
               SetOptions::fields({field, QStringLiteral("unreadCounts")}));
        answer = {200, {{QStringLiteral("success"), true}, {QStringLiteral("at"), isoString(at)}}};
    };
    auto answering = transactAndAnswer(fn, answer, exchange, QStringLiteral("The chat could not be updated: "));
    co_await std::move(answering);
}

} // namespace

bool AvatarConversationRoutes::handles(const QString &path) { return path.startsWith(QLatin1String(kPrefix)); }

QString AvatarConversationRoutes::threadIdFor(const QString &avatarA, const QString &avatarB) {
    const QString low = std::min(avatarA, avatarB);
    const QString high = std::max(avatarA, avatarB);
    const QByteArray digest =
        QCryptographicHash::hash((low + QLatin1Char('\n') + high).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("avc_") + QString::fromLatin1(digest.toHex().left(32));
}

QCoro::Task<void> AvatarConversationRoutes::serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                                  QString uid, FrameSender sender) {
    if (!onlyMethod(request, *exchange, "POST"))
        co_return;
    const std::optional<QVariantMap> body = json::decodeMap(request.body);
    if (!body) {
        exchange->respondError(400, QStringLiteral("The body must be a JSON object."));
        co_return;
    }
    if (uid.isEmpty()) {
        exchange->respondError(401, QStringLiteral("Sign in first."));
        co_return;
    }
    const QString rest = request.path.mid(QString::fromLatin1(kPrefix).size());
    if (rest == kGetOrCreate) {
        co_await serveGetOrCreate(*body, exchange, uid);
        co_return;
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString threadId = slash > 0 ? rest.left(slash) : QString();
    const QString verb = slash > 0 ? rest.mid(slash + 1) : QString();
    if (!usableId(threadId) ||
        (verb != QLatin1String("messages") && verb != QLatin1String("read") && verb != QLatin1String("clear"))) {
        exchange->respondError(404, QStringLiteral("There is no such chat call."));
        co_return;
    }
    if (verb == QLatin1String("messages"))
        co_await serveMessage(threadId, *body, exchange, uid, std::move(sender));
    else
        co_await serveMark(threadId, verb, *body, exchange, uid);
}

} // namespace qm::platform
