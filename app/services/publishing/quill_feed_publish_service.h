#pragma once
// Puts one item on the in-app public feed through the main backend's feed endpoint,
// which stores the post and answers with its id: a text or picture post, a carousel,
// or a published short video cross-posted as a "loop". Also reads the hashtags of a
// caption and keeps the backend's last refusal for the screen that published.

#include "core/api_client.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class FeedSourceType { post, video };

// "post" or "video".
QString feedSourceTypeName(FeedSourceType type);

struct FeedPublishRequest {
    QString userId;
    QString avatarId;
    QString avatarName;
    QString content;
    QString contentType; // "text", "image", "mixed", "carousel", or "loop" for a video
    QStringList hashtags;
    QVariantList mediaItems; // {"type", "url", "thumbnailUrl"}
    QString sourceCollection;
    FeedSourceType sourceType = FeedSourceType::post;
    std::optional<QString> sourceId;
    std::optional<QVariantMap> extra;
};

struct LoopCrossPost {
    QString avatarId;
    QString avatarName;
    QString content;
    QStringList hashtags;
    QString loopId; // the videos/{id} document
    std::optional<QString> thumbnailUrl;
    QString userId;
    std::optional<QString> videoUrl;
};

class QuillFeedPublishService {
public:
    static constexpr const char *kFeedPostsPath = "/api/v1/feed/posts";

    static QuillFeedPublishService &instance();

    // The feed post's id (empty text when the backend named none on success, the
    // existing post's id for a repeat), or none. Never throws.
    QCoro::Task<std::optional<QString>> publish(FeedPublishRequest request);
    // Publishes a published video as a "loop" with its video and still picture.
    QCoro::Task<std::optional<QString>> crossPostLoop(LoopCrossPost loop);

    // The JSON body publish sends.
    static QVariantMap bodyOf(const FeedPublishRequest &request);
    // The media items of a cross-posted video: the video, then its still picture.
    static QVariantList loopMediaItems(const std::optional<QString> &videoUrl,
                                       const std::optional<QString> &thumbnailUrl);
    // The words after each "#" (ASCII letters, digits and "_"), in order, repeats kept.
    static QStringList extractHashtags(const QString &text);
    // The trimmed "detail" of a 403 or 429 answer; none otherwise.
    static std::optional<QString> refusalFrom(const ApiResponse &response);

    // The refusal of the last publish (cleared when a publish starts).
    std::optional<QString> lastRefusal() const { return m_lastRefusal; }

private:
    std::optional<QString> m_lastRefusal;
};

} // namespace qm
