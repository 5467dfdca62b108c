#include "services/publishing/music/music_engagement_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUrl>

#include <algorithm>

namespace qm {

std::optional<QString> MusicEngagementService::publicPlayIdOf(const MusicTrack &track) {
    const QString id = track.globalMusicId.value_or(QString()).trimmed();
    if (!track.isPublished || id.isEmpty())
        return std::nullopt;
    return id;
}

namespace {

bool engagementIdUsable(const QString &id) { return !id.isEmpty() && !id.contains(QLatin1Char('/')); }

} // namespace

QCoro::Task<bool> MusicEngagementService::toggleLike(QString musicId) {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user)
            throw std::runtime_error("User not authenticated");
        if (!engagementIdUsable(musicId))
            throw std::runtime_error("Music track not found");
        const platform::DocumentReference song = platform::DocumentStore::doc(QStringLiteral("music/") + musicId);
        const platform::DocumentReference like = song.collection(QStringLiteral("likes")).doc(user->uid);
        auto liked = std::make_shared<bool>(false);
        const QString uid = user->uid;
        auto running = platform::Platform::instance().documents().runTransaction(
            [song, like, liked, uid](platform::Transaction &tx) -> QCoro::Task<void> {
                const platform::DocumentSnapshot mine = co_await tx.get(like);
                const platform::DocumentSnapshot track = co_await tx.get(song);
                if (!track.exists)
                    throw std::runtime_error("Music track not found");
                const qint64 n = truncatedNumber(track.data.value(QStringLiteral("likeCount"))).value_or(0);
                if (!mine.exists) {
                    tx.set(like, {{QStringLiteral("userId"), uid},
                                  {QStringLiteral("likedAt"), platform::FieldValue::serverTimestamp()}});
                    tx.update(song, {{QStringLiteral("likeCount"), n + 1}});
                    *liked = true;
                } else {
                    tx.remove(like);
                    tx.update(song, {{QStringLiteral("likeCount"), std::max<qint64>(0, n - 1)}});
                    *liked = false;
                }
            });
        co_await std::move(running);
        const bool now = *liked;
        co_return now;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error toggling like: ") + QString::fromUtf8(error.what()));
        throw;
    }
}

QCoro::Task<MusicEngagement> MusicEngagementService::getMusicEngagement(QString musicId) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user || !engagementIdUsable(musicId))
        co_return MusicEngagement::empty();
    try {
        auto &store = platform::Platform::instance().documents();
        auto reading = store.get(platform::DocumentStore::doc(QStringLiteral("music/") + musicId));
        const platform::DocumentSnapshot track = co_await std::move(reading);
        if (!track.exists)
            co_return MusicEngagement::empty();
        MusicEngagement out;
        const QVariant likes = track.data.value(QStringLiteral("likeCount"));
        const QVariant comments = track.data.value(QStringLiteral("commentCount"));
        out.likeCount = isWholeNumber(likes) ? likes.toLongLong() : 0;
        out.commentCount = isWholeNumber(comments) ? comments.toLongLong() : 0;
        auto likeReading =
            store.get(platform::DocumentStore::doc(QStringLiteral("music/%1/likes/%2").arg(musicId, user->uid)));
        const platform::DocumentSnapshot like = co_await std::move(likeReading);
        out.viewerHasLiked = like.exists;
        co_return out;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error getting music engagement: ") + QString::fromUtf8(error.what()));
        co_return MusicEngagement::empty();
    }
}

QCoro::Task<bool> MusicEngagementService::trackView(QString publicId) {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return false;
    try {
        const QString path = QStringLiteral("/api/v1/content/music/") +
                             QString::fromUtf8(QUrl::toPercentEncoding(publicId)) + QStringLiteral("/view");
        auto posting = ApiClient::post(path, {{QStringLiteral("userId"), user->uid}}, {}, kViewTimeoutMs);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode != 200)
            co_return false;
        const std::optional<QVariantMap> body = json::decodeMap(answer.body);
        co_return body && body->value(QStringLiteral("counted")) == QVariant(true);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("\u274C Error tracking view: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

} // namespace qm
