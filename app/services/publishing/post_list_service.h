#pragma once
// The person's saved post lists (users/{uid}/post_lists/{id}, made by the backend): their
// posts, numbered from 1, and the pictures and videos chosen for each post.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "platform/documents/document_store.h"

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

struct PostListMetadata {
    QString id;
    QString title = QStringLiteral("Untitled Post");
    std::optional<QString> avatarId;
    QDateTime updatedAt;
    qint64 totalPosts = 0;
    QString status = QStringLiteral("active");
    // A document with a value of the wrong kind in a key it reads gives none.
    static std::optional<PostListMetadata> fromDocument(const QString &documentId, const QVariantMap &data);
};

// One entry of a scene list's `video_segments`: read to check the document, then dropped.
struct VideoSegment {
    qint64 segmentIndex = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    qint64 durationMs = 0;
    QString status = QStringLiteral("pending");
    std::optional<QString> generatedVideoUrl;
    std::optional<QString> errorMessage;
    std::optional<QDateTime> processedAt;
    // Throws on a value of the wrong kind, and on a `processed_at` text that is not a time.
    static VideoSegment fromMap(const QVariantMap &data);
};

struct SceneListMetadata {
    QString id;
    QString title = QStringLiteral("Untitled Scene List");
    std::optional<QString> avatarId;
    QDateTime updatedAt;
    qint64 totalScenes = 0;
    QString status = QStringLiteral("active");
    std::optional<QString> thumbnailUrl;
    static std::optional<SceneListMetadata> fromDocument(const QString &documentId, const QVariantMap &data);
};

template <class T>
struct ListPage {
    bool hasMore = false;
    QList<T> items;
    std::optional<platform::DocumentSnapshot> lastDoc;
    // The last document the query gave, kept or not (none when it gave nothing): where a
    // reader goes on from when a page kept no list at all.
    std::optional<platform::DocumentSnapshot> lastRead;
};

class PostListService {
public:
    static constexpr int kPageSize = 10;
    // Ten lists at most, newest change first, after the given document; with an avatar
    // only its lists, and with withUnassigned the lists saved with no avatar too (the
    // history sheet's, so a list saved before any avatar was chosen is not lost to
    // it). hasMore when the query gave ten; lastDoc the last read.
    static QCoro::Task<ListPage<PostListMetadata>>
    getPostListsPaginated(std::optional<QString> avatarId = {}, std::optional<platform::DocumentSnapshot> after = {},
                          bool withUnassigned = false);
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

class SceneListService {
public:
    static constexpr int kPageSize = 10;
    static constexpr int kReadSize = 20;
    // Up to twenty read, ten kept (lists without an avatar are kept for every avatar);
    // lastDoc the document of the last list kept (none when none was), lastRead the last
    // one looked at, hasMore when ten or more were read.
    static QCoro::Task<ListPage<SceneListMetadata>>
    getSceneListsPaginated(std::optional<QString> avatarId = {}, std::optional<platform::DocumentSnapshot> after = {});
    // Marks the list "archived" (the document stays); fails when it does not exist.
    static QCoro::Task<void> deleteSceneList(QString listId);
};

} // namespace qm
