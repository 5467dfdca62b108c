#include "features/profile/profile_posts.h"

#include "features/main/controller/journal_feed_controller.h"
#include "features/profile/profile_values.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <algorithm>

namespace qm {

using platform::DocumentStore;

namespace profile {

namespace {
QString lowerText(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return {};
    return v.toString().toLower();
}
bool present(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QLatin1String(key));
    return v.isValid() && !v.isNull();
}
std::optional<QDateTime> postTime(const QVariantMap &data) {
    for (const char *key : {"createdAt", "publishedAt", "updatedAt"}) {
        const QVariant v = data.value(QLatin1String(key));
        if (v.isValid() && !v.isNull())
            return dateOf(v);
    }
    return std::nullopt;
}
} // namespace

bool isPublishedPost(const QVariantMap &data) {
    const QVariant removed = data.value(QStringLiteral("removed"));
    if (removed.typeId() == QMetaType::Bool && removed.toBool())
        return false;
    const QString status = lowerText(data, "status");
    if (status == QLatin1String("deleted"))
        return false;
    if (present(data, "deletedAt"))
        return false;
    if (!status.isEmpty() && status != QLatin1String("published"))
        return false;
    const QVariant flag = data.value(QStringLiteral("isPublished"));
    if (status == QLatin1String("published") || (flag.typeId() == QMetaType::Bool && flag.toBool()))
        return true;
    return present(data, "publishedAt");
}

bool isPostContentType(const QVariantMap &data) {
    const QString contentType = lowerText(data, "contentType");
    const QString sourceType = lowerText(data, "sourceType");
    const QString sourceCollection = lowerText(data, "sourceCollection");
    if (contentType == QLatin1String("video") || contentType == QLatin1String("music"))
        return false;
    if (sourceType == QLatin1String("video") || sourceType == QLatin1String("music"))
        return false;
    if (sourceCollection == QLatin1String("videos") || sourceCollection == QLatin1String("music"))
        return false;
    const QVariant media = data.value(QStringLiteral("mediaItems"));
    if (media.typeId() != QMetaType::QVariantList)
        return true;
    for (const QVariant &item : media.toList()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QString type = item.toMap().value(QStringLiteral("type")).toString().toLower();
        if (type == QLatin1String("audio") || type == QLatin1String("video"))
            return false;
    }
    return true;
}

QVariantMap feedEntryOf(const QString &id, const QVariantMap &data, const QString &avatarId,
                        const QString &avatarImageUrl, const QDateTime &now) {
    auto text = [&data](const char *key) { return asText(data.value(QLatin1String(key))); };
    auto orValue = [&data](const char *key, const QVariant &fallback) {
        const QVariant v = data.value(QLatin1String(key));
        return v.isValid() && !v.isNull() ? v : fallback;
    };
    QStringList images;
    QString video;
    QString audio;
    QVariant thumbnail;
    const QVariant media = data.value(QStringLiteral("mediaItems"));
    if (media.typeId() == QMetaType::QVariantList) {
        for (const QVariant &raw : media.toList()) {
            if (raw.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap item = raw.toMap();
            const QString type = asText(item.value(QStringLiteral("type")));
            const QString url = asText(item.value(QStringLiteral("url")));
            if (url.isEmpty())
                continue;
            if (type == QLatin1String("image")) {
                images << url;
            } else if (type == QLatin1String("video") && video.isEmpty()) {
                video = url;
                thumbnail = asText(item.value(QStringLiteral("thumbnailUrl")));
            } else if (type == QLatin1String("audio") && audio.isEmpty()) {
                audio = url;
            }
        }
    }
    QString name = text("avatarDisplayName");
    if (name.isEmpty())
        name = text("avatarName");
    if (name.isEmpty())
        name = QStringLiteral("Anonymous");
    QString picture = avatarImageUrl;
    if (picture.isEmpty())
        picture = text("avatarImageUrl");
    if (picture.isEmpty())
        picture = text("avatar_url");
    const QString ownAvatar = text("avatarId");
    QVariant created = orValue("createdAt", orValue("publishedAt", now));
    auto none = [](const QString &value) { return value.isEmpty() ? QVariant() : QVariant(value); };
    return QVariantMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("feedId"), id},
        {QStringLiteral("userId"), text("userId")},
        {QStringLiteral("userName"), name},
        {QStringLiteral("avatarName"), name},
        {QStringLiteral("avatarId"), ownAvatar.isEmpty() ? avatarId : ownAvatar},
        {QStringLiteral("userAvatar"), picture},
        {QStringLiteral("content"), text("content")},
        {QStringLiteral("title"), text("title")},
        {QStringLiteral("mediaUrl"), images.isEmpty() ? QVariant() : QVariant(images.first())},
        {QStringLiteral("mediaUrls"), images},
        {QStringLiteral("videoUrl"), none(video)},
        {QStringLiteral("audioUrl"), none(audio)},
        {QStringLiteral("thumbnailUrl"), video.isEmpty() ? QVariant() : thumbnail},
        {QStringLiteral("createdAt"), created},
        {QStringLiteral("chakraScores"), QVariantList()},
        {QStringLiteral("keywords"), orValue("hashtags", QVariantList())},
        {QStringLiteral("analysis"), QString()},
        {QStringLiteral("likesCount"), orValue("likes", 0)},
        {QStringLiteral("commentsCount"), orValue("commentCount", 0)},
        // None when the document does not say: the feed's entry of the post, when there is
        // one, keeps the like state it knows (the feed and the profile draw one entry).
        {QStringLiteral("viewerHasLiked"), orValue("viewerHasLiked", QVariant())},
        {QStringLiteral("source"), orValue("source", QStringLiteral("app"))},
        {QStringLiteral("contentType"), orValue("contentType", QStringLiteral("text"))},
        {QStringLiteral("durationMs"), QVariant()},
        {QStringLiteral("sourceType"), orValue("sourceType", QStringLiteral("post"))},
        {QStringLiteral("sourceCollection"), orValue("sourceCollection", QStringLiteral("quill_feed_posts"))},
        {QStringLiteral("sourceId"), orValue("sourceId", QVariant())},
    };
}

std::optional<QDateTime> postTimeOf(const QVariantMap &data) { return postTime(data); }

bool postNewerThan(const QVariantMap &a, const QVariantMap &b) {
    const std::optional<QDateTime> ta = postTime(a);
    const std::optional<QDateTime> tb = postTime(b);
    if (ta && !tb)
        return true;
    if (!ta || !tb)
        return false;
    return *ta > *tb;
}

} // namespace profile

ProfilePostsModel::ProfilePostsModel(QObject *parent)
    : QObject(parent), m_entries(std::make_unique<FeedEntriesModel>()) {}

ProfilePostsModel::~ProfilePostsModel() = default;

void ProfilePostsModel::setAvatarId(const QString &id) {
    if (id == m_avatarId)
        return;
    m_avatarId = id;
    argumentChanged();
}

void ProfilePostsModel::setAvatarName(const QString &name) {
    if (name == m_avatarName)
        return;
    m_avatarName = name;
    argumentChanged();
}

void ProfilePostsModel::setAvatarImageUrl(const QString &url) {
    if (url == m_avatarImageUrl)
        return;
    m_avatarImageUrl = url;
    argumentChanged();
}

void ProfilePostsModel::argumentChanged() {
    Q_EMIT argumentsChanged();
    if (!m_started || m_reloadQueued)
        return;
    // The profile sets the id, name and picture one after another: one reload for them all.
    m_reloadQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadQueued = false;
            spawn(loadJournals(true, false));
        },
        Qt::QueuedConnection);
}

int ProfilePostsModel::count() const { return m_entries->count(); }

bool ProfilePostsModel::signedIn() const { return platform::Platform::instance().auth().currentUser().has_value(); }

QStringList ProfilePostsModel::shownIds() const { return m_entries->ids(); }

void ProfilePostsModel::start() {
    if (m_started)
        return;
    m_started = true;
    spawn(loadJournals(true, false));
}

void ProfilePostsModel::loadMore() {
    if (m_isLoadingMore || !m_hasMore)
        return;
    spawn(loadJournals(false, false));
}

void ProfilePostsModel::refresh() { spawn(loadJournals(true, count() > 0)); }

void ProfilePostsModel::refreshOnReveal() {
    if (m_isRefreshing)
        return;
    if (m_lastRefreshAtMs && Clock::instance().elapsedMs() - *m_lastRefreshAtMs < profile::kRevealRefreshMs)
        return;
    spawn(loadJournals(true, count() > 0));
}

QCoro::Task<void> ProfilePostsModel::loadJournals(bool refresh, bool silent) {
    if (refresh && m_isRefreshing)
        co_return;
    QPointer<ProfilePostsModel> self(this);
    if (!m_controller)
        m_controller = JournalFeedController::ensureRegistered(JournalFeedController::Registration::ordinary);
    if (refresh) {
        m_isRefreshing = true;
        if (!silent) {
            m_isLoading = true;
            m_entries->setRows({});
        }
        m_allPosts.clear();
        m_hasMore = true;
        Q_EMIT changed();
    } else {
        m_isLoadingMore = true;
        Q_EMIT changed();
    }
    try {
        if (refresh || m_allPosts.isEmpty()) {
            auto reading = platform::Platform::instance().documents().query(
                DocumentStore::collection(QStringLiteral("quill_feed_posts"))
                    .where(QStringLiteral("avatarId"), platform::FilterOp::Equal, m_avatarId));
            const platform::QuerySnapshot snap = co_await std::move(reading);
            if (!self)
                co_return;
            // Each post's time is read once, not at every comparison of the sort.
            struct Kept {
                std::optional<QDateTime> time;
                const platform::DocumentSnapshot *doc;
            };
            std::vector<Kept> kept;
            kept.reserve(snap.documents.size());
            for (const platform::DocumentSnapshot &doc : snap.documents) {
                if (profile::isPublishedPost(doc.data) && profile::isPostContentType(doc.data))
                    kept.push_back({profile::postTimeOf(doc.data), &doc});
            }
            std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) {
                if (a.time && !b.time)
                    return true;
                if (!a.time || !b.time)
                    return false;
                return *a.time > *b.time;
            });
            m_allPosts.clear();
            m_allPosts.reserve(qsizetype(kept.size()));
            for (const Kept &k : kept)
                m_allPosts.append({k.doc->id, k.doc->data});
        }
        const int start = refresh ? 0 : (count() / profile::kPostsPage) * profile::kPostsPage;
        const int end = start + profile::kPostsPage;
        if (start >= m_allPosts.size()) {
            m_hasMore = false;
            m_isLoading = false;
            m_isLoadingMore = false;
            if (silent)
                m_entries->setRows({});
            Q_EMIT changed();
        } else {
            const QDateTime now = Clock::instance().now();
            QList<QPointer<FeedEntry>> page;
            for (int i = start; i < std::min<int>(end, m_allPosts.size()); ++i) {
                const auto &[id, data] = m_allPosts.at(i);
                page << m_controller->getOrRegisterEntry(
                    profile::feedEntryOf(id, data, m_avatarId, m_avatarImageUrl, now));
            }
            spawn(readLikeStates(page));
            if (silent && refresh)
                m_entries->setRows(page);
            else
                m_entries->append(page);
            m_hasMore = end < m_allPosts.size();
            m_isLoading = false;
            m_isLoadingMore = false;
            Q_EMIT changed();
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("profile"),
                   QStringLiteral("the posts could not be read: ") + QString::fromUtf8(error.what()));
        if (!self)
            co_return;
        m_isLoading = false;
        m_isLoadingMore = false;
        Q_EMIT changed();
    }
    if (self && refresh) {
        m_isRefreshing = false;
        m_lastRefreshAtMs = Clock::instance().elapsedMs();
    }
}

QCoro::Task<void> ProfilePostsModel::readLikeStates(QList<QPointer<FeedEntry>> page) {
    // A post the feed has not listed yet has no like state: the person's like is the
    // post's like marker, as the feed's own listing reads it.
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    QPointer<ProfilePostsModel> self(this);
    QList<QPointer<FeedEntry>> changed;
    for (const QPointer<FeedEntry> &entry : page) {
        if (!entry || entry->value(QStringLiteral("viewerHasLiked")).typeId() == QMetaType::Bool)
            continue;
        const QString id = entry->value(QStringLiteral("id")).toString();
        bool liked = false;
        try {
            auto reading = platform::Platform::instance().documents().get(
                DocumentStore::doc(QStringLiteral("quill_feed_posts/") + id + QStringLiteral("/likes/") + user->uid));
            liked = (co_await std::move(reading)).exists;
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("profile"),
                       QStringLiteral("a like could not be read: ") + QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        // A like given meanwhile (from the feed or here) is the newer word.
        if (entry && entry->value(QStringLiteral("viewerHasLiked")).typeId() != QMetaType::Bool) {
            entry->insert(QStringLiteral("viewerHasLiked"), liked);
            changed.append(entry);
        }
    }
    if (self && !changed.isEmpty())
        m_entries->refresh(changed);
}

} // namespace qm
