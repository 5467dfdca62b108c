#include "services/feed/feed_post_request.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QRegularExpression>
#include <QVariantList>

namespace qm {

QVariantMap FeedMediaItem::toMap() const {
    return {
        {QStringLiteral("type"), type}, {QStringLiteral("url"), url}, {QStringLiteral("thumbnailUrl"), thumbnailUrl}};
}

QVariantMap FeedPostRequest::body() const {
    QVariantList media;
    for (const FeedMediaItem &item : mediaItems)
        media.append(item.toMap());
    QVariantMap out{{QStringLiteral("userId"), userId},
                    {QStringLiteral("avatarId"), avatarId},
                    {QStringLiteral("avatarName"), avatarName},
                    {QStringLiteral("contentType"), contentType},
                    {QStringLiteral("title"), QString()},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("mediaItems"), media},
                    {QStringLiteral("hashtags"), QVariant(hashtags)},
                    {QStringLiteral("mood"), QString()},
                    {QStringLiteral("source"), QStringLiteral("app")},
                    {QStringLiteral("status"), QStringLiteral("published")},
                    {QStringLiteral("sourceType"), sourceType},
                    {QStringLiteral("sourceCollection"), sourceCollection}};
    if (sourceId)
        out.insert(QStringLiteral("sourceId"), *sourceId);
    if (extra)
        out.insert(QStringLiteral("extra"), *extra);
    return out;
}

QStringList extractFeedHashtags(const QString &text) {
    static const QRegularExpression tag(QStringLiteral("#(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured(1);
        if (!word.isEmpty())
            out.append(word);
    }
    return out;
}

QList<FeedMediaItem> feedImageItems(const QStringList &imageUrls) {
    QList<FeedMediaItem> out;
    for (const QString &url : imageUrls)
        out.append({QStringLiteral("image"), url, url});
    return out;
}

QList<FeedMediaItem> feedLoopItems(const QString &videoUrl, const QString &thumbnailUrl) {
    QList<FeedMediaItem> out;
    if (!videoUrl.isEmpty())
        out.append({QStringLiteral("video"), videoUrl, thumbnailUrl});
    if (!thumbnailUrl.isEmpty())
        out.append({QStringLiteral("image"), thumbnailUrl, thumbnailUrl});
    return out;
}

FeedPostAnswer readFeedPostAnswer(int status, const QByteArray &body) {
    const QVariantMap answer = json::decodeMap(body).value_or(QVariantMap());
    FeedPostAnswer out;
    if (status == 200 || status == 201) {
        out.postId = answer.value(QStringLiteral("postId")).toString();
    } else if (status == 409) {
        const QVariant existing = answer.value(QStringLiteral("existingPostId"));
        if (existing.typeId() == QMetaType::QString)
            out.postId = existing.toString();
    } else if (status == 403 || status == 429) {
        const QVariant detail = answer.value(QStringLiteral("detail"));
        if (detail.typeId() == QMetaType::QString && !detail.toString().trimmed().isEmpty())
            out.refusal = detail.toString().trimmed();
    }
    return out;
}

QCoro::Task<FeedPostAnswer> sendFeedPost(FeedPostRequest request) {
    const QVariantMap body = request.body();
    try {
        auto sending = ApiClient::post(QString::fromLatin1(FeedPostRequest::kPath), body);
        const ApiResponse response = co_await std::move(sending);
        co_return readFeedPostAnswer(response.statusCode, response.body);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[Feed] post request failed: ") + QString::fromUtf8(error.what()));
    }
    co_return FeedPostAnswer{};
}

} // namespace qm
