#include "features/reels/reel_comments_controller.h"

#include "common/text/time_text.h"
#include "core/account_scope.h"
#include "core/failure_words.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/reels/reels_feed_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/social/verified_lookup.h"

#include <QHash>
#include <QSet>

namespace qm::reels {

namespace {

const QString commentsKTag = QStringLiteral("[ReelComments]");
const QString commentsKFeedPosts = QStringLiteral("quill_feed_posts");

// The feed post's own counter, when its thread lives elsewhere; not waited for.
void bumpFeedPostCount(const QString &postId, int delta) {
    spawn([](QString id, int by) -> QCoro::Task<void> {
        try {
            auto updating = platform::Platform::instance().documents().update(
                platform::DocumentStore::doc(commentsKFeedPosts + QLatin1Char('/') + id),
                {{QStringLiteral("commentCount"), platform::FieldValue::increment(by)}});
            co_await std::move(updating);
        } catch (...) {
            // The service's own counts are what the feed reads; this one may lag.
        }
    }(postId, delta));
}

} // namespace

ReelCommentsController::ReelCommentsController(QObject *parent) : QObject(parent) {}

ReelCommentsController::~ReelCommentsController() { m_subscription.cancel(); }

std::pair<QString, QString> ReelCommentsController::threadOf(const QVariantMap &reel) {
    const QString collection = readString(reel, "comment_collection");
    const QString parent = readString(reel, "comment_parent_id");
    if (!collection.isEmpty() && !parent.isEmpty())
        return {collection, parent};
    return {QStringLiteral("videos"), readString(reel, "id")};
}

QString ReelCommentsController::formatTimestamp(const QDateTime &createdAt, const QDateTime &now) {
    // "Just now", "5m", "3h", "6d": the counts without " ago".
    if (const std::optional<QString> ago =
            shortAgo(createdAt.secsTo(now), {.justNow = QStringLiteral("Just now"), .after = QString()}))
        return *ago;
    const QDate day = createdAt.toLocalTime().date();
    return QString::number(day.month()) + QLatin1Char('/') + QString::number(day.day());
}

bool ReelCommentsController::open(ReelsFeedController *feed, int index) {
    if (!feed || m_open || index < 0 || index >= feed->count())
        return false;
    const QVariantMap reel = feed->reels().at(index).toMap();
    const QString id = readString(reel, "id");
    if (id.isEmpty())
        return false;
    if (!feed->signedIn()) {
        Q_EMIT failure(QStringLiteral("Error"), QStringLiteral("You must be logged in to comment"));
        return false;
    }
    m_open = true;
    m_feed = feed;
    m_index = index;
    m_reelId = id;
    m_feedPostId = feed->feedPostIdOf(index);
    std::tie(m_collection, m_parentId) = threadOf(reel);
    feed->pauseVideoSync(index);
    Q_EMIT openChanged();
    const std::weak_ptr<int> alive = m_alive;
    m_subscription = CommentsService::getComments(
        m_collection, m_parentId,
        [this, alive](const QList<LoopComment> &list) {
            if (!alive.expired())
                onList(list);
        },
        [this, alive](std::exception_ptr error) {
            if (alive.expired())
                return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                m_errorText = FailureWords::reasonOf(e);
            } catch (...) {
                m_errorText = QStringLiteral("Unknown error");
            }
            log::print(QStringLiteral("Failed to load comments: ") + m_errorText);
            m_state = QStringLiteral("error");
            Q_EMIT listChanged();
        });
    return true;
}

void ReelCommentsController::close() {
    if (!m_open)
        return;
    m_open = false;
    m_subscription.cancel();
    // Nothing of a sheet survives to the next opening.
    m_comments.clear();
    m_expanded.clear();
    m_state = QStringLiteral("loading");
    m_errorText.clear();
    m_replyId.clear();
    m_replyName.clear();
    Q_EMIT listChanged();
    Q_EMIT replyChanged();
    Q_EMIT openChanged();
    ReelsFeedController *feed = m_feed;
    if (!feed || feed->disposed())
        return;
    spawn([](QPointer<ReelsFeedController> f, int index) -> QCoro::Task<void> {
        auto playing = f->playVideo(index);
        co_await std::move(playing);
        if (f && !f->disposed())
            f->clearPlayIndicator();
    }(feed, m_index));
}

void ReelCommentsController::prefetchAuthors(const QList<LoopComment> &list) {
    QSet<QString> asked;
    for (const LoopComment &c : list) {
        const QString id = c.creatorId.trimmed();
        if (id.isEmpty() || asked.contains(id) || VerifiedLookup::instance().cached(id))
            continue;
        asked.insert(id);
        spawn([](QString userId) -> QCoro::Task<void> { co_await VerifiedLookup::instance().isVerified(userId); }(id));
    }
}

void ReelCommentsController::onList(const QList<LoopComment> &list) {
    prefetchAuthors(list);
    m_comments = list;
    m_state = QStringLiteral("ready");
    m_errorText.clear();
    Q_EMIT listChanged();
}

QVariantMap ReelCommentsController::rowOf(const LoopComment &c) const {
    const QString uid = currentAccountId();
    QString target = c.creatorAvatarId.value_or(QString());
    if (target.isEmpty())
        target = c.creatorAvatarName.value_or(QString());
    return {{QStringLiteral("id"), c.id},
            {QStringLiteral("creatorId"), c.creatorId},
            {QStringLiteral("creatorName"), c.creatorName},
            {QStringLiteral("avatarUrl"), c.creatorAvatarUrl.value_or(QString())},
            {QStringLiteral("profileTarget"), target},
            {QStringLiteral("text"), c.text},
            {QStringLiteral("age"), formatTimestamp(c.createdAt, Clock::instance().now())},
            {QStringLiteral("likesCount"), c.likesCount},
            {QStringLiteral("liked"), !uid.isEmpty() && c.likes.contains(uid)},
            {QStringLiteral("own"), !uid.isEmpty() && c.creatorId == uid},
            {QStringLiteral("isReply"), c.isReply()}};
}

QVariantList ReelCommentsController::threads() const {
    QHash<QString, QVariantList> replies;
    QSet<QString> tops;
    for (const LoopComment &c : m_comments)
        if (!c.isReply())
            tops.insert(c.id);
    for (const LoopComment &c : m_comments)
        if (c.isReply() && tops.contains(*c.parentCommentId))
            replies[*c.parentCommentId] << rowOf(c);
    QVariantList out;
    for (const LoopComment &c : m_comments) {
        if (c.isReply())
            continue;
        out << QVariantMap{{QStringLiteral("comment"), rowOf(c)},
                           {QStringLiteral("replies"), replies.value(c.id)},
                           {QStringLiteral("expanded"), m_expanded.contains(c.id)}};
    }
    return out;
}

void ReelCommentsController::setReplyTarget(const QString &commentId, const QString &creatorName) {
    m_replyId = commentId;
    m_replyName = creatorName;
    Q_EMIT replyChanged();
}

void ReelCommentsController::clearReplyTarget() {
    if (m_replyId.isEmpty() && m_replyName.isEmpty())
        return;
    m_replyId.clear();
    m_replyName.clear();
    Q_EMIT replyChanged();
}

void ReelCommentsController::toggleReplies(const QString &commentId) {
    if (m_expanded.contains(commentId))
        m_expanded.remove(commentId);
    else
        m_expanded.insert(commentId);
    Q_EMIT listChanged();
}

void ReelCommentsController::toggleLike(const QString &commentId) {
    if (!m_open || commentId.isEmpty())
        return;
    spawn(CommentsService::toggleCommentLike(m_collection, commentId, m_parentId));
}

void ReelCommentsController::changeCounts(int delta) {
    if (!m_feedPostId.isEmpty()) {
        auto feed = m_feed && !m_feed->disposed() ? m_feed->feedController()
                                                  : Services::instance().tryFind<JournalFeedController>();
        if (feed)
            feed->updateCommentCount(m_feedPostId, delta);
        if (m_collection != commentsKFeedPosts)
            bumpFeedPostCount(m_feedPostId, delta);
    }
    if (m_feed && !m_feed->disposed())
        m_feed->changeCommentCount(m_reelId, delta);
}

void ReelCommentsController::submit(const QString &text) { spawn(submitNow(text)); }

QCoro::Task<bool> ReelCommentsController::submitNow(QString text) {
    const QString body = text.trimmed();
    if (body.isEmpty() || m_submitting || !m_open)
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    m_submitting = true;
    Q_EMIT submittingChanged();
    bool done = false;
    if (!currentAccountId().isEmpty()) {
        try {
            std::optional<QVariantMap> avatar;
            if (auto home = Services::instance().tryFind<HomeController>()) {
                auto reading = home->getCurrentAvatar(false);
                avatar = co_await std::move(reading);
            }
            if (alive.expired())
                co_return false;
            QString avatarId;
            std::optional<QString> avatarUrl;
            QString creatorName = QStringLiteral("Anonymous");
            std::optional<QString> avatarName;
            if (avatar) {
                avatarId = readString(*avatar, "id");
                const QString image = readString(*avatar, "imageUrl");
                if (!image.isEmpty())
                    avatarUrl = image;
                creatorName = readString(*avatar, "name", QStringLiteral("Anonymous"));
                avatarName = creatorName;
            }
            const std::optional<QString> parent = m_replyId.isEmpty() ? std::nullopt : std::optional(m_replyId);
            auto adding = CommentsService::addComment(m_collection, m_parentId, body, creatorName, avatarId, avatarName,
                                                      avatarUrl, parent);
            co_await std::move(adding);
            if (alive.expired())
                co_return true;
            changeCounts(+1);
            m_replyId.clear();
            m_replyName.clear();
            Q_EMIT replyChanged();
            Q_EMIT posted();
            done = true;
        } catch (const CommentRefused &refused) {
            if (alive.expired())
                co_return false;
            log::print(QStringLiteral("Comment refused: ") + refused.message());
            Q_EMIT failure(QStringLiteral("Not posted"), refused.message());
        } catch (const std::exception &error) {
            if (alive.expired())
                co_return false;
            log::print(QStringLiteral("Failed to add comment: ") + QString::fromUtf8(error.what()));
            Q_EMIT failure(QStringLiteral("Error"), QStringLiteral("Failed to add comment"));
        }
    }
    m_submitting = false;
    Q_EMIT submittingChanged();
    co_return done;
}

void ReelCommentsController::deleteComment(const QString &commentId) { spawn(deleteNow(commentId)); }

QCoro::Task<bool> ReelCommentsController::deleteNow(QString commentId) {
    if (!m_open || commentId.isEmpty())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto deleting = CommentsService::deleteComment(m_collection, commentId, m_parentId);
        co_await std::move(deleting);
        if (alive.expired())
            co_return true;
        changeCounts(-1);
        co_return true;
    } catch (const std::exception &error) {
        log::debug(commentsKTag, QStringLiteral("Failed to delete comment: ") + QString::fromUtf8(error.what()));
    }
    if (!alive.expired())
        Q_EMIT failure(QStringLiteral("Error"), QStringLiteral("Failed to delete comment"));
    co_return false;
}

} // namespace qm::reels
