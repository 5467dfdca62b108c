#include "services/publishing/quill_feed_publish_service.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QRegularExpression>

namespace qm {

namespace {

void feedNote(const QString &line) { log::print(QStringLiteral("[QuillFeedPublish] ") + line); }

} // namespace

QString feedSourceTypeName(FeedSourceType type) {
    return type == FeedSourceType::video ? QStringLiteral("video") : QStringLiteral("post");
}

QuillFeedPublishService &QuillFeedPublishService::instance() {
    static auto *service = new QuillFeedPublishService();
    return *service;
}

QVariantMap QuillFeedPublishService::bodyOf(const FeedPublishRequest &request) {
    QVariantMap body{{QStringLiteral("userId"), request.userId},
                     {QStringLiteral("avatarId"), request.avatarId},
                     {QStringLiteral("avatarName"), request.avatarName},
                     {QStringLiteral("contentType"), request.contentType},
                     {QStringLiteral("title"), QString()},
                     {QStringLiteral("content"), request.content},
                     {QStringLiteral("mediaItems"), request.mediaItems},
                     {QStringLiteral("hashtags"), request.hashtags},
                     {QStringLiteral("mood"), QString()},
                     {QStringLiteral("source"), QStringLiteral("app")},
                     {QStringLiteral("status"), QStringLiteral("published")},
                     {QStringLiteral("sourceType"), feedSourceTypeName(request.sourceType)},
                     {QStringLiteral("sourceCollection"), request.sourceCollection}};
    if (request.sourceId)
        body.insert(QStringLiteral("sourceId"), *request.sourceId);
    if (request.extra)
        body.insert(QStringLiteral("extra"), *request.extra);
    return body;
}

QCoro::Task<std::optional<QString>> QuillFeedPublishService::publish(FeedPublishRequest request) {
    m_lastRefusal.reset();
    try {
        const QVariantMap body = bodyOf(request);
        auto posting = ApiClient::post(QString::fromLatin1(kFeedPostsPath), body);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode == 200 || answer.statusCode == 201) {
            const std::optional<QVariantMap> decoded = json::decodeMap(answer.body);
            if (!decoded)
                throw std::runtime_error("the answer is not a JSON object");
            const QString postId = stringText(decoded->value(QStringLiteral("postId")));
            feedNote(QStringLiteral("\u2705 Published ") + request.contentType + QStringLiteral(" (") +
                     feedSourceTypeName(request.sourceType) + QStringLiteral(") \u2192 ") + postId);
            co_return postId;
        }
        if (answer.statusCode == 409) {
            feedNote(QStringLiteral("Duplicate detected (409): ") + answer.text());
            const std::optional<QVariantMap> decoded = json::decodeMap(answer.body);
            if (!decoded)
                co_return std::nullopt;
            const QVariant existing = decoded->value(QStringLiteral("existingPostId"));
            if (existing.typeId() != QMetaType::QString)
                co_return std::nullopt;
            co_return existing.toString();
        }
        m_lastRefusal = refusalFrom(answer);
        feedNote(QStringLiteral("\u274C Failed %1: %2").arg(answer.statusCode).arg(answer.text()));
        co_return std::nullopt;
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("\u274C Error: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QVariantList QuillFeedPublishService::loopMediaItems(const std::optional<QString> &videoUrl,
                                                     const std::optional<QString> &thumbnailUrl) {
    QVariantList items;
    const QString thumbnail = thumbnailUrl.value_or(QString());
    if (videoUrl && !videoUrl->isEmpty())
        items << QVariantMap{{QStringLiteral("type"), QStringLiteral("video")},
                             {QStringLiteral("url"), *videoUrl},
                             {QStringLiteral("thumbnailUrl"), thumbnail}};
    if (!thumbnail.isEmpty())
        items << QVariantMap{{QStringLiteral("type"), QStringLiteral("image")},
                             {QStringLiteral("url"), thumbnail},
                             {QStringLiteral("thumbnailUrl"), thumbnail}};
    return items;
}

QCoro::Task<std::optional<QString>> QuillFeedPublishService::crossPostLoop(LoopCrossPost loop) {
    FeedPublishRequest request;
    request.userId = loop.userId;
    request.avatarId = loop.avatarId;
    request.avatarName = loop.avatarName;
    request.content = loop.content;
    request.contentType = QStringLiteral("loop");
    request.hashtags = loop.hashtags;
    request.mediaItems = loopMediaItems(loop.videoUrl, loop.thumbnailUrl);
    request.sourceCollection = QStringLiteral("videos");
    request.sourceType = FeedSourceType::video;
    request.sourceId = loop.loopId;
    request.extra = QVariantMap();
    auto publishing = publish(std::move(request));
    std::optional<QString> id = co_await std::move(publishing);
    co_return id;
}

QStringList QuillFeedPublishService::extractHashtags(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("#([A-Za-z0-9_]+)"));
    QStringList tags;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QString tag = it.next().captured(1);
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

std::optional<QString> QuillFeedPublishService::refusalFrom(const ApiResponse &response) {
    if (response.statusCode != 403 && response.statusCode != 429)
        return std::nullopt;
    const std::optional<QVariantMap> decoded = json::decodeMap(response.body);
    if (!decoded)
        return std::nullopt;
    const QVariant detail = decoded->value(QStringLiteral("detail"));
    if (detail.typeId() != QMetaType::QString || detail.toString().trimmed().isEmpty())
        return std::nullopt;
    return detail.toString().trimmed();
}

} // namespace qm
