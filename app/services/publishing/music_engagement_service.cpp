#include "services/publishing/music_engagement_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QUrl>

namespace qm {

std::optional<QString> MusicEngagementService::publicPlayIdOf(const MusicTrack &track) {
    const QString id = track.globalMusicId.value_or(QString()).trimmed();
    if (!track.isPublished || id.isEmpty())
        return std::nullopt;
    return id;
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
