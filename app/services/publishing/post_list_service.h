#pragma once
// The person's saved post lists (users/{uid}/post_lists/{id}, made by the backend): their
// posts, numbered from 1, and the pictures and videos chosen for each post.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct PostMetadata {
    int postNumber = 0;
    QString text;
    std::optional<QString> imageDescription;
};

struct PostImage {
    QString id;
    QString url;
    QString sourceType = QStringLiteral("ai_generated");
    int orderIndex = 0;
    QDateTime createdAt;
};

struct PostVideo {
    QString id;
    QString url;
    std::optional<QString> thumbnailUrl;
    int orderIndex = 0;
    QDateTime createdAt;
};

class PostListService {
public:
    // The posts by number. Empty when nobody is signed in.
    static QCoro::Task<QList<PostMetadata>> loadPosts(QString listId);
    // Writes the posts (maps with "text" and "image_description") as posts 1..n with the
    // list's title and count, in one batch; posts numbered above n from an earlier,
    // longer save are deleted in the same batch, with their pictures and videos. Throws.
    static QCoro::Task<void> saveAllPosts(QString listId, QVariantList posts, QString title);
    static QCoro::Task<QString> addPostImage(QString listId, int postNumber, QString url, QString sourceType);
    static QCoro::Task<QList<PostImage>> loadPostImages(QString listId, int postNumber);
    static QCoro::Task<void> removePostImage(QString listId, int postNumber, QString imageId);
    static QCoro::Task<QString> addPostVideo(QString listId, int postNumber, QString url,
                                             std::optional<QString> thumbnailUrl);
    static QCoro::Task<QList<PostVideo>> loadPostVideos(QString listId, int postNumber);
    // Deletes every post with its pictures and videos, then the list. Throws.
    static QCoro::Task<void> deletePostList(QString listId);
};

} // namespace qm
