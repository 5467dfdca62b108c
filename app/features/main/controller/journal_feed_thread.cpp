// The comment thread of the post page: the open post's comments followed live, a
// comment sent as the current avatar, one's own deleted, the post's count kept.

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/Journal/feed/feed_views.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/feed/comments_service.h"

#include <stdexcept>

namespace qm {

namespace {

const QString kFeedCollection = QStringLiteral("quill_feed_posts");
// The snack bar of a comment that could not be posted or deleted.
constexpr QRgb kCommentFailedRed = 0xFFFF0000;

QVariantMap threadRow(const LoopComment &comment, const QString &uid, const QDateTime &now) {
    // The profile a tap on the avatar or the name opens: the avatar's id, else its
    // name; nobody for a missing or anonymous one.
    QString profile = comment.creatorAvatarId.value_or(comment.creatorAvatarName.value_or(QString()));
    if (profile == QLatin1String("Anonymous"))
        profile.clear();
    return {{QStringLiteral("id"), comment.id},
            {QStringLiteral("name"), comment.creatorName},
            {QStringLiteral("creatorId"), comment.creatorId},
            {QStringLiteral("picture"), comment.creatorAvatarUrl.value_or(QString())},
            {QStringLiteral("profile"), profile},
            {QStringLiteral("text"), comment.text},
            {QStringLiteral("age"), FeedViews::formatCommentTime(comment.createdAt, now)},
            {QStringLiteral("liked"), !uid.isEmpty() && comment.likes.contains(uid)},
            {QStringLiteral("likesCount"), comment.likesCount},
            {QStringLiteral("own"), !uid.isEmpty() && comment.creatorId == uid},
            {QStringLiteral("reply"), comment.isReply()}};
}

// Fire-and-forget: a post made from another item also counts its comments on the
// post's own document; a failure there changes nothing the person sees.
QCoro::Task<void> bumpFeedPostCount(QString postId, int delta) {
    try {
        auto &store = platform::Platform::instance().documents();
        auto writing = store.update(platform::DocumentStore::doc(kFeedCollection + QLatin1Char('/') + postId),
                                    {{QStringLiteral("commentCount"), platform::FieldValue::increment(delta)}});
        co_await std::move(writing);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] post comment count not changed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace

QVariantList JournalFeedController::threadRows(const QList<LoopComment> &list, const QString &uid,
                                               const QDateTime &now) {
    QHash<QString, QVariantList> replies;
    for (const LoopComment &comment : list)
        if (comment.isReply())
            replies[*comment.parentCommentId].append(threadRow(comment, uid, now));
    QVariantList rows;
    for (const LoopComment &comment : list) {
        if (comment.isReply())
            continue;
        QVariantMap row = threadRow(comment, uid, now);
        row.insert(QStringLiteral("replies"), replies.value(comment.id));
        rows.append(row);
    }
    return rows;
}

void JournalFeedController::openThread(const QString &postId, const QString &sourceCollection,
                                       const QString &sourceId) {
    m_thread.reset();
    const int generation = ++m_threadGeneration;
    m_threadPostId = postId;
    m_threadCollection = sourceCollection.isEmpty() ? kFeedCollection : sourceCollection;
    m_threadItemId = sourceId.isEmpty() ? postId : sourceId;
    m_threadComments.clear();
    m_threadLoaded = false;
    m_threadFailed = false;
    m_threadSynced = true;
    m_threadSubmitting = false;
    m_threadAvatarUrl.clear();
    Q_EMIT threadChanged();
    if (postId.isEmpty())
        return;
    const auto alive = m_alive;
    m_thread = std::make_unique<StreamSubscription>(CommentsService::getComments(
        m_threadCollection, m_threadItemId,
        [this, alive, generation](const QList<LoopComment> &list) {
            if (!*alive || generation != m_threadGeneration)
                return;
            // The rows' verified marks find their answers asked for in one batch.
            if (!list.isEmpty()) {
                QStringList creators;
                creators.reserve(list.size());
                for (const LoopComment &comment : list)
                    creators.append(comment.creatorId);
                VerifiedLookup::instance().prefetch(creators);
            }
            m_threadComments = threadRows(list, signedInUid(), Clock::instance().now());
            m_threadLoaded = true;
            m_threadFailed = false;
            Q_EMIT threadChanged();
        },
        [this, alive, generation](std::exception_ptr) {
            log::print(QStringLiteral("[feed] comments could not be read"));
            if (!*alive || generation != m_threadGeneration)
                return;
            m_threadFailed = true;
            Q_EMIT threadChanged();
        }));
}

void JournalFeedController::verifyThreadEntry(const QVariantMap &entry) { spawn(verifyEntry(entry)); }

QCoro::Task<void> JournalFeedController::verifyEntry(QVariantMap entry) {
    const QString postId = m_threadPostId;
    const int generation = m_threadGeneration;
    if (postId.isEmpty())
        co_return;
    const auto alive = m_alive;
    try {
        auto &store = platform::Platform::instance().documents();
        auto reading = store.get(platform::DocumentStore::doc(kFeedCollection + QLatin1Char('/') + postId));
        const platform::DocumentSnapshot stored = co_await std::move(reading);
        if (!*alive || generation != m_threadGeneration || stored.exists)
            co_return;
        log::print(QStringLiteral("[post] no post stored under ") + postId);
        const QVariant userId = entry.value(QStringLiteral("userId"));
        const QVariant content = entry.value(QStringLiteral("content"));
        if (!userId.isValid() || userId.isNull() || !content.isValid() || content.isNull())
            co_return;
        auto querying = store.query(platform::DocumentStore::collection(kFeedCollection)
                                        .where(QStringLiteral("userId"), QStringLiteral("=="), userId)
                                        .where(QStringLiteral("content"), QStringLiteral("=="), content)
                                        .limit(1));
        const platform::QuerySnapshot found = co_await std::move(querying);
        if (!*alive || generation != m_threadGeneration)
            co_return;
        if (!found.documents.isEmpty()) {
            // Likes, shares and counts go to the stored post; the comments stay on the
            // item the thread opened with.
            const QString storedId = found.documents.first().id;
            m_threadPostId = storedId;
            Q_EMIT threadChanged();
            Q_EMIT threadEntryMoved(postId, storedId);
            spawn(readThreadEntryCounts());
            co_return;
        }
        m_threadSynced = false;
        Q_EMIT threadChanged();
        Q_EMIT threadUnsynced();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error verifying entry ID: ") + QString::fromUtf8(error.what()));
    }
}

void JournalFeedController::requestThreadAvatar() { spawn(loadThreadAvatar()); }

QCoro::Task<void> JournalFeedController::loadThreadAvatar() {
    const int generation = m_threadGeneration;
    const auto alive = m_alive;
    if (!platform::Platform::instance().auth().currentUser())
        co_return;
    try {
        auto home = Services::instance().tryFind<HomeController>();
        if (!home)
            throw std::runtime_error("no home controller is registered");
        auto asking = home->getCurrentAvatar(false);
        const std::optional<QVariantMap> avatar = co_await std::move(asking);
        if (!avatar || !*alive || generation != m_threadGeneration)
            co_return;
        m_threadAvatarUrl = stringText(avatar->value(QStringLiteral("imageUrl")));
        Q_EMIT threadChanged();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error loading user avatar: ") + QString::fromUtf8(error.what()));
    }
}

void JournalFeedController::requestThreadEntryCounts() { spawn(readThreadEntryCounts()); }

QCoro::Task<void> JournalFeedController::readThreadEntryCounts() {
    const QString postId = m_threadPostId;
    const int generation = m_threadGeneration;
    if (postId.isEmpty())
        co_return;
    const auto alive = m_alive;
    platform::DocumentSnapshot stored;
    try {
        auto &store = platform::Platform::instance().documents();
        auto reading = store.get(platform::DocumentStore::doc(kFeedCollection + QLatin1Char('/') + postId));
        stored = co_await std::move(reading);
    } catch (const std::exception &) {
        co_return;
    }
    if (!stored.exists || stored.data.isEmpty() || !*alive || generation != m_threadGeneration || getEntry(postId))
        co_return;
    QVariantMap counts;
    if (stored.data.contains(QStringLiteral("likes")))
        counts.insert(QStringLiteral("likesCount"), stored.data.value(QStringLiteral("likes")));
    if (stored.data.contains(QStringLiteral("commentCount")))
        counts.insert(QStringLiteral("commentsCount"), stored.data.value(QStringLiteral("commentCount")));
    if (!counts.isEmpty())
        updateEntryCache(postId, counts);
}

QCoro::Task<bool> JournalFeedController::sendComment(QString text, QString parentId) {
    const QString postId = m_threadPostId;
    const QString collection = m_threadCollection;
    const QString item = m_threadItemId;
    const QString trimmed = text.trimmed();
    if (postId.isEmpty() || trimmed.isEmpty() || m_threadSubmitting)
        co_return false;
    const auto alive = m_alive;
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return false;
    m_threadSubmitting = true;
    Q_EMIT threadChanged();
    bool sent = false;
    try {
        std::optional<QString> avatarId;
        std::optional<QString> avatarName;
        std::optional<QString> avatarUrl;
        if (auto home = Services::instance().tryFind<HomeController>()) {
            auto asking = home->getCurrentAvatar(false);
            const std::optional<QVariantMap> avatar = co_await std::move(asking);
            const auto field = [&](const char *key) -> std::optional<QString> {
                const QString value = avatar ? stringText(avatar->value(QLatin1String(key))) : QString();
                return value.isEmpty() ? std::nullopt : std::optional(value);
            };
            avatarId = field("id");
            avatarName = field("name");
            avatarUrl = field("imageUrl");
        }
        QString author = avatarName.value_or(QStringLiteral("Anonymous"));
        if (author == QLatin1String("Anonymous") && !user->displayName.isEmpty())
            author = user->displayName;
        log::print(QStringLiteral("[feed] comment as ") + author + QStringLiteral(", picture: ") +
                   (avatarUrl ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(", avatar ") +
                   avatarId.value_or(QStringLiteral("none")) + QStringLiteral(" / ") +
                   avatarName.value_or(QStringLiteral("none")));
        if (avatarUrl && *alive) {
            m_threadAvatarUrl = *avatarUrl;
            Q_EMIT threadChanged();
        }
        auto adding = CommentsService::addComment(collection, item, trimmed, author, avatarId, avatarName, avatarUrl,
                                                  parentId.isEmpty() ? std::nullopt : std::optional(parentId));
        co_await std::move(adding);
        sent = true;
        if (*alive) {
            updateCommentCount(postId, 1);
            if (collection != kFeedCollection)
                spawn(bumpFeedPostCount(postId, 1));
        }
    } catch (const CommentRefused &refused) {
        if (*alive)
            screens::showSnackbar(refused.message(), QString(), QColor(kCommentFailedRed));
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] comment failed: ") + QString::fromUtf8(error.what()));
        if (*alive)
            screens::showSnackbar(QStringLiteral("Couldn't post your comment. Please try again."), QString(),
                                  QColor(kCommentFailedRed));
    }
    if (!*alive)
        co_return sent;
    if (postId == m_threadPostId) {
        m_threadSubmitting = false;
        Q_EMIT threadChanged();
    }
    if (sent)
        Q_EMIT commentSent();
    else
        Q_EMIT commentFailed();
    co_return sent;
}

void JournalFeedController::requestSendComment(const QString &text, const QString &parentId) {
    auto sending = [](JournalFeedController *self, QString t, QString parent) -> QCoro::Task<void> {
        co_await self->sendComment(t, parent);
    };
    spawn(sending(this, text, parentId));
}

void JournalFeedController::requestToggleCommentLike(const QString &commentId) {
    if (m_threadPostId.isEmpty() || commentId.isEmpty())
        return;
    // The service decides against the stored likes and never throws; the row
    // changes when the live list brings the stored like back.
    spawn(CommentsService::toggleCommentLike(m_threadCollection, commentId, m_threadItemId));
}

void JournalFeedController::requestDeleteComment(const QString &commentId) {
    const QString postId = m_threadPostId;
    const auto alive = m_alive;
    auto deleting = [](JournalFeedController *self, std::shared_ptr<bool> stillAlive, QString post, QString collection,
                       QString item, QString comment) -> QCoro::Task<void> {
        try {
            co_await CommentsService::deleteComment(collection, comment, item);
            if (*stillAlive) {
                self->updateCommentCount(post, -1);
                if (collection != kFeedCollection)
                    spawn(bumpFeedPostCount(post, -1));
                Q_EMIT self->commentDeleted(post);
            }
        } catch (const std::exception &error) {
            const QString reason = QString::fromUtf8(error.what());
            log::print(reason);
            // The service's own errors already lead with the sentence's start.
            const QString lead = QStringLiteral("Failed to delete comment: ");
            if (*stillAlive)
                screens::showSnackbar(reason.startsWith(lead) ? reason : lead + reason, QString(),
                                      QColor(kCommentFailedRed));
        }
    };
    spawn(deleting(this, alive, postId, m_threadCollection, m_threadItemId, commentId));
}

} // namespace qm
