#include "services/feed/comments_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/social/avatar_privacy.h"
#include "services/avatar/social/block_service.h"
#include "services/publishing/quill_feed_publish_service.h"

#include <QSet>
#include <QUrl>

#include <vector>

namespace qm {

namespace {

using platform::DocumentStore;

std::optional<QString> commentsUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

std::optional<QString> optionalText(const QVariantMap &data, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = data.value(QLatin1String(key));
        if (!value.isValid() || isNull(value))
            continue;
        if (value.metaType().id() != QMetaType::QString)
            throw std::invalid_argument(std::string("comment field ") + key + " is not text");
        return value.toString();
    }
    return std::nullopt;
}

QDateTime parseCreatedAt(const QVariant &value) {
    const QDateTime now = Clock::instance().now();
    if (!value.isValid() || isNull(value))
        return now;
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (isNumber(value)) {
        const qint64 n = truncatedNumber(value).value_or(0);
        return n <= 9'999'999'999LL ? QDateTime::fromSecsSinceEpoch(n) : QDateTime::fromMSecsSinceEpoch(n);
    }
    if (value.metaType().id() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return parsed.isValid() ? parsed : now;
    }
    if (isMap(value)) {
        const QVariantMap map = value.toMap();
        for (const char *key : {"milliseconds", "millisecondsSinceEpoch"}) {
            if (isNumber(map.value(QLatin1String(key))))
                return QDateTime::fromMSecsSinceEpoch(truncatedNumber(map.value(QLatin1String(key))).value_or(0));
        }
        for (const char *key : {"seconds", "_seconds"}) {
            if (isNumber(map.value(QLatin1String(key))))
                return QDateTime::fromMSecsSinceEpoch(truncatedNumber(map.value(QLatin1String(key))).value_or(0) *
                                                      1000);
        }
    }
    return now;
}

QString counterField(const QString &collection) {
    static const QStringList counted{QStringLiteral("videos"), QStringLiteral("music"),
                                     QStringLiteral("quill_feed_posts")};
    return counted.contains(collection) ? QStringLiteral("commentCount") : QStringLiteral("commentsCount");
}

bool safeSegment(const QString &segment) { return !segment.isEmpty() && !segment.contains(QLatin1Char('/')); }

// One snapshot as the list the screens show: blocked authors left out, each
// comment's name and picture from its avatar's public document.
QCoro::Task<QList<LoopComment>> commentsWithCurrentAuthors(platform::QuerySnapshot snapshot) {
    QList<platform::DocumentSnapshot> kept;
    QStringList avatarIds;
    for (const auto &doc : snapshot.documents) {
        QString author = stringText(doc.data.value(QStringLiteral("userId")));
        if (author.isEmpty())
            author = stringText(doc.data.value(QStringLiteral("creatorId")));
        if (BlockService::instance().isHidden(author))
            continue;
        kept.append(doc);
        QString avatar = stringText(doc.data.value(QStringLiteral("creatorAvatarId")));
        if (avatar.isEmpty())
            avatar = stringText(doc.data.value(QStringLiteral("avatarId")));
        if (safeSegment(avatar) && !avatarIds.contains(avatar))
            avatarIds.append(avatar);
    }
    // The avatars' public documents, all read at once and awaited together. A private
    // profile hidden from this account, or a read the store refuses, hides the avatar;
    // any other failed read only leaves it without its current name and picture.
    struct AvatarRead {
        std::optional<QVariantMap> data;
        bool hidden = false;
    };
    const QString viewer = commentsUid().value_or(QString());
    auto readAvatar = [](QString id, QString viewerUid) -> QCoro::Task<AvatarRead> {
        AvatarRead out;
        try {
            auto reading =
                platform::Platform::instance().documents().get(DocumentStore::doc(QStringLiteral("avatars/") + id));
            const platform::DocumentSnapshot avatar = co_await std::move(reading);
            if (avatar.exists) {
                out.data = avatar.data;
                out.hidden = avatar_privacy::privateProfileHiddenFrom(avatar.data, viewerUid);
            }
        } catch (const std::exception &error) {
            out.hidden = avatar_privacy::isPermissionDenied(error);
        }
        co_return out;
    };
    std::vector<QCoro::Task<AvatarRead>> reads;
    reads.reserve(avatarIds.size());
    for (const QString &id : std::as_const(avatarIds))
        reads.push_back(readAvatar(id, viewer));
    QHash<QString, QVariantMap> avatars;
    QSet<QString> hiddenAvatars;
    for (qsizetype i = 0; i < avatarIds.size(); ++i) {
        const AvatarRead read = co_await std::move(reads[static_cast<size_t>(i)]);
        if (read.hidden)
            hiddenAvatars.insert(avatarIds.at(i));
        if (read.data)
            avatars.insert(avatarIds.at(i), *read.data);
    }
    QList<LoopComment> list;
    for (const auto &doc : std::as_const(kept)) {
        QVariantMap data = doc.data;
        QString avatar = stringText(data.value(QStringLiteral("creatorAvatarId")));
        if (avatar.isEmpty())
            avatar = stringText(data.value(QStringLiteral("avatarId")));
        if (hiddenAvatars.contains(avatar))
            continue;
        const QVariantMap profile = avatars.value(avatar);
        if (profile.value(QStringLiteral("name")).metaType().id() == QMetaType::QString) {
            data.insert(QStringLiteral("creatorName"), profile.value(QStringLiteral("name")));
            data.insert(QStringLiteral("creatorAvatarName"), profile.value(QStringLiteral("name")));
            data.insert(QStringLiteral("creatorAvatarUrl"), stringText(profile.value(QStringLiteral("imageUrl"))));
        }
        list.append(LoopComment::fromData(doc.id, data));
    }
    co_return list;
}

// The account ids of "likes" when it is a list: non-null entries as text, empty ones dropped.
QStringList parseLikes(const QVariantMap &data) {
    QStringList likes;
    const QVariant value = data.value(QStringLiteral("likes"));
    if (!isList(value))
        return likes;
    for (const QVariant &like : listOf(value)) {
        if (!like.isValid() || isNull(like))
            continue;
        const QString text = stringText(like);
        if (!text.isEmpty())
            likes.append(text);
    }
    return likes;
}

// "likesCount", else "likeCount", cut to a whole number; else "likes" when it is a
// number; else the number of parsed likes.
qint64 parseLikesCount(const QVariantMap &data, const QStringList &likes) {
    const QVariant count = data.contains(QStringLiteral("likesCount")) ? data.value(QStringLiteral("likesCount"))
                                                                       : data.value(QStringLiteral("likeCount"));
    if (isNumber(count))
        return truncatedNumber(count).value_or(0);
    if (isNumber(data.value(QStringLiteral("likes"))))
        return truncatedNumber(data.value(QStringLiteral("likes"))).value_or(0);
    return likes.size();
}

} // namespace

QVariantMap LoopComment::toMap() const {
    const auto orNone = [](const std::optional<QString> &v) { return v ? QVariant(*v) : QVariant::fromValue(nullptr); };
    return {{QStringLiteral("creatorId"), creatorId},
            {QStringLiteral("creatorName"), creatorName},
            {QStringLiteral("creatorAvatarUrl"), orNone(creatorAvatarUrl)},
            {QStringLiteral("creatorAvatarId"), orNone(creatorAvatarId)},
            {QStringLiteral("creatorAvatarName"), orNone(creatorAvatarName)},
            {QStringLiteral("text"), text},
            {QStringLiteral("createdAt"), platform::FieldValue::serverTimestamp()},
            {QStringLiteral("likesCount"), likesCount},
            {QStringLiteral("likes"), QVariant(likes)},
            {QStringLiteral("parentCommentId"), orNone(parentCommentId)},
            {QStringLiteral("replyCount"), replyCount}};
}

LoopComment LoopComment::fromData(const QString &id, const QVariantMap &data) {
    LoopComment c;
    c.id = id;
    c.creatorId = optionalText(data, {"creatorId", "userId"}).value_or(QString());
    c.creatorName = optionalText(data, {"creatorName"}).value_or(QStringLiteral("Anonymous"));
    c.creatorAvatarUrl = optionalText(data, {"creatorAvatarUrl"});
    c.creatorAvatarId = optionalText(data, {"creatorAvatarId", "avatarId"});
    c.creatorAvatarName = optionalText(data, {"creatorAvatarName", "avatarName"});
    c.text = optionalText(data, {"text", "comment"}).value_or(QString());
    c.likes = parseLikes(data);
    c.likesCount = parseLikesCount(data, c.likes);
    c.createdAt = parseCreatedAt(data.value(QStringLiteral("createdAt")));
    c.parentCommentId = optionalText(data, {"parentCommentId"});
    const QVariant replies = data.value(QStringLiteral("replyCount"));
    if (replies.isValid() && !isNull(replies)) {
        if (!isWholeNumber(replies))
            throw std::invalid_argument("comment field replyCount is not a whole number");
        c.replyCount = truncatedNumber(replies).value_or(0);
    }
    return c;
}

QHash<QString, std::shared_ptr<CommentsService::Thread>> &CommentsService::sharedThreads() {
    static QHash<QString, std::shared_ptr<Thread>> held;
    return held;
}

StreamSubscription CommentsService::getComments(const QString &collection, const QString &contentId,
                                                std::function<void(const QList<LoopComment> &)> onList,
                                                std::function<void(std::exception_ptr)> onError) {
    const QString key = keyOf(collection, contentId);
    std::shared_ptr<Thread> thread = sharedThreads().value(key);
    if (!thread) {
        const QString path = collection + QLatin1Char('/') + contentId + QStringLiteral("/comments");
        auto commentsQuery = [path](StreamHandlers<QList<LoopComment>> handlers) {
            auto open = std::make_shared<bool>(true);
            // Snapshots become lists one at a time, in the order they came.
            auto previous = std::make_shared<std::shared_ptr<Completer<void>>>();
            std::shared_ptr<platform::ListenerRegistration> registration;
            try {
                const auto query =
                    DocumentStore::collection(path).orderBy(QStringLiteral("createdAt")).limitToLast(kNewest);
                registration =
                    std::make_shared<platform::ListenerRegistration>(platform::Platform::instance().documents().listen(
                        query,
                        [handlers, open, previous](const platform::QuerySnapshot &snapshot) {
                            auto done = std::make_shared<Completer<void>>();
                            auto before = *previous;
                            *previous = done;
                            auto turning = [](platform::QuerySnapshot snap, StreamHandlers<QList<LoopComment>> h,
                                              std::shared_ptr<bool> stillOpen, std::shared_ptr<Completer<void>> wait,
                                              std::shared_ptr<Completer<void>> finished) -> QCoro::Task<void> {
                                if (wait)
                                    co_await wait->future();
                                try {
                                    auto listing = commentsWithCurrentAuthors(std::move(snap));
                                    const QList<LoopComment> list = co_await std::move(listing);
                                    if (*stillOpen)
                                        h.onValue(list);
                                } catch (...) {
                                    if (*stillOpen)
                                        h.onError(std::current_exception());
                                }
                                finished->complete();
                            };
                            spawn(turning(snapshot, handlers, open, before, done));
                        },
                        [handlers, open](const platform::DocumentStoreError &error) {
                            if (*open)
                                handlers.onError(std::make_exception_ptr(error));
                        }));
            } catch (const std::exception &) {
                handlers.onValue({});
            }
            return StreamSubscription([registration, open] {
                *open = false;
                if (registration)
                    registration->remove();
            });
        };
        thread = std::make_shared<Thread>(commentsQuery, Thread::kQueryGraceMs);
        sharedThreads().insert(key, thread);
    }
    StreamSubscription inner = thread->listen(std::move(onList), std::move(onError));
    auto innerHolder = std::make_shared<StreamSubscription>(std::move(inner));
    const std::weak_ptr<Thread> weak = thread;
    return StreamSubscription([innerHolder, weak, key] {
        innerHolder->cancel();
        // Once its grace has passed with nobody back, the thread disconnects and is
        // dropped, so the map holds only items someone looked at lately.
        Clock::instance().schedule(Thread::kQueryGraceMs + 1, [weak, key] {
            const auto thread = weak.lock();
            if (thread && thread->listenerCount() == 0 && !thread->isConnected() &&
                sharedThreads().value(key) == thread)
                sharedThreads().remove(key);
        });
    });
}

QCoro::Task<QString> CommentsService::addFeedPostComment(QString contentId, QString text, QString authorName,
                                                         std::optional<QString> avatarId,
                                                         std::optional<QString> avatarName,
                                                         std::optional<QString> parentCommentId) {
    const std::optional<QString> uid = commentsUid();
    if (!uid)
        throw std::runtime_error("User not authenticated");
    const QString trimmed = text.trimmed();
    if (trimmed.size() > kMaxFeedCommentUnits)
        throw CommentRefused(QString::fromLatin1(kTooLong));
    QVariantMap body{{QStringLiteral("userId"), *uid},
                     {QStringLiteral("avatarId"), avatarId.value_or(QString())},
                     {QStringLiteral("avatarName"), avatarName.value_or(authorName)},
                     {QStringLiteral("text"), trimmed}};
    if (parentCommentId && !parentCommentId->isEmpty())
        body.insert(QStringLiteral("parentCommentId"), *parentCommentId);
    const QString path = QStringLiteral("/api/v1/feed/posts/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(contentId)) + QStringLiteral("/comment");
    auto posting = ApiClient::post(path, body, {}, kFeedCommentTimeoutMs);
    const ApiResponse response = co_await std::move(posting);
    if (response.statusCode == 200 || response.statusCode == 201) {
        co_return scalarText(response.jsonMap().value(QStringLiteral("commentId")));
    }
    // A 403 or 429 with a "detail" text is the backend's refusal, shown as it says.
    if (const std::optional<QString> refusal = QuillFeedPublishService::refusalFrom(response))
        throw CommentRefused(*refusal);
    throw std::runtime_error(QStringLiteral("Comment failed (%1)").arg(response.statusCode).toStdString());
}

QCoro::Task<QString> CommentsService::addComment(QString collection, QString contentId, QString text,
                                                 QString authorName, std::optional<QString> avatarId,
                                                 std::optional<QString> avatarName, std::optional<QString> avatarUrl,
                                                 std::optional<QString> parentCommentId) {
    if (collection == QLatin1String("quill_feed_posts")) {
        auto adding = addFeedPostComment(contentId, text, authorName, avatarId, avatarName, parentCommentId);
        const QString id = co_await std::move(adding);
        co_return id;
    }
    try {
        const std::optional<QString> uid = commentsUid();
        if (!uid)
            throw std::runtime_error("User not authenticated");
        if (!safeSegment(collection) || !safeSegment(contentId))
            throw std::runtime_error("not an item");
        auto &store = platform::Platform::instance().documents();
        const auto item = DocumentStore::doc(collection + QLatin1Char('/') + contentId);
        auto reading = store.get(item);
        const platform::DocumentSnapshot content = co_await std::move(reading);
        if (!content.exists)
            log::print(QStringLiteral("[comments] no item ") + item.path() + QStringLiteral("; the comment is kept"));
        LoopComment comment;
        comment.creatorId = *uid;
        comment.creatorName = authorName;
        comment.creatorAvatarUrl = avatarUrl;
        comment.creatorAvatarId = avatarId;
        comment.creatorAvatarName = avatarName;
        comment.text = text;
        comment.parentCommentId = parentCommentId;
        auto writing = store.add(DocumentStore::collection(item.path() + QStringLiteral("/comments")), comment.toMap());
        const platform::DocumentReference made = co_await std::move(writing);
        if (content.exists) {
            try {
                auto counting = store.update(item, {{counterField(collection), platform::FieldValue::increment(1)}});
                co_await std::move(counting);
            } catch (const std::exception &error) {
                log::print(QStringLiteral("[comments] counter not raised: ") + QString::fromUtf8(error.what()));
            }
        }
        if (parentCommentId && safeSegment(*parentCommentId)) {
            try {
                auto counting =
                    store.update(DocumentStore::doc(item.path() + QStringLiteral("/comments/") + *parentCommentId),
                                 {{QStringLiteral("replyCount"), platform::FieldValue::increment(1)}});
                co_await std::move(counting);
            } catch (const std::exception &error) {
                log::print(QStringLiteral("[comments] reply count not raised: ") + QString::fromUtf8(error.what()));
            }
        }
        co_return made.id();
    } catch (const std::exception &error) {
        const QString message = QStringLiteral("Failed to add comment: ") + QString::fromUtf8(error.what());
        log::print(message);
        throw std::runtime_error(message.toStdString());
    }
}

QCoro::Task<void> CommentsService::deleteComment(QString collection, QString commentId, QString contentId) {
    try {
        const std::optional<QString> uid = commentsUid();
        if (!uid)
            throw std::runtime_error("User not authenticated");
        if (!safeSegment(collection) || !safeSegment(contentId) || !safeSegment(commentId))
            throw std::runtime_error("Comment not found");
        auto &store = platform::Platform::instance().documents();
        const auto item = DocumentStore::doc(collection + QLatin1Char('/') + contentId);
        const auto ref = DocumentStore::doc(item.path() + QStringLiteral("/comments/") + commentId);
        auto reading = store.get(ref);
        const platform::DocumentSnapshot comment = co_await std::move(reading);
        if (!comment.exists)
            throw std::runtime_error("Comment not found");
        if (stringText(comment.data.value(QStringLiteral("creatorId"))) != *uid)
            throw std::runtime_error("You can only delete your own comments");
        auto removing = store.remove(ref);
        co_await std::move(removing);
        try {
            auto checking = store.get(item);
            const platform::DocumentSnapshot content = co_await std::move(checking);
            if (content.exists) {
                auto counting = store.update(item, {{counterField(collection), platform::FieldValue::increment(-1)}});
                co_await std::move(counting);
            }
        } catch (const std::exception &error) {
            log::print(QStringLiteral("[comments] counter not lowered: ") + QString::fromUtf8(error.what()));
        }
    } catch (const std::exception &error) {
        throw std::runtime_error(std::string("Failed to delete comment: ") + error.what());
    }
}

QCoro::Task<void> CommentsService::toggleCommentLike(QString collection, QString commentId, QString contentId) {
    const std::optional<QString> uid = commentsUid();
    if (!uid || !safeSegment(collection) || !safeSegment(contentId) || !safeSegment(commentId))
        co_return;
    const auto ref =
        DocumentStore::doc(collection + QLatin1Char('/') + contentId + QStringLiteral("/comments/") + commentId);
    const QString me = *uid;
    platform::TransactionFunction fn = [ref, me](platform::Transaction &tx) -> QCoro::Task<void> {
        const platform::DocumentSnapshot comment = co_await tx.get(ref);
        if (!comment.exists)
            co_return;
        QStringList likes = LoopComment::fromData(comment.id, comment.data).likes;
        if (likes.contains(me))
            likes.removeAll(me);
        else
            likes.append(me);
        tx.update(ref, {{QStringLiteral("likes"), QVariant(likes)}, {QStringLiteral("likesCount"), likes.size()}});
    };
    try {
        co_await platform::Platform::instance().documents().runTransaction(fn);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[comments] like not changed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
