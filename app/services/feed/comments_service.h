#pragma once
// The comments on public content (feed posts, short videos, published tracks and any
// other top-level collection): "<collection>/<contentId>/comments/<commentId>". One
// live thread per item, shared by every screen on it, stays connected 30 s after its
// last listener and leaves the map of threads when it disconnects. A comment on a
// feed post is made by the backend (POST /api/v1/feed/posts/<id>/comment); on
// anything else it is written here with the item's counter raised by one.

#include "core/shared_stream.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

struct LoopComment {
    QString id;
    QString creatorId;
    QString creatorName;
    std::optional<QString> creatorAvatarUrl;
    std::optional<QString> creatorAvatarId;
    std::optional<QString> creatorAvatarName;
    QString text;
    QDateTime createdAt;
    qint64 likesCount = 0;
    QStringList likes;
    std::optional<QString> parentCommentId;
    qint64 replyCount = 0;

    bool isReply() const { return parentCommentId && !parentCommentId->isEmpty(); }
    // Reads a stored comment; throws std::invalid_argument when a text field holds
    // something else or "replyCount" is not a whole number.
    static LoopComment fromData(const QString &id, const QVariantMap &data);
    // The document the comment is stored as: every key, null for a value it has not,
    // and the store's time of the write for "createdAt". The id is the document's own.
    QVariantMap toMap() const;
};

// A comment on a feed post the backend refused, with the sentence to show.
class CommentRefused : public std::runtime_error {
public:
    explicit CommentRefused(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class CommentsService {
public:
    static constexpr int kMaxFeedCommentUnits = 2000;
    static constexpr qint64 kFeedCommentTimeoutMs = 20'000;
    static constexpr int kNewest = 500;
    static constexpr const char *kTooLong = "Comments can be up to 2,000 characters. Please shorten it.";

    using Thread = SharedStream<QList<LoopComment>>;

    // Listens to the item's comments, oldest first (the newest 500).
    [[nodiscard]] static StreamSubscription getComments(const QString &collection, const QString &contentId,
                                                        std::function<void(const QList<LoopComment> &)> onList,
                                                        std::function<void(std::exception_ptr)> onError = {});
    // The new comment's id ("" when the backend named none).
    static QCoro::Task<QString> addComment(QString collection, QString contentId, QString text, QString authorName,
                                           std::optional<QString> avatarId = std::nullopt,
                                           std::optional<QString> avatarName = std::nullopt,
                                           std::optional<QString> avatarUrl = std::nullopt,
                                           std::optional<QString> parentCommentId = std::nullopt);
    // Only one's own comment; throws "Failed to delete comment: ..." otherwise.
    static QCoro::Task<void> deleteComment(QString collection, QString commentId, QString contentId);
    // Never throws.
    static QCoro::Task<void> toggleCommentLike(QString collection, QString commentId, QString contentId);

    // The threads held now (tests).
    static int threadCount() { return static_cast<int>(sharedThreads().size()); }
    // Tests: drops every thread with its listener, so none outlives the store it reads.
    static void resetForTests() { sharedThreads().clear(); }
    static bool hasThread(const QString &collection, const QString &contentId) {
        return sharedThreads().contains(keyOf(collection, contentId));
    }

private:
    static QString keyOf(const QString &collection, const QString &contentId) {
        return collection + QLatin1Char('/') + contentId + QLatin1Char('/');
    }
    static QHash<QString, std::shared_ptr<Thread>> &sharedThreads();
    static QCoro::Task<QString> addFeedPostComment(QString contentId, QString text, QString authorName,
                                                   std::optional<QString> avatarId, std::optional<QString> avatarName,
                                                   std::optional<QString> parentCommentId);
};

} // namespace qm
