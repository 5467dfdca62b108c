#include "features/profile/profile_videos.h"

#include "core/failure_words.h"
#include "core/screen_requests.h"
#include "features/profile/profile_values.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "services/app_links/app_link_service.h"
#include "services/publishing/video_publishing_service.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>

#include <algorithm>

namespace qm {

using platform::DocumentSnapshot;
using platform::DocumentStore;

namespace profile {

bool isPlayableVideo(const QVariantMap &data) {
    const QVariant priv = data.value(QStringLiteral("mediaPrivate"));
    if (priv.typeId() == QMetaType::Bool && priv.toBool())
        return false;
    for (const char *key : {"videoUrl", "video_url"}) {
        const QVariant url = data.value(QLatin1String(key));
        if (url.typeId() == QMetaType::QString && !url.toString().trimmed().isEmpty())
            return true;
    }
    return false;
}

QVariantMap videoFeedMapOf(const DocumentSnapshot &doc, const QString &avatarId, const QString &avatarName,
                           const QString &avatarImageUrl) {
    QVariantMap m = doc.data;
    auto isNull = [&m](const char *key) {
        const QVariant v = m.value(QLatin1String(key));
        return !v.isValid() || v.isNull();
    };
    auto orZero = [&m](const char *key) {
        const QVariant v = m.value(QLatin1String(key));
        return v.isValid() && !v.isNull() ? v : QVariant(0);
    };
    m.insert(QStringLiteral("id"), doc.id);
    if (isNull("video_url") && !isNull("videoUrl"))
        m.insert(QStringLiteral("video_url"), m.value(QStringLiteral("videoUrl")));
    if (isNull("thumbnail_url") && !isNull("thumbnailUrl"))
        m.insert(QStringLiteral("thumbnail_url"), m.value(QStringLiteral("thumbnailUrl")));
    if (isNull("title") && !isNull("description"))
        m.insert(QStringLiteral("title"), m.value(QStringLiteral("description")));
    if (isNull("engagement"))
        m.insert(QStringLiteral("engagement"), QVariantMap{{QStringLiteral("views"), orZero("viewCount")},
                                                           {QStringLiteral("likes"), orZero("likeCount")},
                                                           {QStringLiteral("comments"), orZero("commentCount")}});
    if (isNull("creator"))
        m.insert(QStringLiteral("creator"), QVariantMap{{QStringLiteral("id"), avatarId},
                                                        {QStringLiteral("name"), avatarName},
                                                        {QStringLiteral("avatar_url"), avatarImageUrl}});
    return m;
}

} // namespace profile

ProfileVideosModel::ProfileVideosModel(QObject *parent) : QObject(parent) {}
ProfileVideosModel::~ProfileVideosModel() = default;

void ProfileVideosModel::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    Q_EMIT argumentsChanged();
    if (!m_started)
        return;
    // Another avatar starts over; nothing of the one before stays.
    m_loops.clear();
    m_lastDoc.reset();
    m_hasMore = false;
    m_usingFallback = false;
    m_isLoading = true;
    m_isLoadingMore = false;
    Q_EMIT changed();
    spawn(loadPage(true));
}

void ProfileVideosModel::start() {
    if (m_started)
        return;
    m_started = true;
    spawn(loadPage(true));
}

void ProfileVideosModel::loadMore() {
    if (m_isLoadingMore || !m_hasMore || m_usingFallback)
        return;
    spawn(loadPage(false));
}

void ProfileVideosModel::refresh() { spawn(handleRefresh()); }

QCoro::Task<void> ProfileVideosModel::handleRefresh() {
    QPointer<ProfileVideosModel> self(this);
    ++m_refreshes;
    Q_EMIT changed();
    auto loading = loadPage(true);
    co_await std::move(loading);
    if (!self)
        co_return;
    --m_refreshes;
    Q_EMIT changed();
}

QVariantList ProfileVideosModel::items() const {
    QVariantList list;
    for (const DocumentSnapshot &doc : m_loops) {
        const qint64 views = profile::asInt(doc.data.value(QStringLiteral("viewCount")));
        const qint64 likes = profile::asInt(doc.data.value(QStringLiteral("likeCount")));
        list << QVariantMap{
            {QStringLiteral("id"), doc.id},
            {QStringLiteral("thumbnailUrl"), profile::asText(doc.data.value(QStringLiteral("thumbnailUrl")))},
            {QStringLiteral("videoUrl"), profile::asText(doc.data.value(QStringLiteral("videoUrl")))},
            {QStringLiteral("views"), profile::formatCount(views)},
            {QStringLiteral("likes"), profile::formatCount(likes)}};
    }
    return list;
}

QVariantList ProfileVideosModel::feedMaps() const {
    QVariantList maps;
    for (const DocumentSnapshot &doc : m_loops)
        maps << profile::videoFeedMapOf(doc, m_avatarId, m_avatarName, m_avatarImageUrl);
    return maps;
}

bool ProfileVideosModel::openVideo(int index) {
    if (index < 0 || index >= m_loops.size())
        return false;
    auto &services = Services::instance();
    std::shared_ptr<ReelsRepository> reels = services.tryFind<ReelsRepository>();
    if (!reels)
        reels = services.put(std::make_shared<ReelsRepository>());
    reels->setVideos(feedMaps(), index);
    return true;
}

QString ProfileVideosModel::share(int index) {
    if (index < 0 || index >= m_loops.size())
        return {};
    const QString link = AppLinkService::createVideoLink(m_loops.at(index).id);
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(QStringLiteral("Check out this video on Quillmere: ") + link);
    screens::showInfoToast(QStringLiteral("Loop link copied to clipboard"));
    return link;
}

void ProfileVideosModel::deleteVideo(const QString &id) {
    for (const DocumentSnapshot &doc : std::as_const(m_loops)) {
        if (doc.id != id)
            continue;
        spawn(deleteLoop(id, profile::asText(doc.data.value(QStringLiteral("videoUrl"))),
                         profile::asText(doc.data.value(QStringLiteral("thumbnailUrl")))));
        return;
    }
}

QCoro::Task<bool> ProfileVideosModel::deleteLoop(QString id, QString videoUrl, QString thumbnailUrl) {
    // Only the owner deletes, and one video at a time.
    if (m_isGuest || !m_deletingId.isEmpty() || id.isEmpty())
        co_return false;
    QPointer<ProfileVideosModel> self(this);
    m_deletingId = id;
    Q_EMIT changed();
    QString problem;
    try {
        auto deleting = VideoPublishingService::deleteLoop(id, videoUrl, thumbnailUrl);
        co_await std::move(deleting);
    } catch (const std::exception &error) {
        log::devLog(QStringLiteral("profile"), QStringLiteral("loop not deleted: ") + QString::fromUtf8(error.what()));
        problem = FailureWords::reasonOf(error);
    }
    if (self) {
        m_deletingId.clear();
        if (problem.isEmpty()) {
            m_deleted.insert(id);
            m_loops.erase(std::remove_if(m_loops.begin(), m_loops.end(),
                                         [&id](const DocumentSnapshot &doc) { return doc.id == id; }),
                          m_loops.end());
        }
        Q_EMIT changed();
    }
    const QString prefix = QStringLiteral("Failed to delete loop: ");
    if (problem.isEmpty()) {
        QColor green(0x43, 0xA0, 0x47);
        green.setAlphaF(0.4f);
        screens::showSnackbar(QStringLiteral("Loop deleted successfully"), QStringLiteral("Deleted"), green);
        co_return true;
    }
    QColor red(0xE5, 0x39, 0x35);
    red.setAlphaF(0.4f);
    screens::showSnackbar(problem.startsWith(prefix) ? problem : prefix + problem, QStringLiteral("Error"), red);
    co_return false;
}

QCoro::Task<void> ProfileVideosModel::loadPage(bool reset) {
    if (!reset && (m_isLoadingMore || !m_hasMore || m_usingFallback))
        co_return;
    QPointer<ProfileVideosModel> self(this);
    // A reset outdates every page still under way.
    const int generation = reset ? ++m_generation : m_generation;
    auto stale = [&] { return !self || generation != m_generation; };
    if (!reset) {
        m_isLoadingMore = true;
        Q_EMIT changed();
    }
    bool failed = false;
    try {
        const platform::Query query = DocumentStore::collection(QStringLiteral("videos"))
                                          .where(QStringLiteral("avatarId"), platform::FilterOp::Equal, m_avatarId)
                                          .orderBy(QStringLiteral("createdAt"), true)
                                          .limit(profile::kVideosPage);
        std::optional<DocumentSnapshot> cursor = reset ? std::nullopt : m_lastDoc;
        QList<DocumentSnapshot> collected;
        bool more = true;
        int pages = 0;
        while (more && collected.size() < profile::kVideosPage && pages < profile::kVideosMaxPages) {
            auto reading = platform::Platform::instance().documents().query(cursor ? query.startAfter(*cursor) : query);
            const platform::QuerySnapshot page = co_await std::move(reading);
            if (stale())
                co_return;
            ++pages;
            for (const DocumentSnapshot &doc : page.documents)
                if (profile::isPlayableVideo(doc.data) && !m_deleted.contains(doc.id))
                    collected << doc;
            if (!page.empty())
                cursor = page.documents.last();
            more = page.size() >= profile::kVideosPage;
        }
        if (reset)
            m_loops = collected;
        else
            m_loops << collected;
        m_lastDoc = cursor;
        m_hasMore = more;
        m_usingFallback = false;
        m_isLoading = false;
        m_isLoadingMore = false;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the ordered videos could not be read: ") + QString::fromUtf8(error.what()));
        failed = true;
    }
    if (failed && !stale()) {
        auto falling = loadUnorderedFallback(generation);
        co_await std::move(falling);
    }
}

QCoro::Task<void> ProfileVideosModel::loadUnorderedFallback(int generation) {
    QPointer<ProfileVideosModel> self(this);
    auto stale = [&] { return !self || generation != m_generation; };
    try {
        auto reading = platform::Platform::instance().documents().query(
            DocumentStore::collection(QStringLiteral("videos"))
                .where(QStringLiteral("avatarId"), platform::FilterOp::Equal, m_avatarId)
                .limit(profile::kVideosFallbackLimit));
        const platform::QuerySnapshot all = co_await std::move(reading);
        if (stale())
            co_return;
        QList<DocumentSnapshot> kept;
        for (const DocumentSnapshot &doc : all.documents)
            if (profile::isPlayableVideo(doc.data) && !m_deleted.contains(doc.id))
                kept << doc;
        const QDateTime floor(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
        auto timeOf = [&floor](const DocumentSnapshot &doc) {
            const QVariant v = doc.data.value(QStringLiteral("createdAt"));
            if (!v.isValid() || v.isNull())
                return floor;
            if (v.typeId() != QMetaType::QDateTime)
                throw std::runtime_error("a video's createdAt is not a time");
            return v.toDateTime();
        };
        std::stable_sort(kept.begin(), kept.end(),
                         [&](const DocumentSnapshot &a, const DocumentSnapshot &b) { return timeOf(a) > timeOf(b); });
        m_loops = kept;
        m_usingFallback = true;
        m_hasMore = false;
        m_isLoading = false;
        m_isLoadingMore = false;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the videos could not be read: ") + QString::fromUtf8(error.what()));
        if (stale())
            co_return;
        m_isLoading = false;
        m_isLoadingMore = false;
        Q_EMIT changed();
    }
}

} // namespace qm
