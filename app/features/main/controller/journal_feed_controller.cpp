#include "features/main/controller/journal_feed_controller.h"

#include "core/api_client.h"
#include "core/shared_stream.h"
#include "features/main/controller/home_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/social/verified_lookup.h"
#include "services/publishing/music/music_engagement_service.h"

#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

QString feedText(const QVariant &value) { return stringText(value); }

std::optional<QString> feedSignedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

QVariant feedNoneOr(const QString &value, bool present) { return present ? QVariant(value) : QVariant(); }

} // namespace

// ---- entries ------------------------------------------------------------------

FeedEntry::FeedEntry(const QVariantMap &values, QObject *parent) : QQmlPropertyMap(this, parent) { merge(values); }

void FeedEntry::merge(const QVariantMap &changes) {
    // All keys in one insert: each new key added on its own rebuilds the entry's
    // property table, which made a page of new entries cost a frame or more.
    QVariantHash values;
    values.reserve(changes.size());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid())
            values.insert(it.key(), it.value());
    }
    if (!values.isEmpty())
        insert(values);
}

QVariantMap FeedEntry::toMap() const {
    QVariantMap map;
    for (const QString &key : keys())
        map.insert(key, value(key));
    return map;
}

int FeedEntriesModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FeedEntriesModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    FeedEntry *entry = m_rows.at(index.row());
    if (role == EntryRole)
        return QVariant::fromValue(static_cast<QObject *>(entry));
    if (role == PostIdRole)
        return entry ? entry->postId() : QString();
    return {};
}

QHash<int, QByteArray> FeedEntriesModel::roleNames() const { return {{EntryRole, "entry"}, {PostIdRole, "postId"}}; }

QObject *FeedEntriesModel::entryAt(int row) const {
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    return m_rows.at(row);
}

QStringList FeedEntriesModel::ids() const {
    QStringList ids;
    for (const auto &entry : m_rows)
        ids.append(entry ? entry->postId() : QString());
    return ids;
}

void FeedEntriesModel::setRows(QList<QPointer<FeedEntry>> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

void FeedEntriesModel::append(const QList<QPointer<FeedEntry>> &rows) {
    if (rows.isEmpty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.append(rows);
    endInsertRows();
    Q_EMIT countChanged();
}

void FeedEntriesModel::prepend(const QList<QPointer<FeedEntry>> &rows) {
    if (rows.isEmpty())
        return;
    beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
    m_rows = rows + m_rows;
    endInsertRows();
    Q_EMIT countChanged();
}

void FeedEntriesModel::removeWhere(const std::function<bool(const FeedEntry &)> &pick) {
    for (int row = count() - 1; row >= 0; --row) {
        const FeedEntry *entry = m_rows.at(row);
        if (entry && pick(*entry)) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    Q_EMIT countChanged();
}

void FeedEntriesModel::refresh() {
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(count() - 1));
}

void FeedEntriesModel::refresh(const QList<QPointer<FeedEntry>> &entries) {
    QSet<const FeedEntry *> changed;
    for (const auto &entry : entries) {
        if (entry)
            changed.insert(entry.data());
    }
    if (changed.isEmpty())
        return;
    // One signal per run of neighbouring rows.
    int first = -1;
    for (int row = 0; row <= count(); ++row) {
        const bool hit = row < count() && changed.contains(m_rows.at(row).data());
        if (hit && first < 0)
            first = row;
        if (!hit && first >= 0) {
            Q_EMIT dataChanged(index(first), index(row - 1));
            first = -1;
        }
    }
}

// ---- the controller ---------------------------------------------------------------

JournalFeedController::JournalFeedController(QObject *parent) : QObject(parent) {
    // A music post's counts are those of its published track, read from the store.
    m_trackCounts = [](QString sourceId) -> QCoro::Task<TrackCounts> {
        auto reading = MusicEngagementService::getMusicEngagement(sourceId);
        const MusicEngagement counts = co_await std::move(reading);
        co_return TrackCounts{static_cast<int>(counts.likeCount), static_cast<int>(counts.commentCount),
                              counts.viewerHasLiked};
    };
}

JournalFeedController::~JournalFeedController() {
    *m_alive = false;
    onClose();
}

std::shared_ptr<JournalFeedController> JournalFeedController::ensureRegistered(Registration registration) {
    auto &services = Services::instance();
    if (auto found = services.tryFind<JournalFeedController>())
        return found;
    auto made = std::make_shared<JournalFeedController>();
    if (registration == Registration::permanent)
        services.put<JournalFeedController>(made);
    else
        services.lazyPut<JournalFeedController>([made] { return made; }, {}, /*permanent=*/false);
    made->onInit();
    return made;
}

JournalFeedController *JournalFeedController::shared() {
    JournalFeedController *controller = ensureRegistered().get();
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

void JournalFeedController::onInit() {
    m_closed = false;
    listenToAvatarChanges();
}

void JournalFeedController::onClose() {
    m_closed = true;
    QObject::disconnect(m_avatarChangeSubscription);
}

QString JournalFeedController::signedInUid() const { return feedSignedInUid().value_or(QString()); }

void JournalFeedController::setSavedScrollOffset(double value) {
    if (qFuzzyCompare(value + 1, m_savedScrollOffset + 1))
        return;
    m_savedScrollOffset = value;
    Q_EMIT scrollOffsetChanged();
}

void JournalFeedController::setLoading(bool loading) {
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT loadingChanged();
}

void JournalFeedController::setHasMore(bool more) {
    if (m_hasMore == more)
        return;
    m_hasMore = more;
    Q_EMIT loadingChanged();
}

bool JournalFeedController::isCurrent(const Fetch &fetch) const {
    return !m_closed && fetch.generation == m_fetchGeneration && feedSignedInUid().value_or(QString()) == fetch.uid;
}

QString JournalFeedController::encodedId(const QString &postId) {
    return QString::fromLatin1(QUrl::toPercentEncoding(postId));
}

bool JournalFeedController::isMediaPost(const QVariantMap &entry) {
    const QString contentType = feedText(entry.value(QStringLiteral("contentType")));
    const QString sourceType = feedText(entry.value(QStringLiteral("sourceType")));
    return contentType == QLatin1String("loop") || contentType == QLatin1String("video") ||
           sourceType == QLatin1String("loop") || !feedText(entry.value(QStringLiteral("videoUrl"))).isEmpty();
}

bool JournalFeedController::isMusicKind(const QVariantMap &entry) {
    return feedText(entry.value(QStringLiteral("sourceCollection"))) == QLatin1String("music") &&
           !feedText(entry.value(QStringLiteral("sourceId"))).isEmpty();
}

namespace {

// One post of the timeline answer as a feed entry's values, with now for a post
// without a creation time. Touches nothing shared: it runs on a worker.
struct MappedPost {
    QVariantMap entry;
    // The author's verified mark when the answer gave one.
    std::optional<bool> verified;
};

MappedPost mapTimelinePost(const QVariantMap &post, const QDateTime &now) {
    const auto firstText = [&](std::initializer_list<const char *> keys, const QString &fallback) {
        for (const char *key : keys) {
            const QVariant value = post.value(QLatin1String(key));
            if (value.isValid() && !isNull(value))
                return feedText(value);
        }
        return fallback;
    };
    const QVariantMap extra = mapOf(post.value(QStringLiteral("extra")));
    QStringList images;
    std::optional<QVariantMap> video;
    std::optional<QString> audio;
    for (const QVariant &item : listOf(post.value(QStringLiteral("mediaItems")))) {
        if (!isMap(item))
            continue;
        const QVariantMap media = item.toMap();
        const QString url = feedText(media.value(QStringLiteral("url")));
        if (url.isEmpty())
            continue;
        const QString type = feedText(media.value(QStringLiteral("type")));
        if (type == QLatin1String("image"))
            images.append(url);
        else if (type == QLatin1String("video") && !video)
            video = media;
        else if (type == QLatin1String("audio") && !audio)
            audio = url;
    }
    const QString name = firstText({"avatarDisplayName", "avatarName"}, QStringLiteral("Anonymous"));
    const QString id = firstText({"postId"}, QString());
    std::optional<QDateTime> created;
    const QString createdText = feedText(post.value(QStringLiteral("createdAt")));
    if (!createdText.isEmpty()) {
        const QDateTime parsed = QDateTime::fromString(createdText, Qt::ISODateWithMs);
        if (parsed.isValid())
            created = parsed;
    }
    const auto count = [&](const char *key) {
        return static_cast<int>(truncatedNumber(post.value(QLatin1String(key))).value_or(0));
    };
    const auto flag = [&](const char *key) { return toBool(post.value(QLatin1String(key))) == true; };
    // Verified only when the value is the boolean true, not a text that reads "true".
    const auto exactlyTrue = [&](const char *key) {
        const QVariant value = post.value(QLatin1String(key));
        return value.typeId() == QMetaType::Bool && value.toBool();
    };
    const QVariant duration = extra.value(QStringLiteral("durationMs"));
    const QString sourceId = firstText({"sourceId"}, QString());
    QVariantMap entry{
        {QStringLiteral("id"), id},
        {QStringLiteral("feedId"), id},
        {QStringLiteral("userId"), firstText({"userId"}, QString())},
        {QStringLiteral("userName"), name},
        {QStringLiteral("avatarName"), name},
        {QStringLiteral("avatarId"), firstText({"avatarId"}, QString())},
        {QStringLiteral("userAvatar"), firstText({"avatarImageUrl"}, QString())},
        {QStringLiteral("content"), firstText({"content"}, QString())},
        {QStringLiteral("title"), firstText({"title"}, QString())},
        {QStringLiteral("mediaUrl"), images.isEmpty() ? QVariant() : QVariant(images.first())},
        {QStringLiteral("mediaUrls"), QVariant(images)},
        {QStringLiteral("videoUrl"), video ? QVariant(feedText(video->value(QStringLiteral("url")))) : QVariant()},
        {QStringLiteral("thumbnailUrl"),
         video ? QVariant(feedText(video->value(QStringLiteral("thumbnailUrl")))) : QVariant()},
        {QStringLiteral("audioUrl"), audio ? QVariant(*audio) : QVariant()},
        {QStringLiteral("createdAt"), created.value_or(now)},
        {QStringLiteral("chakraScores"), listOf(extra.value(QStringLiteral("chakraScores")))},
        {QStringLiteral("keywords"), listOf(post.value(QStringLiteral("hashtags")))},
        {QStringLiteral("analysis"), feedText(extra.value(QStringLiteral("analysis")))},
        {QStringLiteral("likesCount"), count("likes")},
        {QStringLiteral("commentsCount"), count("commentCount")},
        {QStringLiteral("shareCount"), count("shareCount")},
        {QStringLiteral("viewerHasLiked"), flag("viewerHasLiked")},
        {QStringLiteral("viewerHasShared"), flag("viewerHasShared")},
        {QStringLiteral("authorVerified"), exactlyTrue("authorVerified")},
        {QStringLiteral("source"), firstText({"source"}, QStringLiteral("app"))},
        {QStringLiteral("contentType"), firstText({"contentType"}, QStringLiteral("text"))},
        {QStringLiteral("durationMs"),
         isNumber(duration) ? QVariant(static_cast<int>(truncatedNumber(duration).value_or(0))) : QVariant()},
        {QStringLiteral("sourceType"), firstText({"sourceType"}, QStringLiteral("post"))},
        {QStringLiteral("sourceCollection"), firstText({"sourceCollection"}, QStringLiteral("quill_feed_posts"))},
        {QStringLiteral("sourceId"), feedNoneOr(sourceId, !sourceId.isEmpty())},
    };
    MappedPost mapped{entry, std::nullopt};
    if (post.contains(QStringLiteral("authorVerified")))
        mapped.verified = exactlyTrue("authorVerified");
    return mapped;
}

void rememberVerified(const MappedPost &post) {
    const QString userId = feedText(post.entry.value(QStringLiteral("userId")));
    if (!userId.isEmpty() && post.verified)
        VerifiedLookup::instance().remember(userId, *post.verified);
}

// The posts of a timeline answer; throws when it is not the listing's shape.
QList<MappedPost> readTimelineAnswer(const QByteArray &answer, const QDateTime &now) {
    const std::optional<QVariantMap> body = json::decodeMap(answer);
    if (!body)
        throw std::runtime_error("the timeline answer is not a JSON object");
    QList<MappedPost> mapped;
    for (const QVariant &post : listOf(body->value(QStringLiteral("posts")))) {
        if (!isMap(post))
            throw std::runtime_error("a timeline post is not an object");
        mapped.append(mapTimelinePost(post.toMap(), now));
    }
    return mapped;
}

} // namespace

QVariantMap JournalFeedController::mapQuillFeedPost(const QVariantMap &post) {
    const MappedPost mapped = mapTimelinePost(post, Clock::instance().now());
    rememberVerified(mapped);
    return mapped.entry;
}

QList<QVariantMap> JournalFeedController::interleaveContent(const QList<QVariantMap> &page) {
    if (page.size() <= 3)
        return page;
    QList<QVariantMap> media;
    QList<QVariantMap> texts;
    for (const QVariantMap &post : page)
        (isMediaPost(post) ? media : texts).append(post);
    if (media.isEmpty() || texts.isEmpty())
        return page;
    const qsizetype groups = media.size() + 1;
    const int interval = std::clamp(static_cast<int>((texts.size() + groups - 1) / groups), 2, 5);
    QList<QVariantMap> out;
    qsizetype nextMedia = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        out.append(texts.at(i));
        if ((i + 1) % interval == 0 && nextMedia < media.size())
            out.append(media.at(nextMedia++));
    }
    while (nextMedia < media.size())
        out.append(media.at(nextMedia++));
    return out;
}

FeedEntry *JournalFeedController::getEntry(const QString &postId) const { return m_entryCache.value(postId); }

QObject *JournalFeedController::entryObject(const QString &postId) const { return getEntry(postId); }

FeedEntry *JournalFeedController::getOrRegisterEntry(const QVariantMap &post) {
    const QString id = feedText(post.value(QStringLiteral("id")));
    if (id.isEmpty())
        return new FeedEntry(post, this);
    if (FeedEntry *known = m_entryCache.value(id)) {
        known->merge(post);
        return known;
    }
    auto *entry = new FeedEntry(post, this);
    m_entryCache.insert(id, entry);
    Q_EMIT entryCacheChanged(id);
    return entry;
}

FeedEntry *JournalFeedController::findEntry(const QString &postId) {
    if (FeedEntry *entry = m_entryCache.value(postId))
        return entry;
    for (const auto &row : m_feedEntries.rows()) {
        if (row && row->postId() == postId)
            return getOrRegisterEntry(row->toMap());
    }
    return nullptr;
}

void JournalFeedController::updateEntryCache(const QString &postId, const QVariantMap &changes) {
    FeedEntry *entry = findEntry(postId);
    if (!entry)
        return;
    entry->merge(changes);
    m_feedEntries.refresh({entry});
}

void JournalFeedController::updateCommentCount(const QString &postId, int delta) {
    FeedEntry *entry = findEntry(postId);
    if (!entry)
        return;
    entry->insert(QStringLiteral("commentsCount"), entry->value(QStringLiteral("commentsCount")).toInt() + delta);
    m_feedEntries.refresh({entry});
}

void JournalFeedController::showNewPosts() {
    if (m_pendingNewPosts.isEmpty())
        return;
    QList<QPointer<FeedEntry>> rows;
    for (const QVariantMap &post : std::as_const(m_pendingNewPosts))
        rows.append(getOrRegisterEntry(post));
    m_pendingNewPosts.clear();
    m_feedEntries.prepend(rows);
    m_newPostsCount = 0;
    Q_EMIT newPostsChanged();
}

void JournalFeedController::clearNewPostsIndicator() {
    if (m_newPostsCount == 0)
        return;
    m_newPostsCount = 0;
    Q_EMIT newPostsChanged();
}

void JournalFeedController::addPendingNewPosts(const QList<QVariantMap> &posts) {
    if (posts.isEmpty())
        return;
    m_pendingNewPosts.append(posts);
    m_newPostsCount = static_cast<int>(m_pendingNewPosts.size());
    Q_EMIT newPostsChanged();
}

void JournalFeedController::setMusicEngagement(TrackLikeToggle toggle, TrackCountsRead read) {
    m_trackLike = std::move(toggle);
    m_trackCounts = std::move(read);
}

void JournalFeedController::requestFeed(bool refresh) { spawn(fetchFeed(refresh)); }
void JournalFeedController::requestResync() {
    log::print(QStringLiteral("📥 Resyncing journal entries for current avatar"));
    spawn(refreshForAvatarChange());
}

QCoro::Task<void> JournalFeedController::fetchFeed(bool refresh) {
    if (refresh) {
        m_offset = 0;
        m_hasMore = true;
        m_feedEntries.setRows({});
        Q_EMIT loadingChanged();
    }
    if (!m_hasMore)
        co_return;
    if (m_isLoading && !refresh)
        co_return;
    const auto alive = m_alive;
    Fetch fetch{++m_fetchGeneration, signedInUid()};
    setLoading(true);
    try {
        if (fetch.uid.isEmpty()) {
            setLoading(false);
            co_return;
        }
        auto home = Services::instance().tryFind<HomeController>();
        if (!home)
            throw std::runtime_error("HomeController is not registered");
        auto asking = home->getCurrentAvatar(false);
        const std::optional<QVariantMap> avatar = co_await std::move(asking);
        if (!*alive || !isCurrent(fetch))
            co_return;
        const QString avatarId = avatar ? feedText(avatar->value(QStringLiteral("id"))) : QString();
        if (avatarId.isEmpty()) {
            setLoading(false);
            co_return;
        }
        const auto stillFor = [&]() {
            return *alive && isCurrent(fetch) && home->currentAvatarIdSync().value_or(QString()) == avatarId;
        };
        auto heading = ApiClient::getAuthHeaders();
        const HeaderMap headers = co_await std::move(heading);
        if (!stillFor()) {
            if (*alive && isCurrent(fetch))
                setLoading(false);
            co_return;
        }
        const QString path = QStringLiteral("/api/v1/feed/timeline/home?limit=%1&offset=%2&avatarId=%3")
                                 .arg(kPageSize)
                                 .arg(m_offset)
                                 .arg(encodedId(avatarId));
        auto getting = ApiClient::get(path, headers);
        const ApiResponse response = co_await std::move(getting);
        if (!stillFor()) {
            if (*alive && isCurrent(fetch))
                setLoading(false);
            co_return;
        }
        if (response.statusCode != 200) {
            log::print(QStringLiteral("[feed] timeline %1: %2").arg(response.statusCode).arg(response.text()));
            m_hasMore = false;
            setLoading(false);
            Q_EMIT loadingChanged();
            co_return;
        }
        // The answer is read on a worker: the thread that draws the list only
        // makes the entries and tells the list of the new rows.
        auto reading = [answer = response.body, now = Clock::instance().now()] {
            return readTimelineAnswer(answer, now);
        };
        const QList<MappedPost> posts = co_await runOnWorker(std::move(reading));
        if (!stillFor()) {
            if (*alive && isCurrent(fetch))
                setLoading(false);
            co_return;
        }
        if (posts.isEmpty())
            m_hasMore = false;
        QList<QVariantMap> mapped;
        for (const MappedPost &post : posts) {
            rememberVerified(post);
            mapped.append(post.entry);
        }
        QList<QPointer<FeedEntry>> page;
        QHash<QString, FeedEntry *> byId;
        QList<FeedEntry *> unnamed;
        for (const QVariantMap &post : mapped) {
            FeedEntry *entry = getOrRegisterEntry(post);
            page.append(entry);
            if (entry->postId().isEmpty())
                unnamed.append(entry);
        }
        spawn(resolveAvatarImages(page));
        spawn(syncMusicEngagement(page));
        QList<QVariantMap> ordered;
        for (const auto &entry : page)
            ordered.append(entry->toMap());
        ordered = interleaveContent(ordered);
        // A post pushed down by newer ones comes again on the next page: it is
        // listed once.
        QSet<QString> listed;
        if (!refresh) {
            const QStringList ids = m_feedEntries.ids();
            listed = QSet<QString>(ids.cbegin(), ids.cend());
        }
        QList<QPointer<FeedEntry>> rows;
        qsizetype nextUnnamed = 0;
        for (const QVariantMap &post : ordered) {
            const QString id = feedText(post.value(QStringLiteral("id")));
            if (id.isEmpty()) {
                rows.append(unnamed.value(nextUnnamed++));
                continue;
            }
            if (listed.contains(id))
                continue;
            listed.insert(id);
            rows.append(m_entryCache.value(id));
        }
        if (refresh)
            m_feedEntries.setRows(rows);
        else
            m_feedEntries.append(rows);
        m_offset += static_cast<int>(posts.size());
        if (posts.size() < kPageSize)
            m_hasMore = false;
        setLoading(false);
        Q_EMIT loadingChanged();
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] fetch failed: ") + QString::fromUtf8(error.what()));
        if (*alive && isCurrent(fetch)) {
            m_hasMore = false;
            setLoading(false);
            Q_EMIT loadingChanged();
        }
    }
}

QCoro::Task<void> JournalFeedController::refreshForAvatarChange() {
    m_knownAvatarId.reset();
    m_knownAvatarImageUrl.reset();
    m_knownCacheVersion.reset();
    m_avatarImageCache.clear();
    Q_EMIT avatarStateChanged();
    co_await fetchFeed(true);
}

void JournalFeedController::listenToAvatarChanges() {
    spawn(syncCurrentAvatarState(false));
    auto home = Services::instance().tryFind<HomeController>();
    if (!home)
        return;
    QObject::disconnect(m_avatarChangeSubscription);
    m_home = home.get();
    m_avatarChangeSubscription =
        connect(home.get(), &HomeController::avatarChanged, this, [this] { spawn(syncCurrentAvatarState(true)); });
}

QCoro::Task<void> JournalFeedController::syncCurrentAvatarState(bool refreshFeed) {
    const auto alive = m_alive;
    try {
        auto home = Services::instance().tryFind<HomeController>();
        if (!home)
            co_return;
        auto asking = home->getCurrentAvatar(false);
        const std::optional<QVariantMap> avatar = co_await std::move(asking);
        if (!*alive)
            co_return;
        const auto field = [&](const char *key) -> std::optional<QString> {
            if (!avatar || !avatar->contains(QLatin1String(key)) || isNull(avatar->value(QLatin1String(key))))
                return std::nullopt;
            return feedText(avatar->value(QLatin1String(key))).trimmed();
        };
        const std::optional<QString> id = field("id");
        const std::optional<QString> image = field("imageUrl");
        const std::optional<QString> version = field("cacheVersion");
        const bool changed = (m_knownAvatarId && m_knownAvatarId != id) ||
                             (m_knownAvatarImageUrl && m_knownAvatarImageUrl != image) ||
                             (m_knownCacheVersion && m_knownCacheVersion != version);
        if (changed) {
            if (m_knownAvatarId)
                m_avatarImageCache.remove(*m_knownAvatarId);
            if (id && !id->isEmpty())
                m_avatarImageCache.remove(*id);
            m_knownAvatarId = id;
            m_knownAvatarImageUrl = image;
            m_knownCacheVersion = version;
            Q_EMIT avatarStateChanged();
            if (refreshFeed)
                co_await fetchFeed(true);
        } else if (!m_knownAvatarId) {
            m_knownAvatarId = id;
            m_knownAvatarImageUrl = image;
            m_knownCacheVersion = version;
            Q_EMIT avatarStateChanged();
        }
    } catch (const std::exception &error) {
        log::print(QStringLiteral("[feed] avatar sync failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> JournalFeedController::resolveAvatarImages(QList<QPointer<FeedEntry>> page) {
    const auto alive = m_alive;
    QHash<QString, QList<QPointer<FeedEntry>>> queued;
    QStringList order;
    for (const auto &entry : page) {
        if (!entry)
            continue;
        const QString avatarId = feedText(entry->value(QStringLiteral("avatarId")));
        if (avatarId.isEmpty())
            continue;
        const QString image = feedText(entry->value(QStringLiteral("userAvatar")));
        if (!image.isEmpty()) {
            m_avatarImageCache.insert(avatarId, image);
        } else if (m_avatarImageCache.contains(avatarId)) {
            const QString cached = m_avatarImageCache.value(avatarId);
            if (!cached.isEmpty())
                entry->insert(QStringLiteral("userAvatar"), cached);
        } else {
            if (!queued.contains(avatarId))
                order.append(avatarId);
            queued[avatarId].append(entry);
        }
    }
    auto &store = platform::Platform::instance().documents();
    for (const QString &avatarId : std::as_const(order)) {
        if (avatarId.contains(QLatin1Char('/')))
            continue;
        QString found;
        try {
            auto reading = store.get(platform::DocumentStore::doc(QStringLiteral("avatars/") + avatarId));
            const platform::DocumentSnapshot doc = co_await std::move(reading);
            found = feedText(doc.data.value(QStringLiteral("imageUrl")));
        } catch (const std::exception &) {
        }
        if (found.isEmpty()) {
            try {
                auto reading = store.get(platform::DocumentStore::doc(QStringLiteral("avatars_v2/") + avatarId));
                const platform::DocumentSnapshot doc = co_await std::move(reading);
                found = feedText(doc.data.value(QStringLiteral("imageUrl")));
                if (found.isEmpty())
                    found = feedText(doc.data.value(QStringLiteral("avatarImageUrl")));
            } catch (const std::exception &) {
            }
        }
        if (found.isEmpty()) {
            try {
                auto querying =
                    store.query(platform::DocumentStore::collection(QStringLiteral("users"))
                                    .where(QStringLiteral("currentAvatar.id"), QStringLiteral("=="), avatarId)
                                    .limit(1));
                const platform::QuerySnapshot users = co_await std::move(querying);
                if (!users.documents.isEmpty())
                    found = feedText(mapOf(users.documents.first().data.value(QStringLiteral("currentAvatar")))
                                         .value(QStringLiteral("imageUrl")));
            } catch (const std::exception &error) {
                log::debug(QStringLiteral("[feed] avatar picture look-up failed: ") + QString::fromUtf8(error.what()));
                continue;
            }
        }
        if (!*alive)
            co_return;
        m_avatarImageCache.insert(avatarId, found);
        if (found.isEmpty())
            continue;
        QList<QPointer<FeedEntry>> changed;
        for (const auto &entry : queued.value(avatarId)) {
            if (entry) {
                entry->insert(QStringLiteral("userAvatar"), found);
                changed.append(entry);
            }
        }
        for (const auto &entry : m_feedEntries.rows()) {
            if (entry && feedText(entry->value(QStringLiteral("avatarId"))) == avatarId &&
                feedText(entry->value(QStringLiteral("userAvatar"))).isEmpty()) {
                entry->insert(QStringLiteral("userAvatar"), found);
                changed.append(entry);
            }
        }
        m_feedEntries.refresh(changed);
    }
}

QCoro::Task<void> JournalFeedController::syncMusicEngagement(QList<QPointer<FeedEntry>> page) {
    if (!m_trackCounts)
        co_return;
    const auto alive = m_alive;
    const TrackCountsRead read = m_trackCounts;
    QList<QPointer<FeedEntry>> changed;
    for (const auto &entry : page) {
        if (!entry || !isMusicKind(entry->toMap()))
            continue;
        try {
            auto reading = read(feedText(entry->value(QStringLiteral("sourceId"))));
            const TrackCounts counts = co_await std::move(reading);
            if (!*alive || !entry)
                co_return;
            entry->insert(QStringLiteral("likesCount"), counts.likes);
            entry->insert(QStringLiteral("commentsCount"), counts.comments);
            entry->insert(QStringLiteral("viewerHasLiked"), counts.liked);
            changed.append(entry);
        } catch (const std::exception &error) {
            log::print(QStringLiteral("[feed] music counts failed: ") + QString::fromUtf8(error.what()));
        }
    }
    if (*alive)
        m_feedEntries.refresh(changed);
}

} // namespace qm
