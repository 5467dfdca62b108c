// The comment thread of the post page: the open post's comments followed live, a
// comment sent as the current avatar, one's own deleted, the post's count kept.

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/Journal/feed/feed_views.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/feed/comments_service.h"

namespace qm {

namespace {

const QString kFeedCollection = QStringLiteral("quill_feed_posts");

QVariantMap threadRow(const LoopComment &comment, const QString &uid) {
    return {{QStringLiteral("id"), comment.id},
            {QStringLiteral("name"), comment.creatorAvatarName.value_or(comment.creatorName)},
            {QStringLiteral("picture"), comment.creatorAvatarUrl.value_or(QString())},
            {QStringLiteral("text"), comment.text},
            {QStringLiteral("age"), FeedViews::formatTimeAgo(QVariant(comment.createdAt))},
            {QStringLiteral("own"), !uid.isEmpty() && comment.creatorId == uid},
            {QStringLiteral("reply"), comment.isReply()}};
}

} // namespace

void JournalFeedController::openThread(const QString &postId) {
    m_thread.reset();
    m_threadPostId = postId;
    m_threadComments.clear();
    m_threadLoaded = false;
    m_threadFailed = false;
    m_threadSynced = true;
    Q_EMIT threadChanged();
    if (postId.isEmpty())
        return;
    const auto alive = m_alive;
    m_thread = std::make_unique<StreamSubscription>(CommentsService::getComments(
        kFeedCollection, postId,
        [this, alive, postId](const QList<LoopComment> &list) {
            if (!*alive || postId != m_threadPostId)
                return;
            const QString uid = signedInUid();
            QVariantList rows;
            for (const LoopComment &comment : list)
                rows.append(threadRow(comment, uid));
            m_threadComments = rows;
            m_threadLoaded = true;
            m_threadFailed = false;
            Q_EMIT threadChanged();
        },
        [this, alive, postId](std::exception_ptr) {
            log::print(QStringLiteral("[feed] comments could not be read"));
            if (!*alive || postId != m_threadPostId)
                return;
            m_threadFailed = true;
            Q_EMIT threadChanged();
        }));
}

void JournalFeedController::verifyThreadEntry(const QVariantMap &entry) { spawn(verifyEntry(entry)); }

QCoro::Task<void> JournalFeedController::verifyEntry(QVariantMap entry) {
    const QString postId = m_threadPostId;
    if (postId.isEmpty())
        co_return;
    const auto alive = m_alive;
    try {
        auto &store = platform::Platform::instance().documents();
        auto reading = store.get(platform::DocumentStore::doc(kFeedCollection + QLatin1Char('/') + postId));
        const platform::DocumentSnapshot stored = co_await std::move(reading);
        if (!*alive || postId != m_threadPostId || stored.exists)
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
        if (!*alive || postId != m_threadPostId)
            co_return;
        if (!found.documents.isEmpty()) {
            Q_EMIT threadEntryMoved(postId, found.documents.first().id);
            co_return;
        }
        m_threadSynced = false;
        Q_EMIT threadChanged();
        Q_EMIT threadUnsynced();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error verifying entry ID: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<bool> JournalFeedController::sendComment(QString text) {
    const QString postId = m_threadPostId;
    if (postId.isEmpty() || text.trimmed().isEmpty())
        co_return false;
    const auto alive = m_alive;
    try {
        QString avatarId;
        QString avatarName;
        if (auto home = Services::instance().tryFind<HomeController>()) {
            auto asking = home->getCurrentAvatar(false);
            const std::optional<QVariantMap> avatar = co_await std::move(asking);
            if (avatar) {
                avatarId = stringText(avatar->value(QStringLiteral("id")));
                avatarName = stringText(avatar->value(QStringLiteral("name")));
            }
        }
        const auto user = platform::Platform::instance().auth().currentUser();
        const QString author = user ? user->displayName : QString();
        auto adding = CommentsService::addComment(kFeedCollection, postId, text, author, avatarId,
                                                  avatarName.isEmpty() ? std::nullopt : std::optional(avatarName));
        co_await std::move(adding);
        if (!*alive)
            co_return true;
        updateCommentCount(postId, 1);
        Q_EMIT commentSent();
        co_return true;
    } catch (const CommentRefused &refused) {
        screens::showErrorToast(refused.message());
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] comment failed: ") + QString::fromUtf8(error.what()));
        screens::showErrorToast(QStringLiteral("Couldn't post your comment. Please try again."));
    }
    co_return false;
}

void JournalFeedController::requestSendComment(const QString &text) {
    auto sending = [](JournalFeedController *self, QString t) -> QCoro::Task<void> { co_await self->sendComment(t); };
    spawn(sending(this, text));
}

void JournalFeedController::requestDeleteComment(const QString &commentId) {
    const QString postId = m_threadPostId;
    const auto alive = m_alive;
    auto deleting = [](JournalFeedController *self, std::shared_ptr<bool> stillAlive, QString post,
                       QString comment) -> QCoro::Task<void> {
        try {
            co_await CommentsService::deleteComment(kFeedCollection, comment, post);
            if (*stillAlive)
                self->updateCommentCount(post, -1);
        } catch (const std::exception &error) {
            log::print(QString::fromUtf8(error.what()));
            screens::showErrorToast(QStringLiteral("Couldn't delete the comment."));
        }
    };
    spawn(deleting(this, alive, postId, commentId));
}

} // namespace qm
