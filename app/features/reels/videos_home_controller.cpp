#include "features/reels/videos_home_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/account_scope.h"
#include "features/reels/reels_text.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "repositories/reels_repository.h"
#include "services/avatar/current_avatar_service.h"
#include "services/cache/snap_cache.h"
#include "services/reels/video_recommendation_service.h"
#include "services/session/app_state_service.h"
#include "utils/image_utils.h"
#include "widgets/menu/menu_destinations.h"

#include <QHash>
#include <QRegularExpression>

namespace qm::reels {

namespace {

const QString kHomeTag = QStringLiteral("LoopsHome");
void homeNote(const QString &line) { log::debug(kHomeTag, line); }

// The last grid of this run, per account: one person's grid (private videos
// included) is never shown to the next person who signs in.
QHash<QString, QVariantList> &lastGrids() {
    static QHash<QString, QVariantList> grids;
    static const bool cleared = [] {
        clearAtSignOut(QStringLiteral("videos-home-grid"), [] { grids.clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return grids;
}

QString homeTrimmedText(const QVariantMap &m, const char *key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

std::shared_ptr<ReelsRepository> homeRepository() {
    auto &services = Services::instance();
    if (auto found = services.tryFind<ReelsRepository>())
        return found;
    return services.put(std::make_shared<ReelsRepository>());
}

} // namespace

VideosHomeController::VideosHomeController(QObject *parent) : QObject(parent), m_repository(homeRepository()) {}

VideosHomeController::~VideosHomeController() { close(); }

void VideosHomeController::forgetLastGrids() { lastGrids().clear(); }

bool VideosHomeController::signedIn() const { return !currentAccountId().isEmpty(); }

QString VideosHomeController::body() const {
    // A load that came back with nothing to show says so at once: the skeleton is for
    // a load under way, and the quiet retries behind the empty state never bring it back.
    if (m_videos.isEmpty() && (m_nothingYet || (m_answeredEmpty && signedIn())))
        return QStringLiteral("none");
    if (m_loading && m_videos.isEmpty())
        return QStringLiteral("loading");
    if (m_failed && m_videos.isEmpty())
        return QStringLiteral("error");
    if (!m_videos.isEmpty())
        return QStringLiteral("content");
    return signedIn() ? QStringLiteral("loading") : QStringLiteral("empty");
}

QString VideosHomeController::formatCount(qint64 n) { return reels::formatCount(n); }

QVariantMap VideosHomeController::menuDestination(int item) { return menuDestinationFor(item); }

QVariantMap VideosHomeController::infoOf(const QVariantMap &video) {
    const QString name = homeTrimmedText(readMap(video, "creator"), "name");
    const QVariantMap engagement = readMap(video, "engagement");
    const qint64 views = readInt(engagement, "views");
    const qint64 likes = readInt(engagement, "likes");
    QStringList counts;
    if (views > 0)
        counts << reels::formatCount(views) + QStringLiteral(" views");
    if (likes > 0)
        counts << reels::formatCount(likes) + QStringLiteral(" likes");
    return {{QStringLiteral("title"), name.isEmpty() ? QStringLiteral("Details") : name},
            {QStringLiteral("counts"), counts.join(QStringLiteral(" \u00B7 "))},
            {QStringLiteral("description"), descriptionText(video)}};
}

QVariantList VideosHomeController::displayable(const QVariantList &list) {
    QVariantList out;
    for (const QVariant &v : list)
        if (!ImageUtils::sanitizeGcsUrl(readString(mapOf(v), "thumbnail_url")).isEmpty())
            out << v;
    return out;
}

void VideosHomeController::registerSeen(const QVariantList &list) {
    for (const QVariant &v : list) {
        const QString id = homeTrimmedText(mapOf(v), "id");
        if (!id.isEmpty() && !m_seenIds.contains(id))
            m_seenIds << id;
    }
}

// ---- opening ----

void VideosHomeController::open() {
    if (m_shown)
        return;
    m_shown = true;
    AppStateService::saveLastScreen(QStringLiteral("videos"));
    hydrate();
    m_versionConnection = connect(m_repository.get(), &ReelsRepository::feedVersionChanged, this, [this] {
        if (m_shown && m_videos.isEmpty() && m_repository->hasCachedVideos() && !m_repository->isCustomPlaylist())
            applyFromRepository(m_repository->reels());
    });
    Timer::singleShot(0, this, [this] {
        if (m_shown)
            spawn(autoLoadIfEmpty());
    });
}

void VideosHomeController::close() {
    if (!m_shown)
        return;
    m_shown = false;
    Clock::instance().cancel(m_retryTimer);
    m_retryTimer = 0;
    m_retryHeld = false;
    if (m_versionConnection)
        disconnect(m_versionConnection);
}

void VideosHomeController::hydrate() {
    try {
        if (m_repository->hasCachedVideos() && !m_repository->isCustomPlaylist()) {
            applyFromRepository(m_repository->reels());
            return;
        }
    } catch (const std::exception &error) {
        homeNote(QStringLiteral("Repo hydrate skipped: ") + QString::fromUtf8(error.what()));
    }
    const QString uid = currentAccountId();
    QVariantList &last = lastGrids()[uid];
    if (!last.isEmpty()) {
        applyProcessed(last);
        return;
    }
    if (const std::optional<QVariantList> stored = SnapCache::readList(QString::fromLatin1(kSnapshotKey));
        stored && !stored->isEmpty()) {
        last = *stored;
        applyProcessed(last);
        return;
    }
    m_loading = signedIn() && m_videos.isEmpty();
    m_failed = false;
    Q_EMIT stateChanged();
}

void VideosHomeController::applyProcessed(const QVariantList &list) {
    const QVariantList shown = displayable(list);
    if (shown.isEmpty() || !m_shown)
        return;
    const QVariantList rest = shown.size() >= 2 ? shown.mid(1) : QVariantList();
    const int half = static_cast<int>((rest.size() + 1) / 2);
    m_seenIds.clear();
    registerSeen(shown);
    m_videos = shown;
    m_firstRow = rest.mid(0, half);
    m_secondRow = rest.mid(half);
    m_failed = false;
    m_nothingYet = false;
    m_answeredEmpty = false;
    m_loading = false;
    resetRetryCount();
    m_catalogHasMore = true;
    Q_EMIT gridChanged();
    Q_EMIT stateChanged();
}

void VideosHomeController::applyFromRepository(const QVariantList &list) {
    if (list.isEmpty())
        return;
    const QVariantList shown = displayable(list);
    if (shown.isEmpty())
        return;
    lastGrids()[currentAccountId()] = shown;
    persistGrid(shown);
    applyProcessed(shown);
}

void VideosHomeController::persistGrid(const QVariantList &list) {
    if (list.isEmpty())
        return;
    QVariantList kept;
    for (const QVariant &v : list.mid(0, kSnapshotLimit))
        kept << StoragePrefs::toJsonSafeMap(mapOf(v));
    SnapCache::writeList(QString::fromLatin1(kSnapshotKey), kept);
}

// ---- loading ----

QCoro::Task<std::optional<QString>> VideosHomeController::avatarId(QString failureLine) {
    // A failed read of the account is noted under the caller's words; the caller goes on
    // without an id.
    try {
        auto asking = CurrentAvatarService::readCurrentAvatarId();
        std::optional<QString> id = co_await std::move(asking);
        co_return id;
    } catch (const std::exception &error) {
        homeNote(failureLine + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> VideosHomeController::autoLoadIfEmpty() {
    if (!m_shown || !m_videos.isEmpty() || m_refreshing || !signedIn() || m_autoLoading)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<ReelsRepository> repo = m_repository;
    m_autoLoading = true;
    m_loading = true;
    m_failed = false;
    m_lastAnswerEmpty = false;
    Q_EMIT stateChanged();
    try {
        auto prefetching = repo->prefetchVideos();
        co_await std::move(prefetching);
        if (alive.expired())
            co_return;
        if (!m_shown) {
            m_autoLoading = false;
            co_return;
        }
        if (repo->hasCachedVideos() && !repo->isCustomPlaylist())
            applyFromRepository(repo->reels());
        // The feed's reels may have no picture to show: then the grid loads its own.
        if (m_videos.isEmpty()) {
            auto loading = loadContent(false);
            co_await std::move(loading);
        }
    } catch (const std::exception &error) {
        homeNote(QStringLiteral("Auto-load error: ") + QString::fromUtf8(error.what()));
    }
    if (alive.expired())
        co_return;
    m_autoLoading = false;
    if (m_shown && m_videos.isEmpty()) {
        m_loading = false;
        Q_EMIT stateChanged();
        scheduleRetryIfStillEmpty();
    }
}

QCoro::Task<void> VideosHomeController::loadContent(bool refresh) {
    if (!m_shown || m_refreshing)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    if (refresh || !m_videos.isEmpty()) {
        m_refreshing = true;
    } else {
        m_loading = true;
        m_failed = false;
    }
    Q_EMIT stateChanged();
    try {
        if (!signedIn())
            throw std::runtime_error("Not authenticated");
        // Without the id the service refuses the request below.
        auto asking = avatarId(QStringLiteral("Could not get avatar: "));
        const std::optional<QString> avatar = co_await std::move(asking);
        if (alive.expired())
            co_return;
        VideoRecommendationService service;
        auto fetching = service.getRecommendations(avatar.value_or(QString()), kFirstPage, 0);
        const LoopRecommendationsResponse reply = co_await std::move(fetching);
        auto processing = ReelsRepository::gridRecords(reply.videos);
        const QVariantList items = co_await std::move(processing);
        if (alive.expired() || !m_shown)
            co_return;
        const QVariantList shown = displayable(items);
        m_lastAnswerEmpty = shown.isEmpty();
        if (shown.isEmpty()) {
            m_answeredEmpty = true;
            m_loading = false;
            m_refreshing = false;
            m_failed = m_videos.isEmpty() && !signedIn();
        } else {
            lastGrids()[currentAccountId()] = shown;
            persistGrid(shown);
            applyProcessed(items);
            m_loading = false;
            m_refreshing = false;
        }
    } catch (const std::exception &error) {
        if (alive.expired())
            co_return;
        homeNote(QStringLiteral("Error loading content: ") + QString::fromUtf8(error.what()));
        m_lastAnswerEmpty = false;
        if (m_shown) {
            m_loading = false;
            m_refreshing = false;
            m_failed = m_videos.isEmpty() && !signedIn();
        }
    }
    Q_EMIT stateChanged();
    if (m_shown && m_videos.isEmpty() && signedIn() && !m_autoLoading)
        scheduleRetryIfStillEmpty();
}

void VideosHomeController::scheduleRetryIfStillEmpty() {
    Clock::instance().cancel(m_retryTimer);
    m_retryTimer = 0;
    m_retryHeld = false;
    if (!m_shown || !signedIn() || !m_videos.isEmpty())
        return;
    if (!m_pageVisible) {
        m_retryHeld = true;
        return;
    }
    const std::weak_ptr<int> alive = m_alive;
    m_retryTimer = Clock::instance().schedule(kRetryBaseMs + kRetryStepMs * m_retryCount, [this, alive] {
        if (alive.expired())
            return;
        m_retryTimer = 0;
        if (!m_shown || !m_videos.isEmpty())
            return;
        if (m_retryCount < kMaxRetries) {
            ++m_retryCount;
            m_loading = true;
            m_failed = false;
            Q_EMIT stateChanged();
            spawn(autoLoadIfEmpty());
        } else if (m_lastAnswerEmpty) {
            // Every answer came back empty: there is nothing published yet, which is
            // no failure to retry from.
            m_nothingYet = true;
            Q_EMIT stateChanged();
        } else {
            m_failed = true;
            Q_EMIT stateChanged();
        }
    });
}

void VideosHomeController::setPageVisible(bool on) {
    if (m_pageVisible == on)
        return;
    m_pageVisible = on;
    Q_EMIT pageVisibleChanged();
    if (!on) {
        if (m_retryTimer) {
            Clock::instance().cancel(m_retryTimer);
            m_retryTimer = 0;
            m_retryHeld = true;
        }
    } else if (m_retryHeld) {
        scheduleRetryIfStillEmpty();
    }
}

void VideosHomeController::resetRetryCount() {
    m_retryCount = 0;
    Clock::instance().cancel(m_retryTimer);
    m_retryTimer = 0;
    m_retryHeld = false;
}

void VideosHomeController::refreshTapped() {
    if (m_refreshing)
        return;
    resetRetryCount();
    spawn(loadContent(!m_videos.isEmpty()));
}

void VideosHomeController::tryAgain() {
    resetRetryCount();
    spawn(loadContent(false));
}

void VideosHomeController::pullToRefresh() { spawn(loadContent(!m_videos.isEmpty())); }

// ---- growing the rows ----

void VideosHomeController::rowScrolled(double position, double maxExtent) {
    // Only a shown grid grows: its rows scroll.
    if (m_videos.isEmpty() || maxExtent <= 0 || position < maxExtent - kLoadMoreBeforeEnd)
        return;
    if (m_loadingMore || !m_catalogHasMore || m_refreshing || m_loading || !signedIn())
        return;
    const qint64 now = Clock::instance().elapsedMs();
    if (m_lastMoreAtMs && now - *m_lastMoreAtMs < kLoadMoreGapMs)
        return;
    m_lastMoreAtMs = now;
    spawn(loadMoreCatalog());
}

QCoro::Task<void> VideosHomeController::loadMoreCatalog() {
    if (m_loadingMore || !m_catalogHasMore || !signedIn() || m_videos.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    auto asking = avatarId(QStringLiteral("load more avatar: "));
    const std::optional<QString> avatar = co_await std::move(asking);
    if (alive.expired() || !avatar || avatar->isEmpty())
        co_return;
    m_loadingMore = true;
    try {
        VideoRecommendationService service;
        auto fetching = service.getRecommendations(*avatar, kMorePage, 0, m_seenIds);
        const LoopRecommendationsResponse reply = co_await std::move(fetching);
        auto processing = ReelsRepository::gridRecords(reply.videos);
        const QVariantList items = co_await std::move(processing);
        if (alive.expired() || !m_shown)
            co_return;
        const QVariantList page = displayable(items);
        if (page.isEmpty()) {
            m_catalogHasMore = false;
            m_loadingMore = false;
            co_return;
        }
        registerSeen(page);
        const int half = static_cast<int>((page.size() + 1) / 2);
        m_firstRow << page.mid(0, half);
        m_secondRow << page.mid(half);
        m_videos << page;
        m_catalogHasMore = page.size() >= kMorePage;
        m_loadingMore = false;
        Q_EMIT gridChanged();
    } catch (const std::exception &error) {
        if (alive.expired())
            co_return;
        homeNote(QStringLiteral("load more catalog: ") + QString::fromUtf8(error.what()));
        m_loadingMore = false;
    }
}

// ---- playing ----

QVariantList VideosHomeController::playOrder(const QVariantMap &video, const QVariantList &list) {
    const QString id = readString(video, "id");
    qsizetype at = -1;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (readString(mapOf(list.at(i)), "id") == id) {
            at = i;
            break;
        }
    if (at >= 0)
        return list.mid(at) + list.mid(0, at);
    QVariantList order{video};
    for (const QVariant &v : list)
        if (readString(mapOf(v), "id") != id)
            order << v;
    return order;
}

void VideosHomeController::playVideo(const QVariantMap &video, const QVariantList &list) {
    m_repository->setVideos(playOrder(video, list), 0);
    m_repository->prewarmControllers();
    Q_EMIT openFeed();
}

void VideosHomeController::playHero() {
    if (!m_videos.isEmpty())
        playVideo(hero(), m_videos);
}

// ---- texts ----

QString VideosHomeController::descriptionText(const QVariantMap &video) {
    for (const char *key : {"scene_text", "title", "description", "sceneText", "caption"}) {
        const QString text = homeTrimmedText(video, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString VideosHomeController::firstLine(const QString &text) {
    const QString t = text.trimmed();
    const qsizetype nl = t.indexOf(QLatin1Char('\n'));
    return nl < 0 ? t : t.left(nl).trimmed();
}

QString VideosHomeController::heroHeadline(const QVariantMap &video) {
    const QString title = homeTrimmedText(video, "title");
    return title.isEmpty() ? firstLine(descriptionText(video)) : title;
}

QString VideosHomeController::heroSynopsis(const QVariantMap &video) {
    const QString description = homeTrimmedText(video, "description");
    if (!description.isEmpty())
        return description;
    const QString text = descriptionText(video);
    if (text.isEmpty())
        return {};
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    QStringList lines;
    for (const QString &line : text.split(breaks))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    if (lines.size() >= 2)
        return lines.mid(1).join(QLatin1Char(' '));
    const QString headline = heroHeadline(video);
    const QString scene = video.contains(QStringLiteral("scene_text")) ? homeTrimmedText(video, "scene_text")
                                                                       : homeTrimmedText(video, "sceneText");
    const QString title = homeTrimmedText(video, "title");
    if (!title.isEmpty() && !scene.isEmpty() && title != scene)
        return scene;
    if (headline.isEmpty())
        return {};
    const QString first = lines.isEmpty() ? text.trimmed() : lines.first();
    if (first.startsWith(headline) && first.size() > headline.size()) {
        const QString rest = first.mid(headline.size()).trimmed();
        if (rest.size() >= 12)
            return rest;
    }
    if (first.size() >= 96) {
        qsizetype at = 72;
        while (at < first.size() && at < 100 && first.at(at) != QLatin1Char(' '))
            ++at;
        while (at < first.size() && first.at(at) == QLatin1Char(' '))
            ++at;
        if (first.size() - at >= 12)
            return first.mid(at).trimmed();
    }
    return {};
}

} // namespace qm::reels
