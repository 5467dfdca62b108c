#include "repositories/reels_repository.h"

#include "core/account_scope.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatar/social/avatar_privacy.h"
#include "services/reels/private_series_media.h"
#include "services/reels/video_cache_service.h"
#include "services/reels/video_recommendation_service.h"
#include "utils/image_utils.h"

#include <QSet>

#include <utility>

namespace qm {

namespace {

const QString reelsKTag = QStringLiteral("[ReelsRepository]");

void reelsNote(const QString &line) { log::debug(reelsKTag, line); }

ReelPlayerFactory &reelsPlayerFactory() {
    static ReelPlayerFactory factory;
    return factory;
}

// Which player draws into which output (UI thread only).
QHash<QObject *, ReelPlayer *> &reelsOutputOwners() {
    static QHash<QObject *, ReelPlayer *> owners;
    return owners;
}

platform::DocumentStore &reelsStore() { return platform::Platform::instance().documents(); }

QCoro::Task<platform::DocumentSnapshot> reelsReadDoc(QString path) {
    auto reading = reelsStore().get(platform::DocumentStore::doc(path));
    platform::DocumentSnapshot snap = co_await std::move(reading);
    co_return snap;
}

QString reelsTextOf(const QVariantMap &d, const char *key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariant reelsOptionalText(const QVariantMap &d, const char *key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v : QVariant();
}

// A stored count: a whole number, 0 when missing; anything else makes the video unreadable.
qint64 reelsCountOf(const QVariantMap &d, const char *key) {
    const QVariant v = d.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return 0;
    if (!isWholeNumber(v))
        throw std::runtime_error(std::string(key) + " is not an integer");
    return v.toLongLong();
}

bool reelsIsTrue(const QVariantMap &d, const char *key) {
    const QVariant v = d.value(QLatin1String(key));
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool reelsRemovedOrPrivate(const QVariantMap &d) {
    return reelsIsTrue(d, "isDeleted") || reelsTextOf(d, "status") == QLatin1String("deleted") ||
           reelsIsTrue(d, "mediaPrivate");
}

QVariantMap reelsEngagementOf(const QVariantMap &d) {
    return {{QStringLiteral("likes"), reelsCountOf(d, "likeCount")},
            {QStringLiteral("comments"), reelsCountOf(d, "commentCount")},
            {QStringLiteral("views"), reelsCountOf(d, "viewCount")}};
}

void reelsPutSoundtrack(QVariantMap &record, const QVariantMap &d, bool withArtist) {
    record.insert(QStringLiteral("audioUrl"), reelsOptionalText(d, "audioUrl"));
    record.insert(QStringLiteral("audioTitle"), reelsOptionalText(d, "audioTitle"));
    if (withArtist) {
        record.insert(QStringLiteral("audioArtist"), reelsOptionalText(d, "audioArtist"));
        record.insert(QStringLiteral("audioAvatarId"), reelsOptionalText(d, "audioAvatarId"));
        record.insert(QStringLiteral("audioGlobalMusicId"), reelsOptionalText(d, "audioGlobalMusicId"));
    }
}

QString reelsIdOf(const QVariant &record) { return reelsTextOf(mapOf(record), "id"); }

// A private avatar's videos are shown to its owner alone.
bool reelsVisibleTo(const QVariantMap &avatar, const QString &uid) {
    if (!avatar_privacy::isPrivateProfile(avatar))
        return true;
    const QString owner = avatar_privacy::avatarOwnerOf(avatar);
    return !uid.isEmpty() && !owner.isEmpty() && owner == uid;
}

QCoro::Task<bool> reelsLikedBy(QString videoId, QString uid) {
    if (uid.isEmpty())
        co_return false;
    auto reading = reelsReadDoc(QStringLiteral("videos/") + videoId + QStringLiteral("/likes/") + uid);
    const platform::DocumentSnapshot like = co_await std::move(reading);
    co_return like.exists;
}

} // namespace

ReelsRepository::ReelsRepository(QObject *parent) : QObject(parent) {}

ReelsRepository::~ReelsRepository() {
    Clock::instance().cancel(m_saveTimer);
    disposeAllControllers();
    releaseReturned();
}

void ReelsRepository::setPlayerFactory(ReelPlayerFactory factory) { reelsPlayerFactory() = std::move(factory); }
bool ReelsRepository::hasPlayerFactory() { return bool(reelsPlayerFactory()); }

// ---- loading ----

QCoro::Task<void> ReelsRepository::start() {
    if (currentAccountId().isEmpty())
        co_return;
    try {
        init();
        auto prefetching = prefetchVideos();
        co_await std::move(prefetching);
    } catch (const std::exception &) {
        // The feed loads on demand instead.
    }
}

void ReelsRepository::init() {
    try {
        const platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        m_lastIndex = static_cast<int>(prefs.getInt(QString::fromLatin1(kLastIndexKey)).value_or(0));
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error loading state: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<std::optional<QString>> ReelsRepository::currentAvatar() {
    auto asking = CurrentAvatarService::currentAvatarId();
    std::optional<QString> id = co_await std::move(asking);
    co_return id;
}

bool ReelsRepository::holds(const QString &id) const {
    for (const QVariant &r : m_reels)
        if (reelsIdOf(r) == id)
            return true;
    return false;
}

void ReelsRepository::remember(const QVariantMap &record) {
    const QString id = reelsTextOf(record, "id");
    if (!m_seenIds.contains(id))
        m_seenIds << id;
}

void ReelsRepository::raiseVersion() {
    ++m_feedVersion;
    Q_EMIT feedVersionChanged();
}

void ReelsRepository::feedReady() {
    raiseVersion();
    preloadController(0);
    if (count() >= 2)
        Timer::singleShot(kSecondWarmWhenReadyMs, this, [this] { preloadController(1); });
}

QCoro::Task<QVariantList> ReelsRepository::fetchInitialVideos() {
    if (!m_reels.isEmpty()) {
        QVariantList held = m_reels;
        co_return held;
    }
    if (m_initialLoad) {
        const Completer<void> running = *m_initialLoad;
        co_await running;
        {
            QVariantList held = m_reels;
            co_return held;
        }
    }
    Completer<void> load;
    m_initialLoad = load;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto loading = performInitialFeedLoad();
        co_await std::move(loading);
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error fetching initial videos: ") + QString::fromUtf8(error.what()));
    }
    load.complete();
    if (alive.expired())
        co_return QVariantList();
    m_initialLoad.reset();
    {
        QVariantList held = m_reels;
        co_return held;
    }
}

QCoro::Task<void> ReelsRepository::performInitialFeedLoad() {
    const std::weak_ptr<int> alive = m_alive;
    const int before = count();
    m_isLoading = true;
    const QString uid = currentAccountId();
    if (uid.isEmpty()) {
        reelsNote(QStringLiteral("Error fetching initial videos: User not authenticated"));
    } else {
        bool fallback = false;
        QString why;
        try {
            auto avatarAsking = currentAvatar();
            const std::optional<QString> avatar = co_await std::move(avatarAsking);
            VideoRecommendationService service;
            auto asking = service.getRecommendations(avatar.value_or(QString()), kPageSize, 0, m_seenIds);
            const LoopRecommendationsResponse answer = co_await std::move(asking);
            if (alive.expired())
                co_return;
            auto processing = processLoopItems(answer.videos);
            const QVariantList records = co_await std::move(processing);
            if (alive.expired())
                co_return;
            for (const QVariant &r : records) {
                if (holds(reelsIdOf(r)))
                    continue;
                m_reels << r;
                remember(mapOf(r));
            }
            m_hasMore = count() < answer.totalCount;
        } catch (const std::exception &error) {
            fallback = true;
            why = QString::fromUtf8(error.what());
        }
        if (alive.expired())
            co_return;
        if (fallback) {
            reelsNote(QStringLiteral("API failed, using Firestore fallback: ") + why);
            auto falling = loadFromFirestore();
            co_await std::move(falling);
            if (alive.expired())
                co_return;
        }
    }
    m_isLoading = false;
    if (count() > before)
        feedReady();
}

QCoro::Task<std::optional<QVariantMap>> ReelsRepository::recordFor(LoopItem item, QString uid, bool forGrid) {
    auto readingVideo = reelsReadDoc(QStringLiteral("videos/") + item.id);
    const platform::DocumentSnapshot video = co_await std::move(readingVideo);
    if (!video.exists || reelsRemovedOrPrivate(video.data))
        co_return std::nullopt;
    const QVariantMap &d = video.data;
    QString avatarId = reelsTextOf(d, "avatarId");
    const QVariantMap engagement = reelsEngagementOf(d);
    auto liking = reelsLikedBy(item.id, uid);
    const bool liked = co_await std::move(liking);
    if (avatarId.isEmpty() && !item.creatorId.isEmpty()) {
        auto readingUser = reelsReadDoc(QStringLiteral("users/") + item.creatorId);
        const platform::DocumentSnapshot user = co_await std::move(readingUser);
        if (user.exists)
            avatarId = reelsTextOf(mapOf(user.data.value(QStringLiteral("currentAvatar"))), "id");
    }
    QString name;
    QString picture;
    if (!avatarId.isEmpty()) {
        auto readingAvatar = reelsReadDoc(QStringLiteral("avatars/") + avatarId);
        const platform::DocumentSnapshot avatar = co_await std::move(readingAvatar);
        if (!avatar.exists || !reelsVisibleTo(avatar.data, uid))
            co_return std::nullopt;
        name = reelsTextOf(avatar.data, "name");
        picture = reelsTextOf(avatar.data, "imageUrl");
    }
    QString thumbnail = item.thumbnailUrl;
    if (forGrid) {
        const QString stored = reelsTextOf(d, "thumbnailUrl").trimmed();
        thumbnail = ImageUtils::sanitizeGcsUrl(stored.isEmpty() ? item.thumbnailUrl.trimmed() : stored);
        if (thumbnail.isEmpty())
            co_return std::nullopt;
    }
    QVariantMap record{
        {QStringLiteral("id"), item.id},
        {QStringLiteral("video_url"), item.videoUrl},
        {QStringLiteral("thumbnail_url"), thumbnail},
        {QStringLiteral("scene_text"), item.sceneText},
        {QStringLiteral("title"), item.sceneText},
        {QStringLiteral("creator"), QVariantMap{{QStringLiteral("id"), item.creatorId},
                                                {QStringLiteral("avatarId"), avatarId},
                                                {QStringLiteral("name"), name},
                                                {QStringLiteral("avatar_url"), picture}}},
        {QStringLiteral("engagement"), engagement},
        {QStringLiteral("is_liked"), liked},
        {QStringLiteral("similarity_score"), item.similarityScore ? QVariant(*item.similarityScore) : QVariant()}};
    reelsPutSoundtrack(record, d, true);
    co_return record;
}

QCoro::Task<QVariantList> ReelsRepository::gridRecords(QList<LoopItem> items) {
    const QString uid = currentAccountId();
    QVariantList out;
    for (const LoopItem &item : items) {
        try {
            auto making = recordFor(item, uid, true);
            const std::optional<QVariantMap> record = co_await std::move(making);
            if (record)
                out << *record;
        } catch (const std::exception &) {
            // That item only is left out.
        }
    }
    co_return out;
}

QCoro::Task<QVariantList> ReelsRepository::processLoopItems(QList<LoopItem> items) {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = currentAccountId();
    QVariantList out;
    QSet<QString> made;
    for (const LoopItem &item : items) {
        if (alive.expired())
            co_return QVariantList();
        if (m_seenIds.contains(item.id) || holds(item.id) || made.contains(item.id))
            continue;
        try {
            auto making = recordFor(item, uid, false);
            const std::optional<QVariantMap> record = co_await std::move(making);
            if (!record)
                continue;
            made.insert(item.id);
            out << *record;
        } catch (const std::exception &error) {
            reelsNote(QStringLiteral("Error processing loop details ") + item.id + QStringLiteral(": ") +
                      QString::fromUtf8(error.what()));
        }
    }
    co_return out;
}

QCoro::Task<void> ReelsRepository::loadFromFirestore() {
    const std::weak_ptr<int> alive = m_alive;
    const QString uid = currentAccountId();
    try {
        auto querying = reelsStore().query(platform::DocumentStore::collection(QStringLiteral("videos"))
                                               .orderBy(QStringLiteral("createdAt"), true)
                                               .limit(kPageSize));
        const platform::QuerySnapshot page = co_await std::move(querying);
        if (alive.expired())
            co_return;
        QVariantList records;
        for (const platform::DocumentSnapshot &doc : page.documents) {
            const QVariantMap &d = doc.data;
            if (m_seenIds.contains(doc.id) || holds(doc.id) || reelsRemovedOrPrivate(d) ||
                reelsTextOf(d, "videoUrl").isEmpty())
                continue;
            const QString avatarId = reelsTextOf(d, "avatarId");
            QString name;
            QString picture;
            if (!avatarId.isEmpty()) {
                std::optional<platform::DocumentSnapshot> avatar;
                try {
                    auto readingAvatar = reelsReadDoc(QStringLiteral("avatars/") + avatarId);
                    avatar = co_await std::move(readingAvatar);
                } catch (const std::exception &error) {
                    if (avatar_privacy::isPermissionDenied(error))
                        continue;
                    throw;
                }
                if (avatar->exists) {
                    if (!reelsVisibleTo(avatar->data, uid))
                        continue;
                    name = reelsTextOf(avatar->data, "name");
                    picture = reelsTextOf(avatar->data, "imageUrl");
                }
            }
            QVariantMap record{
                {QStringLiteral("id"), doc.id},
                {QStringLiteral("video_url"), reelsTextOf(d, "videoUrl")},
                {QStringLiteral("thumbnail_url"), reelsTextOf(d, "thumbnailUrl")},
                {QStringLiteral("scene_text"), reelsTextOf(d, "sceneText")},
                {QStringLiteral("title"), reelsTextOf(d, "sceneText")},
                {QStringLiteral("creator"), QVariantMap{{QStringLiteral("id"), reelsTextOf(d, "creatorId")},
                                                        {QStringLiteral("avatarId"), avatarId},
                                                        {QStringLiteral("name"), name},
                                                        {QStringLiteral("avatar_url"), picture}}},
                {QStringLiteral("engagement"), reelsEngagementOf(d)},
                {QStringLiteral("is_liked"), false}};
            reelsPutSoundtrack(record, d, false);
            records << record;
        }
        if (alive.expired())
            co_return;
        for (const QVariant &r : records) {
            m_reels << r;
            remember(mapOf(r));
        }
        m_hasMore = page.size() == kPageSize;
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error loading from Firestore: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QVariantList> ReelsRepository::getVideos() {
    m_reels.clear();
    m_seenIds.clear();
    m_lastIndex = 0;
    m_lastPositionMs = 0;
    m_hasMore = true;
    m_isCustomPlaylist = false;
    disposeAllControllers();
    auto loading = fetchInitialVideos();
    QVariantList list = co_await std::move(loading);
    co_return list;
}

QCoro::Task<QVariantList> ReelsRepository::getVideosWithTarget(QString videoId) {
    const std::weak_ptr<int> alive = m_alive;
    if (m_initialLoad) {
        const Completer<void> running = *m_initialLoad;
        co_await running;
        if (alive.expired())
            co_return QVariantList();
    }
    if (m_isLoading)
        co_return QVariantList();
    m_isLoading = true;
    m_isCustomPlaylist = false;
    const QString uid = currentAccountId();
    if (uid.isEmpty()) {
        reelsNote(QStringLiteral("Error fetching target feed: User not authenticated"));
    } else {
        try {
            auto readingTarget = reelsReadDoc(QStringLiteral("videos/") + videoId);
            const platform::DocumentSnapshot target = co_await std::move(readingTarget);
            if (alive.expired())
                co_return QVariantList();
            if (!target.exists || !isPlayableCatalogueVideo(target.data)) {
                reelsNote(target.exists ? QStringLiteral("Target loop is not playable in-app")
                                        : QStringLiteral("Target loop not found"));
                m_isLoading = false;
                auto loading = fetchInitialVideos();
                QVariantList list = co_await std::move(loading);
                co_return list;
            }
            const QVariantMap &d = target.data;
            QString avatarId = reelsTextOf(d, "avatarId");
            const QVariantMap engagement = reelsEngagementOf(d);
            bool hidden = false;
            QString name;
            QString picture;
            bool liked = false;
            try {
                const QString creatorId = reelsTextOf(d, "creatorId");
                if (avatarId.isEmpty() && !creatorId.isEmpty()) {
                    auto readingUser = reelsReadDoc(QStringLiteral("users/") + creatorId);
                    const platform::DocumentSnapshot user = co_await std::move(readingUser);
                    avatarId = reelsTextOf(mapOf(user.data.value(QStringLiteral("currentAvatar"))), "id");
                }
                if (!avatarId.isEmpty()) {
                    try {
                        auto readingAvatar = reelsReadDoc(QStringLiteral("avatars/") + avatarId);
                        const platform::DocumentSnapshot avatar = co_await std::move(readingAvatar);
                        if (avatar.exists) {
                            hidden = avatar_privacy::privateProfileHiddenFrom(avatar.data, uid);
                            name = reelsTextOf(avatar.data, "name");
                            picture = reelsTextOf(avatar.data, "imageUrl");
                        }
                    } catch (const std::exception &error) {
                        if (!avatar_privacy::isPermissionDenied(error))
                            throw;
                        hidden = true;
                    }
                }
                auto liking = reelsLikedBy(videoId, uid);
                liked = co_await std::move(liking);
            } catch (const std::exception &error) {
                reelsNote(QStringLiteral("Error fetching target details: ") + QString::fromUtf8(error.what()));
                hidden = false;
                name.clear();
                picture.clear();
                liked = false;
            }
            if (alive.expired())
                co_return QVariantList();
            if (hidden) {
                reelsNote(QStringLiteral("Target loop is on a private profile"));
                m_isLoading = false;
                auto loading = fetchInitialVideos();
                QVariantList list = co_await std::move(loading);
                co_return list;
            }
            QVariantMap record{
                {QStringLiteral("id"), videoId},
                {QStringLiteral("video_url"), reelsTextOf(d, "videoUrl")},
                {QStringLiteral("thumbnail_url"), reelsTextOf(d, "thumbnailUrl")},
                {QStringLiteral("scene_text"), reelsTextOf(d, "sceneText")},
                {QStringLiteral("title"), reelsTextOf(d, "sceneText")},
                {QStringLiteral("creator"), QVariantMap{{QStringLiteral("id"), reelsTextOf(d, "creatorId")},
                                                        {QStringLiteral("avatarId"), avatarId},
                                                        {QStringLiteral("name"), name},
                                                        {QStringLiteral("avatar_url"), picture}}},
                {QStringLiteral("engagement"), engagement},
                {QStringLiteral("is_liked"), liked},
                {QStringLiteral("similarity_score"), 1.0}};
            reelsPutSoundtrack(record, d, false);
            try {
                auto avatarAsking = currentAvatar();
                const std::optional<QString> avatar = co_await std::move(avatarAsking);
                VideoRecommendationService service;
                auto asking = service.getRecommendations(avatar.value_or(QString()), kPageSize, 0, {videoId});
                const LoopRecommendationsResponse answer = co_await std::move(asking);
                m_seenIds.clear();
                auto processing = processLoopItems(answer.videos);
                const QVariantList related = co_await std::move(processing);
                if (alive.expired())
                    co_return QVariantList();
                m_reels.clear();
                m_reels << record;
                m_seenIds = {videoId};
                for (const QVariant &r : related) {
                    if (reelsIdOf(r) == videoId || m_seenIds.contains(reelsIdOf(r)))
                        continue;
                    m_reels << r;
                    m_seenIds << reelsIdOf(r);
                }
                m_hasMore = count() < answer.totalCount;
            } catch (const std::exception &error) {
                if (alive.expired())
                    co_return QVariantList();
                reelsNote(QStringLiteral("API failed for target feed: ") + QString::fromUtf8(error.what()));
                m_reels = {record};
                m_seenIds = {videoId};
                m_hasMore = false;
            }
            disposeAllControllers();
        } catch (const std::exception &error) {
            reelsNote(QStringLiteral("Error fetching target feed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (alive.expired())
        co_return QVariantList();
    m_isLoading = false;
    if (!m_reels.isEmpty())
        feedReady();
    {
        QVariantList held = m_reels;
        co_return held;
    }
}

QCoro::Task<QVariantList> ReelsRepository::loadMore(std::optional<int> anchorIndex) {
    const std::weak_ptr<int> alive = m_alive;
    if (m_initialLoad) {
        const Completer<void> running = *m_initialLoad;
        co_await running;
        if (alive.expired())
            co_return QVariantList();
    }
    if (!m_hasMore)
        co_return QVariantList();
    if (m_isCustomPlaylist) {
        if (m_isLoading || m_reels.isEmpty())
            co_return QVariantList();
        const int anchor = std::clamp(anchorIndex.value_or(count() - 1), 0, count() - 1);
        const QString id = reelsIdOf(m_reels.at(anchor));
        const int before = count();
        if (!id.isEmpty()) {
            auto fetching = fetchAndAppendRelatedVideos(id);
            co_await std::move(fetching);
            if (alive.expired())
                co_return QVariantList();
            if (count() != before) {
                QVariantList held = m_reels;
                co_return held;
            }
        }
        m_hasMore = false;
        co_return QVariantList();
    }
    if (m_isLoading)
        co_return QVariantList();
    m_isLoading = true;
    if (currentAccountId().isEmpty()) {
        reelsNote(QStringLiteral("Error loading more videos: User not authenticated"));
    } else {
        try {
            reelsNote(QStringLiteral("Loading more videos (offset: ") + QString::number(count()) + QLatin1Char(')'));
            auto avatarAsking = currentAvatar();
            const std::optional<QString> avatar = co_await std::move(avatarAsking);
            VideoRecommendationService service;
            auto asking = service.getRecommendations(avatar.value_or(QString()), kPageSize, count(), m_seenIds);
            const LoopRecommendationsResponse answer = co_await std::move(asking);
            auto processing = processLoopItems(answer.videos);
            const QVariantList records = co_await std::move(processing);
            if (alive.expired())
                co_return QVariantList();
            if (records.isEmpty()) {
                m_hasMore = false;
            } else {
                const int before = count();
                appendVideos(records);
                m_hasMore = count() > before && count() < answer.totalCount;
                reelsNote(QStringLiteral("Added %1 videos, %2 in all, %3 seen")
                              .arg(count() - before)
                              .arg(count())
                              .arg(m_seenIds.size()));
            }
        } catch (const std::exception &error) {
            if (alive.expired())
                co_return QVariantList();
            reelsNote(QStringLiteral("API pagination failed: ") + QString::fromUtf8(error.what()));
            m_hasMore = false;
        }
    }
    m_isLoading = false;
    {
        QVariantList held = m_reels;
        co_return held;
    }
}

QCoro::Task<void> ReelsRepository::fetchAndAppendRelatedVideos(QString videoId) {
    if (m_isLoading)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    m_isLoading = true;
    try {
        if (!currentAccountId().isEmpty()) {
            auto avatarAsking = currentAvatar();
            const std::optional<QString> avatar = co_await std::move(avatarAsking);
            if (avatar && !alive.expired()) {
                QStringList exclude{videoId};
                exclude << m_seenIds;
                VideoRecommendationService service;
                auto asking = service.getRecommendations(*avatar, kRelatedPageSize, 0, exclude);
                const LoopRecommendationsResponse answer = co_await std::move(asking);
                // The feed may have gone while the answer came (its page closed).
                if (alive.expired())
                    co_return;
                auto processing = processLoopItems(answer.videos);
                QVariantList records = co_await std::move(processing);
                if (!alive.expired()) {
                    records.removeIf([&videoId](const QVariant &r) { return reelsIdOf(r) == videoId; });
                    if (!records.isEmpty())
                        appendVideos(records);
                    reelsNote(QStringLiteral("Fetched %1 related videos for ").arg(records.size()) + videoId);
                }
            }
        }
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error fetching related videos: ") + QString::fromUtf8(error.what()));
    }
    if (!alive.expired())
        m_isLoading = false;
}

void ReelsRepository::appendVideos(const QVariantList &records) {
    int added = 0;
    for (const QVariant &r : records) {
        const QString id = reelsIdOf(r);
        if (id.isEmpty() || holds(id))
            continue;
        m_reels << r;
        remember(mapOf(r));
        ++added;
    }
    reelsNote(QStringLiteral("Appended %1 of %2 videos, %3 in all").arg(added).arg(records.size()).arg(count()));
    raiseVersion();
}

void ReelsRepository::setVideos(const QVariantList &records, int startIndex, ReelPlayer *existingController) {
    // The old players go 150 ms later, so a lent player plays on without a break.
    QList<QPointer<ReelPlayer>> old;
    for (const QPointer<ReelPlayer> &p : std::as_const(m_controllers))
        if (p && p != existingController)
            old << p;
    m_controllers.clear();
    m_pendingInits.clear();
    m_creating.clear();
    if (!old.isEmpty()) {
        Timer::singleShot(kReplacedPlayersGoMs, this, [old] {
            for (const QPointer<ReelPlayer> &p : old) {
                if (p) {
                    p->pause();
                    dispose(p);
                }
            }
            reelsNote(QStringLiteral("Disposed %1 old controllers").arg(old.size()));
        });
    }
    if (existingController) {
        existingController->setParent(this);
        m_controllers.insert(0, existingController);
    }
    m_reels.clear();
    m_seenIds.clear();
    for (const QVariant &r : records) {
        m_reels << r;
        const QString id = reelsIdOf(r);
        if (!id.isEmpty() && !m_seenIds.contains(id))
            m_seenIds << id;
    }
    m_lastIndex = startIndex;
    m_lastPositionMs = 0;
    m_hasMore = !records.isEmpty();
    m_isLoading = false;
    m_isCustomPlaylist = true;
    raiseVersion();
}

void ReelsRepository::saveState(int index, qint64 positionMs) {
    m_lastIndex = index;
    m_lastPositionMs = positionMs;
    Clock::instance().cancel(m_saveTimer);
    const std::weak_ptr<int> alive = m_alive;
    m_saveTimer = Clock::instance().schedule(kSaveDelayMs, [this, alive] {
        if (alive.expired())
            return;
        m_saveTimer = 0;
        persistLastIndexToDisk();
    });
}

void ReelsRepository::persistLastIndexToDisk() {
    try {
        platform::Platform::instance().preferences().setInt(QString::fromLatin1(kLastIndexKey), m_lastIndex);
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error saving state: ") + QString::fromUtf8(error.what()));
    }
}

void ReelsRepository::close() {
    Clock::instance().cancel(m_saveTimer);
    m_saveTimer = 0;
    persistLastIndexToDisk();
    disposeAllControllers();
}

void ReelsRepository::clearCache() {
    Clock::instance().cancel(m_saveTimer);
    m_saveTimer = 0;
    m_reels.clear();
    m_seenIds.clear();
    m_lastIndex = 0;
    m_lastPositionMs = 0;
    m_hasMore = true;
    disposeAllControllers();
    releaseReturned();
    try {
        platform::Platform::instance().preferences().remove(QString::fromLatin1(kLastIndexKey));
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error clearing cache: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> ReelsRepository::prefetchVideos() {
    if (!m_reels.isEmpty())
        co_return;
    try {
        auto loading = fetchInitialVideos();
        co_await std::move(loading);
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Prefetch failed (will load on-demand): ") + QString::fromUtf8(error.what()));
    }
}

void ReelsRepository::bumpViews(const QString &videoId) {
    for (QVariant &r : m_reels) {
        QVariantMap record = mapOf(r);
        if (reelsTextOf(record, "id") != videoId)
            continue;
        QVariantMap engagement = mapOf(record.value(QStringLiteral("engagement")));
        engagement.insert(QStringLiteral("views"), readInt(engagement, "views") + 1);
        record.insert(QStringLiteral("engagement"), engagement);
        r = record;
    }
}

void ReelsRepository::updateReel(const QString &videoId, const QVariantMap &record) {
    for (QVariant &r : m_reels)
        if (reelsIdOf(r) == videoId)
            r = record;
}

// ---- the pool ----

ReelPlayer::~ReelPlayer() {
    if (m_output && reelsOutputOwners().value(m_output) == this)
        reelsOutputOwners().remove(m_output);
}

void ReelPlayer::drawInto(QObject *output) {
    if (output == m_output)
        return;
    if (m_output) {
        QObject *previous = std::exchange(m_output, nullptr);
        if (reelsOutputOwners().value(previous) == this)
            reelsOutputOwners().remove(previous);
        disconnect(previous, &QObject::destroyed, this, nullptr);
        setVideoOutput(nullptr);
    }
    if (!output)
        return;
    if (ReelPlayer *holder = reelsOutputOwners().value(output))
        holder->drawInto(nullptr);
    m_output = output;
    reelsOutputOwners().insert(output, this);
    // A last line: an output destroyed without being let go is at least never matched
    // again (another object may take its address).
    connect(output, &QObject::destroyed, this, [this, output] {
        if (m_output == output) {
            m_output = nullptr;
            reelsOutputOwners().remove(output);
            setVideoOutput(nullptr);
        }
    });
    setVideoOutput(output);
}

void ReelPlayer::releaseOutput(QObject *output) {
    if (ReelPlayer *holder = output ? reelsOutputOwners().value(output) : nullptr)
        holder->drawInto(nullptr);
}

void ReelsRepository::dispose(ReelPlayer *player) {
    if (!player)
        return;
    // Its pictures stop before it goes: the page may hand the output on meanwhile.
    player->drawInto(nullptr);
    player->retire();
}

void ReelsRepository::forget(int index) {
    m_controllers.remove(index);
    m_pendingInits.remove(index);
}

bool ReelsRepository::isControllerUsable(const ReelPlayer *player) { return player && player->isInitialized(); }

ReelPlayer *ReelsRepository::getControllerSync(int index) const { return m_controllers.value(index).data(); }

QCoro::Task<ReelPlayer *> ReelsRepository::getController(int index) {
    if (index < 0 || index >= count())
        co_return nullptr;
    const std::weak_ptr<int> alive = m_alive;
    if (m_controllers.contains(index)) {
        QPointer<ReelPlayer> player = m_controllers.value(index);
        if (player && player->isInitialized())
            co_return player.data();
        if (player) {
            if (const auto pending = m_pendingInits.value(index)) {
                try {
                    const Completer<void> init = *pending;
                    co_await init;
                } catch (const std::exception &) {
                    if (!alive.expired() && m_controllers.value(index) == player)
                        forget(index);
                    co_return nullptr;
                }
            } else {
                for (qint64 waited = 0; player && !player->isInitialized() && waited < kInitPollLimitMs;
                     waited += kInitPollMs) {
                    auto sleeping = delay(kInitPollMs);
                    co_await std::move(sleeping);
                }
            }
            if (alive.expired())
                co_return nullptr;
            if (player)
                co_return player.data();
        }
        reelsNote(QStringLiteral("Controller at index ") + QString::number(index) +
                  QStringLiteral(" was disposed, recreating"));
        forget(index);
    }
    // A second request while the first is still making the player shares its result.
    if (const auto creating = m_creating.value(index)) {
        const Completer<ReelPlayer *> made = *creating;
        ReelPlayer *shared = co_await made;
        co_return shared;
    }
    auto making = std::make_shared<Completer<ReelPlayer *>>();
    m_creating.insert(index, making);
    ReelPlayer *player = nullptr;
    try {
        auto creating = createController(index);
        player = co_await std::move(creating);
    } catch (const std::exception &error) {
        reelsNote(QStringLiteral("Error creating controller: ") + QString::fromUtf8(error.what()));
        player = nullptr;
    }
    if (!alive.expired() && m_creating.value(index) == making)
        m_creating.remove(index);
    making->complete(player);
    co_return player;
}

QCoro::Task<ReelPlayer *> ReelsRepository::createController(int index) {
    const std::weak_ptr<int> alive = m_alive;
    const QString address = reelsTextOf(mapOf(m_reels.at(index)), "video_url");
    if (address.isEmpty() || !reelsPlayerFactory())
        co_return nullptr;
    VideoCacheService &cache = VideoCacheService::instance();
    ReelPlayer *made = nullptr;
    if (const std::optional<QString> file = cache.pathIfFresh(address)) {
        made = reelsPlayerFactory()(QUrl::fromLocalFile(*file), true);
    } else {
        made = reelsPlayerFactory()(QUrl(address), false);
        cache.prefetch(address);
    }
    if (!made)
        co_return nullptr;
    QPointer<ReelPlayer> player = made;
    player->setParent(this);
    m_controllers.insert(index, player);
    auto init = std::make_shared<Completer<void>>();
    m_pendingInits.insert(index, init);
    try {
        auto initialising = player->initialize();
        co_await std::move(initialising);
        init->complete();
    } catch (const std::exception &error) {
        init->completeError(std::current_exception());
        if (!alive.expired() && m_controllers.value(index) == player)
            forget(index);
        dispose(player);
        reelsNote(QStringLiteral("Error creating controller: ") + QString::fromUtf8(error.what()));
        co_return nullptr;
    }
    if (alive.expired() || !player)
        co_return nullptr;
    player->setLooping(false);
    if (m_controllers.value(index) != player) {
        // The list was replaced meanwhile; this player belongs to nobody.
        dispose(player);
        co_return nullptr;
    }
    cleanupAround(index);
    co_return player.data();
}

void ReelsRepository::cleanupAround(int index) {
    const QList<int> indexes = m_controllers.keys();
    for (int i : indexes) {
        if (i >= index - kWindow && i <= index + kWindow)
            continue;
        if (ReelPlayer *p = m_controllers.value(i)) {
            p->pause();
            dispose(p);
        }
        forget(i);
    }
}

void ReelsRepository::preloadController(int index) {
    if (index < 0 || index >= count())
        return;
    spawn(preload(index));
}

QCoro::Task<void> ReelsRepository::preload(int index) {
    const std::weak_ptr<int> alive = m_alive;
    const QString address = reelsTextOf(mapOf(m_reels.at(index)), "video_url");
    if (address.isEmpty())
        co_return;
    auto downloading = VideoCacheService::instance().download(address);
    co_await std::move(downloading);
    if (alive.expired() || index >= count())
        co_return;
    auto getting = getController(index);
    co_await std::move(getting);
}

void ReelsRepository::prewarmControllers() {
    if (count() > 0)
        preloadController(0);
    if (count() > 1)
        Timer::singleShot(kSecondWarmMs, this, [this] { preloadController(1); });
}

void ReelsRepository::pauseController(int index) {
    if (ReelPlayer *p = m_controllers.value(index); p && p->isPlaying())
        p->pause();
}

void ReelsRepository::pauseAllControllers() {
    for (const QPointer<ReelPlayer> &p : std::as_const(m_controllers))
        if (p && p->isPlaying())
            p->pause();
}

void ReelsRepository::disposeAllControllers() {
    reelsNote(QStringLiteral("Disposing all ") + QString::number(m_controllers.size()) +
              QStringLiteral(" controllers"));
    const auto players = m_controllers;
    m_controllers.clear();
    m_pendingInits.clear();
    m_creating.clear();
    for (const QPointer<ReelPlayer> &p : players)
        dispose(p);
}

ReelPlayer *ReelsRepository::extractController() {
    if (!m_controllers.contains(0))
        return nullptr;
    QPointer<ReelPlayer> player = m_controllers.value(0);
    forget(0);
    if (player) {
        player->setParent(nullptr);
        // The feed's page lets go of it: its new holder shows it where it wants.
        player->drawInto(nullptr);
    }
    return player.data();
}

// ---- the return slot ----

void ReelsRepository::parkReturned(QObject *player, qint64 positionMs, const QString &videoUrl) {
    if (m_returnedPlayer && m_returnedPlayer != player)
        releaseReturned();
    m_returnedPlayer = player;
    if (player)
        player->setParent(this);
    m_returnedPosition = positionMs;
    m_returnedVideoUrl = videoUrl;
}

QObject *ReelsRepository::takeReturned(const QString &videoUrl, qint64 *positionMs) {
    if (!m_returnedPlayer || m_returnedVideoUrl != videoUrl)
        return nullptr;
    QObject *player = m_returnedPlayer;
    if (positionMs)
        *positionMs = m_returnedPosition.value_or(0);
    clearReturned();
    player->setParent(nullptr);
    return player;
}

void ReelsRepository::clearReturned() {
    m_returnedPlayer = nullptr;
    m_returnedPosition.reset();
    m_returnedVideoUrl.reset();
}

void ReelsRepository::releaseReturned() {
    if (m_returnedPlayer)
        m_returnedPlayer->deleteLater();
    clearReturned();
}

} // namespace qm
