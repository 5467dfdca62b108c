#include "features/main/view/journal_post/videos_refresh_notifier.h"

#include "foundation/clock.h"

#include <QDateTime>

namespace qm {

VideosRefreshNotifier &VideosRefreshNotifier::instance() {
    static auto *notifier = new VideosRefreshNotifier();
    return *notifier;
}

void VideosRefreshNotifier::notifyPublished(const QString &avatarName, const QString &loopId) {
    Q_EMIT published(
        {{QStringLiteral("avatarName"), avatarName},
         {QStringLiteral("loopId"), loopId},
         {QStringLiteral("timestamp"), Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs)}});
}

} // namespace qm
