#include "features/reels/reels_feed_controller.h"

#include "core/account_scope.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/reels/reels_text.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/music_track.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/avatar/current_avatar_service.h"
#include "services/feed/feed_impressions.h"
#include "services/session/app_state_service.h"
#include "utils/image_utils.h"
#include "widgets/menu/menu_destinations.h"
#include "widgets/toast/qm_toast.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrlQuery>

#include <QUrl>

#include <utility>

namespace qm::reels {

namespace {

const QString feedKTag = QStringLiteral("[ReelsFeed]");
void feedNote(const QString &line) { log::debug(feedKTag, line); }

std::shared_ptr<ReelsRepository> feedSharedRepository() {
    auto &services = Services::instance();
    if (auto found = services.tryFind<ReelsRepository>())
        return found;
    return services.put(std::make_shared<ReelsRepository>());
}

} // namespace

ReelsFeedController::ReelsFeedController(QObject *parent) : QObject(parent), m_repository(feedSharedRepository()) {}

ReelsFeedController::~ReelsFeedController() { close(); }

QVariantList ReelsFeedController::expanded() const {
    QVariantList out;
    for (int i : m_expanded)
        out << i;
    return out;
}

QString ReelsFeedController::formatCount(qint64 n) { return reels::formatCount(n); }
QString ReelsFeedController::decodeText(const QString &text) { return reels::decodeText(text); }
QString ReelsFeedController::posterUrl(const QString &thumbnailUrl) { return ImageUtils::sanitizeGcsUrl(thumbnailUrl); }

void ReelsFeedController::setActive(bool active) {
    if (m_isActive == active || m_disposed)
        return;
    m_isActive = active;
    if (!active)
        pauseAllVideosSync();
    Q_EMIT stateChanged();
}

void ReelsFeedController::open(const QVariantMap &options) {
    if (m_opened || !m_repository)
        return;
    m_opened = true;
    m_usePlaylist = options.value(QStringLiteral("usePlaylist")).toBool();
    m_feedController =
        qobject_cast<JournalFeedController *>(options.value(QStringLiteral("feedController")).value<QObject *>());
    m_lifecycleToken = screens::installLifecycleHandler([this](const QString &state) { onLifecycle(state); });
    AppStateService::saveLastScreen(QStringLiteral("videos"));
    Q_EMIT stateChanged();
    spawn(initializeFeed(options));
    spawn(loadCurrentAvatar());
}

QCoro::Task<void> ReelsFeedController::loadCurrentAvatar() {
    const std::weak_ptr<int> alive = m_alive;
    auto asking = CurrentAvatarService::currentAvatarId();
    const std::optional<QString> id = co_await std::move(asking);
    if (alive.expired() || m_disposed)
        co_return;
    m_currentAvatarId = id.value_or(QString());
    Q_EMIT stateChanged();
}

void ReelsFeedController::takeList() {
    m_reels = m_repository->reels();
    m_hasMore = m_repository->hasMore();
    Q_EMIT reelsChanged();
    Q_EMIT stateChanged();
}

QCoro::Task<void> ReelsFeedController::initializeFeed(QVariantMap options) {
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<ReelsRepository> repo = m_repository;
    const QVariant initial = options.value(QStringLiteral("initialIndex"));
    const std::optional<int> initialIndex = initial.isValid() && !initial.isNull() && initial.toInt() >= 0
                                                ? std::optional<int>(initial.toInt())
                                                : std::nullopt;
    if (!(m_usePlaylist && repo->hasCachedVideos()))
        repo->init();
    // A shared video always opens that video, also over reels already held.
    const QString loopId = options.value(QStringLiteral("loopId")).toString().trimmed();
    if (!initialIndex && repo->isCustomPlaylist() && loopId.isEmpty()) {
        feedNote(QStringLiteral("Resetting custom playlist to main feed"));
        auto resetting = repo->getVideos();
        co_await std::move(resetting);
        if (alive.expired() || m_disposed)
            co_return;
    }
    m_versionConnection = connect(repo.get(), &ReelsRepository::feedVersionChanged, this, [this] {
        if (m_disposed)
            return;
        takeList();
        preloadVideos(m_currentIndex + 1, m_currentIndex + 4);
    });
    if (repo->hasCachedVideos() && loopId.isEmpty()) {
        feedNote(QStringLiteral("Using cached videos"));
        takeList();
        int start = initialIndex.value_or(repo->lastIndex());
        if (start < 0 || start >= count())
            start = 0;
        m_currentIndex = start;
        Q_EMIT currentIndexChanged();
        preloadVideos(m_currentIndex, m_currentIndex + 4);
        const QVariant position = options.value(QStringLiteral("initialPositionMs"));
        std::optional<qint64> seek;
        if (position.isValid() && !position.isNull())
            seek = position.toLongLong();
        else if (!initialIndex)
            seek = repo->lastPositionMs();
        else
            seek = 0;
        const int index = m_currentIndex;
        Timer::singleShot(0, this, [this, index, seek] {
            if (m_disposed)
                return;
            spawn(playVideo(index, seek));
            if (!feedPostIdAt(index).isEmpty())
                spawn(trackVideoView(index));
        });
        co_return;
    }
    feedNote(QStringLiteral("Fetching fresh videos"));
    m_currentIndex = 0;
    Q_EMIT currentIndexChanged();
    m_loopId = loopId;
    auto loading = loadInitialVideos(false);
    co_await std::move(loading);
}

QCoro::Task<void> ReelsFeedController::loadInitialVideos(bool isRetry) {
    if (m_disposed)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<ReelsRepository> repo = m_repository;
    const bool target = !m_loopId.isEmpty();
    m_isLoading = true;
    if (!isRetry)
        m_loadFailed = false;
    Q_EMIT stateChanged();
    try {
        QVariantList list;
        if (target) {
            auto loading = repo->getVideosWithTarget(m_loopId);
            list = co_await std::move(loading);
        } else {
            auto loading = repo->getVideos();
            list = co_await std::move(loading);
        }
        if (alive.expired() || m_disposed)
            co_return;
        if (list.isEmpty() && !isRetry) {
            feedNote(target ? QStringLiteral("Empty target result, auto-retrying...")
                            : QStringLiteral("Empty result, auto-retrying..."));
            Timer::singleShot(kRetryMs, this, [this] { spawn(loadInitialVideos(true)); });
            co_return;
        }
        takeList();
        m_isLoading = false;
        m_loadFailed = m_reels.isEmpty();
        Q_EMIT stateChanged();
        if (!m_reels.isEmpty()) {
            preloadVideos(0, 4);
            Timer::singleShot(0, this, [this] {
                if (!m_disposed)
                    spawn(playVideo(0));
            });
        }
    } catch (const std::exception &error) {
        if (alive.expired() || m_disposed)
            co_return;
        feedNote((target ? QStringLiteral("Error loading target video: ")
                         : QStringLiteral("Error loading initial videos: ")) +
                 QString::fromUtf8(error.what()));
        if (!isRetry) {
            feedNote(target ? QStringLiteral("Error loading target, auto-retrying...")
                            : QStringLiteral("Error, auto-retrying..."));
            Timer::singleShot(kRetryMs, this, [this] { spawn(loadInitialVideos(true)); });
        } else {
            m_isLoading = false;
            m_loadFailed = true;
            Q_EMIT stateChanged();
        }
    }
}

void ReelsFeedController::retry() {
    m_loopId.clear();
    spawn(loadInitialVideos(false));
}

void ReelsFeedController::preloadVideos(int from, int bound) {
    if (!live())
        return;
    if (from >= 0 && from < count() && from < bound)
        m_repository->preloadController(from);
    if (from + 1 < bound && from + 1 < count() && from + 1 >= 0) {
        Timer::singleShot(kSecondWarmMs, this, [this, from] {
            if (live() && from + 1 < count())
                m_repository->preloadController(from + 1);
        });
    }
}

// ---- playing ----

void ReelsFeedController::attach(ReelPlayer *player) {
    detach();
    m_attached = player;
    if (player)
        m_attachedConnection = connect(player, &ReelPlayer::changed, this, &ReelsFeedController::onPlayerChanged);
}

void ReelsFeedController::detach() {
    if (m_attachedConnection)
        disconnect(m_attachedConnection);
    m_attachedConnection = {};
}

QCoro::Task<void> ReelsFeedController::playVideo(int index, std::optional<qint64> seekTo) {
    if (!m_isActive || !live())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    detach();
    try {
        auto getting = m_repository->getController(index);
        QPointer<ReelPlayer> player = co_await std::move(getting);
        if (alive.expired() || !m_isActive || m_disposed || index != m_currentIndex ||
            !ReelsRepository::isControllerUsable(player))
            co_return;
        attach(player);
        if (!m_watched.contains(player.data()))
            m_watched.insert(player.data(), connect(player.data(), &ReelPlayer::changed, this, [this] {
                                 ++m_playbackRevision;
                                 Q_EMIT playbackChanged();
                             }));
        player->setVolume(1.0);
        player->setLooping(false);
        if (seekTo)
            player->seek(*seekTo);
        if (!player->isPlaying())
            player->play();
        ++m_playbackRevision;
        Q_EMIT playbackChanged();
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("Error playing video at index ") + QString::number(index) + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> ReelsFeedController::pauseVideo(int index) {
    if (!live())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto getting = m_repository->getController(index);
        QPointer<ReelPlayer> player = co_await std::move(getting);
        if (alive.expired() || !ReelsRepository::isControllerUsable(player))
            co_return;
        if (player == m_attached)
            detach();
        player->pause();
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("Error pausing video at index ") + QString::number(index) + QStringLiteral(": ") +
                 QString::fromUtf8(error.what()));
    }
}

void ReelsFeedController::pauseVideoSync(int index) {
    if (!m_repository)
        return;
    m_repository->pauseController(index);
    detach();
}

void ReelsFeedController::pauseAllVideosSync() {
    if (!m_repository)
        return;
    m_repository->pauseAllControllers();
    detach();
}

void ReelsFeedController::onPlayerChanged() {
    if (!live())
        return;
    ReelPlayer *player = m_attached;
    if (!player || m_repository->getControllerSync(m_currentIndex) != player) {
        detach();
        return;
    }
    const bool ended = player->isInitialized() && !player->isPlaying() && player->durationMs() > 0 &&
                       player->positionMs() >= player->durationMs();
    if (!ended || m_endHandled)
        return;
    m_endHandled = true;
    if (m_currentIndex < count() - 1) {
        Q_EMIT moveToPage(m_currentIndex + 1);
        Timer::singleShot(kAdvanceDoneMs, this, [this] { m_endHandled = false; });
    } else if (m_hasMore) {
        m_advanceAfterLoad = true;
        m_countAtLoadMore = count();
        spawn([](ReelsFeedController *self, std::weak_ptr<int> alive) -> QCoro::Task<void> {
            auto loading = self->loadMoreVideos();
            co_await std::move(loading);
            if (!alive.expired())
                self->m_endHandled = false;
        }(this, m_alive));
    } else {
        m_endHandled = false;
    }
}

void ReelsFeedController::onPageChanged(int index) {
    if (!live())
        return;
    m_endHandled = false;
    if (index != m_currentIndex) {
        if (ReelPlayer *old = m_repository->getControllerSync(m_currentIndex); ReelsRepository::isControllerUsable(old))
            m_savedPositions.insert(m_currentIndex, old->positionMs());
        pauseVideoSync(m_currentIndex);
    }
    m_currentIndex = index;
    m_playIndicator = false;
    m_expanded.clear();
    Q_EMIT currentIndexChanged();
    Q_EMIT stateChanged();
    const std::optional<qint64> saved =
        m_savedPositions.contains(index) ? std::optional<qint64>(m_savedPositions.value(index)) : std::nullopt;
    m_repository->saveState(index, saved.value_or(0));
    spawn(playVideo(index, saved));
    spawn(trackVideoView(index));
    if (index < count() - 2)
        preloadVideos(index + 1, index + 4);
    if (index >= count() - kLoadMoreBeforeEnd)
        spawn(loadMoreVideos());
}

void ReelsFeedController::onDragStarted() {
    if (!live() || m_dragging)
        return;
    m_dragging = true;
    pauseVideoSync(m_currentIndex);
}

void ReelsFeedController::onDragSettled(int nearestIndex) {
    if (!live() || !m_dragging)
        return;
    m_dragging = false;
    if (nearestIndex == m_currentIndex)
        spawn(playVideo(m_currentIndex));
}

void ReelsFeedController::togglePlayback(int index) {
    if (!live())
        return;
    ReelPlayer *player = m_repository->getControllerSync(index);
    if (!ReelsRepository::isControllerUsable(player))
        return;
    if (player->isPlaying()) {
        spawn(pauseVideo(index));
        m_playIndicator = true;
        Q_EMIT stateChanged();
        Timer::singleShot(kIndicatorMs, this, [this] {
            if (m_disposed)
                return;
            m_playIndicator = false;
            Q_EMIT stateChanged();
        });
    } else {
        spawn(playVideo(index));
        m_playIndicator = false;
        Q_EMIT stateChanged();
    }
}

void ReelsFeedController::toggleDescription(int index) {
    if (index < 0 || index >= count())
        return;
    const QVariantMap record = m_reels.at(index).toMap();
    QString text = readString(record, "title");
    if (text.isEmpty())
        text = readString(record, "scene_text");
    if (reels::decodeText(text).size() <= kLongDescription)
        return;
    if (m_expanded.contains(index))
        m_expanded.remove(index);
    else
        m_expanded.insert(index);
    Q_EMIT stateChanged();
}

void ReelsFeedController::onLifecycle(const QString &state) {
    if (m_disposed)
        return;
    if (state == QLatin1String("hidden") || state == QLatin1String("paused")) {
        m_backgrounded = true;
        pauseAllVideosSync();
    } else if (state == QLatin1String("resumed")) {
        // Only a return from the background plays again: a window that merely got the
        // focus back keeps a reel the person paused.
        const bool back = std::exchange(m_backgrounded, false);
        if (back && m_isActive && m_currentIndex >= 0 && m_currentIndex < count())
            spawn(playVideo(m_currentIndex));
    }
}

QVariantMap ReelsFeedController::playbackOf(int index) const {
    ReelPlayer *player = m_repository ? m_repository->getControllerSync(index) : nullptr;
    const bool usable = ReelsRepository::isControllerUsable(player);
    return {{QStringLiteral("usable"), usable},
            {QStringLiteral("playing"), usable && player->isPlaying()},
            {QStringLiteral("positionMs"), usable ? player->positionMs() : 0},
            {QStringLiteral("durationMs"), usable ? player->durationMs() : 0}};
}

void ReelsFeedController::attachVideoOutput(int index, QObject *output) {
    if (!live() || index < 0 || index >= count())
        return;
    if (ReelPlayer *player = m_repository->getControllerSync(index)) {
        player->drawInto(output);
        return;
    }
    QPointer<QObject> target = output;
    spawn([](ReelsFeedController *self, std::weak_ptr<int> alive, int index,
             QPointer<QObject> target) -> QCoro::Task<void> {
        auto getting = self->m_repository->getController(index);
        ReelPlayer *player = co_await std::move(getting);
        if (alive.expired() || self->m_disposed || !player)
            co_return;
        if (target)
            player->drawInto(target);
        if (std::abs(index - self->m_currentIndex) <= 1) {
            ++self->m_playbackRevision;
            Q_EMIT self->playbackChanged();
        }
    }(this, m_alive, index, target));
}

void ReelsFeedController::releaseVideoOutput(QObject *output) { ReelPlayer::releaseOutput(output); }

void ReelsFeedController::seekTo(int index, qint64 positionMs) {
    if (ReelPlayer *player = live() ? m_repository->getControllerSync(index) : nullptr;
        ReelsRepository::isControllerUsable(player))
        player->seek(positionMs);
}

void ReelsFeedController::seekDragStarted(int index) {
    if (ReelPlayer *player = live() ? m_repository->getControllerSync(index) : nullptr;
        ReelsRepository::isControllerUsable(player))
        player->pause();
}

void ReelsFeedController::seekDragEnded(int index) {
    if (!m_isActive)
        return;
    if (ReelPlayer *player = live() ? m_repository->getControllerSync(index) : nullptr;
        ReelsRepository::isControllerUsable(player))
        player->play();
}

// ---- loading more ----

QCoro::Task<void> ReelsFeedController::loadMoreVideos() {
    if (m_isLoading || !m_hasMore || !live())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const std::shared_ptr<ReelsRepository> repo = m_repository;
    const int before = repo->count();
    try {
        auto loading = repo->loadMore(before > 0 ? std::optional<int>(before - 1) : std::nullopt);
        co_await std::move(loading);
        if (alive.expired() || m_disposed)
            co_return;
        m_hasMore = repo->hasMore();
        if (repo->count() > before) {
            takeList();
            preloadVideos(before, count());
            if (m_advanceAfterLoad && m_countAtLoadMore < count()) {
                m_advanceAfterLoad = false;
                const int next = m_currentIndex + 1;
                Timer::singleShot(0, this, [this, next] {
                    if (!m_disposed)
                        Q_EMIT moveToPage(next);
                });
            }
        } else {
            Q_EMIT stateChanged();
        }
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("Error loading more videos: ") + QString::fromUtf8(error.what()));
    }
}

// ---- like and share ----

namespace {

// The like shown at once: liked flipped, the count moved by one.
QVariantMap feedWithLike(QVariantMap reel, bool liked) {
    QVariantMap engagement = readMap(reel, "engagement");
    engagement.insert(QStringLiteral("likes"), readInt(engagement, "likes") + (liked ? 1 : -1));
    reel.insert(QStringLiteral("engagement"), engagement);
    reel.insert(QStringLiteral("is_liked"), liked);
    return reel;
}

} // namespace

void ReelsFeedController::like(int index) { spawn(onLike(index)); }

QCoro::Task<bool> ReelsFeedController::onLike(int index) {
    if (m_disposed || index < 0 || index >= count())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    const QVariantMap before = m_reels.at(index).toMap();
    const QString id = readString(before, "id");
    if (id.isEmpty())
        co_return false;
    const QString postId = feedPostIdAt(index);
    const bool liked = before.value(QStringLiteral("is_liked")).toBool();
    // One write per reel at a time: a second tap while it runs would count twice.
    if (postId.isEmpty() && m_liking.contains(id))
        co_return false;
    m_reels[index] = feedWithLike(before, !liked);
    m_repository->updateReel(id, m_reels.at(index).toMap());
    Q_EMIT reelsChanged();
    bool done = false;
    if (!postId.isEmpty()) {
        auto feed = feedController();
        if (feed) {
            auto liking = feed->setLike(postId, !liked);
            done = co_await std::move(liking);
        }
    } else {
        const QString uid = currentAccountId();
        if (!uid.isEmpty()) {
            m_liking.insert(id);
            try {
                auto &store = platform::Platform::instance().documents();
                const auto video = platform::DocumentStore::doc(QStringLiteral("videos/") + id);
                const auto mark =
                    platform::DocumentStore::doc(QStringLiteral("videos/") + id + QStringLiteral("/likes/") + uid);
                platform::WriteBatch batch(&store);
                if (liked)
                    batch.remove(mark);
                else
                    batch.set(mark, {{QStringLiteral("userId"), uid},
                                     {QStringLiteral("likedAt"), platform::FieldValue::serverTimestamp()}});
                batch.update(video, {{QStringLiteral("likeCount"), platform::FieldValue::increment(liked ? -1 : 1)}});
                auto committing = batch.commit();
                co_await std::move(committing);
                done = true;
                feedNote((liked ? QStringLiteral("Unliked ") : QStringLiteral("Liked ")) + id);
            } catch (const std::exception &error) {
                feedNote(QStringLiteral("Like failed for ") + id + QStringLiteral(": ") +
                         QString::fromUtf8(error.what()));
            }
            if (!alive.expired())
                m_liking.remove(id);
        }
    }
    if (alive.expired() || m_disposed)
        co_return done;
    if (!done) {
        for (qsizetype i = 0; i < m_reels.size(); ++i) {
            if (readString(m_reels.at(i).toMap(), "id") != id)
                continue;
            m_reels[i] = feedWithLike(m_reels.at(i).toMap(), liked);
            m_repository->updateReel(id, m_reels.at(i).toMap());
        }
        Q_EMIT reelsChanged();
    }
    co_return done;
}

QString ReelsFeedController::shareLink(int index) const {
    if (index < 0 || index >= count())
        return {};
    const QString id = readString(m_reels.at(index).toMap(), "id");
    if (id.isEmpty())
        return {};
    const QString postId = feedPostIdAt(index);
    return postId.isEmpty() ? AppLinkService::createVideoLink(id) : AppLinkService::createFeedPostLink(postId);
}

std::shared_ptr<JournalFeedController> ReelsFeedController::feedController() const {
    auto shared = Services::instance().tryFind<JournalFeedController>();
    if (!m_feedController || m_feedController.data() == shared.get())
        return shared;
    // The screen's own feed lives as long as that screen, which outlives this feed.
    return {std::shared_ptr<JournalFeedController>(), m_feedController.data()};
}

bool ReelsFeedController::openShareSheet(int index) const {
    if (shareLink(index).isEmpty())
        return false;
    feedNote(QStringLiteral("Opening share sheet for ") + readString(m_reels.at(index).toMap(), "id"));
    return true;
}

void ReelsFeedController::copyLink(int index) {
    const QString link = shareLink(index);
    if (link.isEmpty())
        return;
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    QmToast::instance().showCopiedToast(QStringLiteral("Loop link copied to clipboard"));
    const QString postId = feedPostIdAt(index);
    if (!postId.isEmpty())
        if (auto feed = feedController())
            spawn(feed->recordShare(postId));
}

bool ReelsFeedController::signedIn() const { return !currentAccountId().isEmpty(); }

namespace {

ReelsFeedController::ShareOpener &feedShareOpener() {
    static ReelsFeedController::ShareOpener opener;
    return opener;
}

} // namespace

void ReelsFeedController::setShareOpener(ShareOpener opener) { feedShareOpener() = std::move(opener); }

bool ReelsFeedController::shareVia(int index) {
    const QString link = shareLink(index);
    if (link.isEmpty())
        return false;
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Quillmere Loop"));
    query.addQueryItem(QStringLiteral("body"), QStringLiteral("Check out this video on Quillmere: ") + link);
    mail.setQuery(query);
    const bool taken = feedShareOpener() ? feedShareOpener()(mail) : QDesktopServices::openUrl(mail);
    if (!taken) {
        feedNote(QStringLiteral("Share failed for ") + readString(m_reels.at(index).toMap(), "id"));
        return false;
    }
    const QString postId = feedPostIdAt(index);
    if (!postId.isEmpty())
        if (auto feed = feedController())
            spawn(feed->recordShare(postId));
    return true;
}

QVariantMap ReelsFeedController::menuDestination(int item) {
    pauseAllVideosSync();
    return menuDestinationFor(item);
}

// ---- the soundtrack ----

MusicTrack ReelsFeedController::audioTrackOf(const QVariantMap &reel) {
    MusicTrack track;
    const QString title =
        reel.contains(QStringLiteral("audioTitle")) && !reel.value(QStringLiteral("audioTitle")).isNull()
            ? reel.value(QStringLiteral("audioTitle")).toString()
            : QStringLiteral("Video Audio");
    QString artist = readString(reel, "audioArtist");
    if (artist.isEmpty())
        artist = readString(readMap(reel, "creator"), "name");
    if (artist.isEmpty())
        artist = QStringLiteral("Unknown Artist");
    const QString globalId = readString(reel, "audioGlobalMusicId");
    track.name = reels::decodeText(title);
    track.title = track.name;
    track.url = readString(reel, "audioUrl");
    track.path = track.url;
    track.artworkUrl = ImageUtils::sanitizeGcsUrl(readString(reel, "thumbnail_url"));
    track.storedArtist = artist;
    track.musicId = readString(reel, "id");
    track.hasLyrics = false;
    track.hasWordLyrics = false;
    if (!globalId.isEmpty())
        track.globalMusicId = globalId;
    track.isPublished = !globalId.isEmpty();
    return track;
}

void ReelsFeedController::playAudioTrack(int index) { spawn(playAudio(index)); }

QCoro::Task<bool> ReelsFeedController::playAudio(int index) {
    if (m_disposed || index < 0 || index >= count())
        co_return false;
    const MusicTrack track = audioTrackOf(m_reels.at(index).toMap());
    if (track.url.isEmpty())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        spawn(pauseVideo(m_currentIndex));
        const std::shared_ptr<MusicLibraryController> music = MusicLibraryController::getOrCreate();
        // The library opens the player itself right after, not play().
        music->setHasAutoExpandedPlayer(true);
        auto playing = music->play(track, false);
        co_await std::move(playing);
        music->expandPlayer();
        if (alive.expired() || m_disposed)
            co_return true;
        Q_EMIT openMusicLibrary();
        co_return true;
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("Error playing audio track: ") + QString::fromUtf8(error.what()));
    }
    if (!alive.expired() && !m_disposed)
        Q_EMIT failure(QStringLiteral("Error"), QStringLiteral("Failed to play audio track"));
    co_return false;
}

// ---- comments ----

void ReelsFeedController::changeCommentCount(const QString &reelId, int delta) {
    if (m_disposed || reelId.isEmpty())
        return;
    bool changed = false;
    for (QVariant &r : m_reels) {
        QVariantMap reel = r.toMap();
        if (readString(reel, "id") != reelId)
            continue;
        QVariantMap engagement = readMap(reel, "engagement");
        const qint64 now =
            engagement.contains(QStringLiteral("comments")) ? readInt(engagement, "comments") : (delta < 0 ? 1 : 0);
        engagement.insert(QStringLiteral("comments"), now + delta);
        reel.insert(QStringLiteral("engagement"), engagement);
        r = reel;
        m_repository->updateReel(reelId, reel);
        changed = true;
    }
    if (changed)
        Q_EMIT reelsChanged();
}

// ---- views ----

QString ReelsFeedController::feedPostIdAt(int index) const {
    if (index < 0 || index >= count())
        return {};
    return readString(m_reels.at(index).toMap(), "feed_post_id");
}

QCoro::Task<void> ReelsFeedController::trackVideoView(int index) {
    if (index < 0 || index >= count())
        co_return;
    const QVariantMap record = m_reels.at(index).toMap();
    const QString id = readString(record, "id");
    if (id.isEmpty())
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    const qint64 started = Clock::instance().elapsedMs();
    co_await delay(kViewAfterMs);
    if (alive.expired() || m_disposed || m_currentIndex != index)
        co_return;
    try {
        const QString postId = feedPostIdAt(index);
        if (!postId.isEmpty())
            FeedImpressions::instance().recordSeen(postId);
        if (postId.isEmpty() || postId != id) {
            const QString path = QStringLiteral("/api/v1/content/videos/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("/view");
            auto posting =
                ApiClient::post(path, {{QStringLiteral("userId"), currentAccountId()}}, {}, kViewRequestTimeoutMs);
            const ApiResponse answer = co_await std::move(posting);
            if (alive.expired() || m_disposed)
                co_return;
            if (answer.statusCode == 200 && answer.jsonMap().value(QStringLiteral("counted")).toBool()) {
                for (QVariant &r : m_reels) {
                    QVariantMap reel = r.toMap();
                    if (readString(reel, "id") != id)
                        continue;
                    QVariantMap engagement = readMap(reel, "engagement");
                    engagement.insert(QStringLiteral("views"), readInt(engagement, "views") + 1);
                    reel.insert(QStringLiteral("engagement"), engagement);
                    r = reel;
                }
                m_repository->bumpViews(id);
                Q_EMIT reelsChanged();
            }
        }
        const qint64 duration = readInt(record, "duration_ms", kAssumedDurationMs);
        const double share = std::clamp(static_cast<double>(Clock::instance().elapsedMs() - started) /
                                            static_cast<double>(duration > 0 ? duration : kAssumedDurationMs),
                                        0.0, 1.0);
        feedNote(QStringLiteral("View of ") + id + QStringLiteral(" after ") + QString::number(qRound(share * 100)) +
                 QLatin1Char('%'));
    } catch (const std::exception &error) {
        feedNote(QStringLiteral("Error tracking view: ") + QString::fromUtf8(error.what()));
    }
}

void ReelsFeedController::close() {
    if (m_disposed)
        return;
    m_disposed = true;
    m_isActive = false;
    if (m_lifecycleToken >= 0)
        screens::removeLifecycleHandler(std::exchange(m_lifecycleToken, -1));
    detach();
    m_attached = nullptr;
    if (m_versionConnection)
        disconnect(m_versionConnection);
    for (const auto &c : std::as_const(m_watched))
        disconnect(c);
    m_watched.clear();
    if (!m_repository)
        return;
    m_repository->pauseAllControllers();
    qint64 position = 0;
    if (ReelPlayer *p = m_repository->getControllerSync(m_currentIndex); ReelsRepository::isControllerUsable(p))
        position = p->positionMs();
    if (m_opened)
        m_repository->saveState(m_currentIndex, position);
}

} // namespace qm::reels
