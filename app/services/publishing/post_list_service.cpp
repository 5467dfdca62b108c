#include "services/publishing/post_list_service.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QUuid>

#include <algorithm>

namespace qm {

namespace {

using platform::DocumentSnapshot;
using platform::DocumentStore;

const QStringList kPlMediaFolders{QStringLiteral("images"), QStringLiteral("videos")};

QString plSignedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString plRequireUid() {
    const QString uid = plSignedInUid();
    if (uid.isEmpty())
        throw std::runtime_error("User not authenticated");
    return uid;
}

void plCheckId(const QString &id) {
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        throw std::runtime_error("Not a post list id");
}

QString plListPath(const QString &uid, const QString &listId) {
    plCheckId(listId);
    return QStringLiteral("users/") + uid + QStringLiteral("/post_lists/") + listId;
}

QString plPostPath(const QString &uid, const QString &listId, int number) {
    return plListPath(uid, listId) + QStringLiteral("/posts/") + QString::number(number);
}

QDateTime plReadDate(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return Clock::instance().now();
}

QCoro::Task<QList<DocumentSnapshot>> plOrdered(QString collection) {
    auto reading = platform::Platform::instance().documents().query(
        DocumentStore::collection(collection).orderBy(QStringLiteral("order_index")));
    const platform::QuerySnapshot snap = co_await std::move(reading);
    const QList<DocumentSnapshot> docs = snap.documents;
    co_return docs;
}

// A key's value when it has the kind asked for; a value of another kind fails the read.
std::optional<QString> plTextOf(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        throw std::runtime_error(std::string(key) + " is not a text");
    return v.toString();
}

std::optional<qint64> plIntOf(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (!isWholeNumber(v))
        throw std::runtime_error(std::string(key) + " is not a whole number");
    return v.toLongLong();
}

std::optional<QDateTime> plDateOf(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QString::fromLatin1(key));
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return std::nullopt;
}

QString plUidOrEmpty() { return plSignedInUid(); }

} // namespace

VideoSegment VideoSegment::fromMap(const QVariantMap &data) {
    VideoSegment s;
    s.segmentIndex = plIntOf(data, "segment_index").value_or(0);
    s.startMs = plIntOf(data, "start_ms").value_or(0);
    s.endMs = plIntOf(data, "end_ms").value_or(0);
    s.durationMs = plIntOf(data, "duration_ms").value_or(0);
    s.status = plTextOf(data, "status").value_or(s.status);
    s.generatedVideoUrl = plTextOf(data, "generated_video_url");
    s.errorMessage = plTextOf(data, "error_message");
    const QVariant processed = data.value(QStringLiteral("processed_at"));
    if (processed.typeId() == QMetaType::QDateTime) {
        s.processedAt = processed.toDateTime();
    } else if (processed.isValid() && !processed.isNull()) {
        const QDateTime parsed =
            QDateTime::fromString(plTextOf(data, "processed_at").value_or(QString()), Qt::ISODateWithMs);
        if (!parsed.isValid())
            throw std::runtime_error("processed_at is not a time");
        s.processedAt = parsed;
    }
    return s;
}

std::optional<PostListMetadata> PostListMetadata::fromDocument(const QString &documentId, const QVariantMap &data) {
    try {
        PostListMetadata m;
        m.id = plTextOf(data, "post_list_id").value_or(documentId);
        m.title = plTextOf(data, "title").value_or(m.title);
        m.avatarId = plTextOf(data, "avatar_id");
        m.updatedAt = plDateOf(data, "updated_at").value_or(Clock::instance().now());
        m.totalPosts = plIntOf(data, "total_posts").value_or(0);
        m.status = plTextOf(data, "status").value_or(m.status);
        for (const char *key : {"source_entry_id", "source_entry_text", "source_analysis_text", "thumbnail_url"})
            plTextOf(data, key);
        plDateOf(data, "created_at");
        return m;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<SceneListMetadata> SceneListMetadata::fromDocument(const QString &documentId, const QVariantMap &data) {
    try {
        SceneListMetadata m;
        m.id = plTextOf(data, "scene_list_id").value_or(documentId);
        m.title = plTextOf(data, "title").value_or(m.title);
        m.avatarId = plTextOf(data, "avatar_id");
        m.updatedAt = plDateOf(data, "updated_at").value_or(Clock::instance().now());
        m.totalScenes = plIntOf(data, "total_scenes").value_or(0);
        m.status = plTextOf(data, "status").value_or(m.status);
        m.thumbnailUrl = plTextOf(data, "thumbnail_url");
        if (!m.thumbnailUrl)
            m.thumbnailUrl = plTextOf(data, "cover_image_url");
        for (const char *key :
             {"video_description", "videoDescription", "aspect_ratio", "automation_status", "automation_avatar_id",
              "automation_avatar_name", "generated_video_url", "error_message"})
            plTextOf(data, key);
        for (const char *key : {"estimated_videos", "current_segment_index", "queue_position"})
            plIntOf(data, key);
        // Accepted and dropped: the record keeps none of these times.
        for (const char *key : {"created_at", "queued_at", "processing_started_at", "completed_at"})
            plDateOf(data, key);
        const QVariant segments = data.value(QStringLiteral("video_segments"));
        if (segments.isValid() && !segments.isNull()) {
            if (segments.typeId() != QMetaType::QVariantList)
                throw std::runtime_error("video_segments is not a list");
            for (const QVariant &entry : segments.toList()) {
                if (entry.typeId() != QMetaType::QVariantMap)
                    throw std::runtime_error("a video segment is not a map");
                VideoSegment::fromMap(entry.toMap());
            }
        }
        return m;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<ListPage<PostListMetadata>>
PostListService::getPostListsPaginated(std::optional<QString> avatarId, std::optional<platform::DocumentSnapshot> after,
                                       bool withUnassigned) {
    ListPage<PostListMetadata> page;
    const QString uid = plUidOrEmpty();
    if (uid.isEmpty())
        co_return page;
    platform::Query query = DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/post_lists"))
                                .orderBy(QStringLiteral("updated_at"), true)
                                .limit(kPageSize);
    if (after)
        query = query.startAfter(*after);
    auto reading = platform::Platform::instance().documents().query(query);
    const platform::QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.documents) {
        const std::optional<PostListMetadata> list = PostListMetadata::fromDocument(doc.id, doc.data);
        if (!list)
            continue;
        if (avatarId && list->avatarId != *avatarId && !(withUnassigned && !list->avatarId))
            continue;
        page.items << *list;
    }
    std::stable_sort(page.items.begin(), page.items.end(),
                     [](const PostListMetadata &a, const PostListMetadata &b) { return a.updatedAt > b.updatedAt; });
    if (!snap.documents.isEmpty()) {
        page.lastDoc = snap.documents.last();
        page.lastRead = page.lastDoc;
    }
    page.hasMore = snap.documents.size() == kPageSize;
    co_return page;
}

QCoro::Task<ListPage<SceneListMetadata>>
SceneListService::getSceneListsPaginated(std::optional<QString> avatarId,
                                         std::optional<platform::DocumentSnapshot> after) {
    ListPage<SceneListMetadata> page;
    const QString uid = plUidOrEmpty();
    if (uid.isEmpty())
        co_return page;
    platform::Query query = DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/scene_lists"))
                                .orderBy(QStringLiteral("updated_at"), true)
                                .limit(kReadSize);
    if (after)
        query = query.startAfter(*after);
    auto reading = platform::Platform::instance().documents().query(query);
    const platform::QuerySnapshot snap = co_await std::move(reading);
    for (const DocumentSnapshot &doc : snap.documents) {
        page.lastRead = doc;
        const std::optional<SceneListMetadata> list = SceneListMetadata::fromDocument(doc.id, doc.data);
        if (!list)
            continue;
        if (avatarId && list->avatarId && *list->avatarId != *avatarId)
            continue;
        page.items << *list;
        page.lastDoc = doc;
        if (page.items.size() >= kPageSize)
            break;
    }
    page.hasMore = snap.documents.size() >= kPageSize;
    std::stable_sort(page.items.begin(), page.items.end(),
                     [](const SceneListMetadata &a, const SceneListMetadata &b) { return a.updatedAt > b.updatedAt; });
    co_return page;
}

QCoro::Task<void> SceneListService::deleteSceneList(QString listId) {
    const QString uid = plRequireUid();
    plCheckId(listId);
    auto updating = platform::Platform::instance().documents().update(
        DocumentStore::doc(QStringLiteral("users/%1/scene_lists/%2").arg(uid, listId)),
        {{QStringLiteral("status"), QStringLiteral("archived")},
         {QStringLiteral("updated_at"), Clock::instance().now()}});
    co_await std::move(updating);
}

QCoro::Task<QList<PostMetadata>> PostListService::loadPosts(QString listId) {
    const QString uid = plSignedInUid();
    if (uid.isEmpty())
        co_return {};
    auto reading = platform::Platform::instance().documents().query(
        DocumentStore::collection(plListPath(uid, listId) + QStringLiteral("/posts"))
            .orderBy(QStringLiteral("post_number")));
    const platform::QuerySnapshot snap = co_await std::move(reading);
    QList<PostMetadata> posts;
    for (const DocumentSnapshot &doc : snap.documents) {
        PostMetadata post;
        post.postNumber = int(readInt(doc.data, "post_number"));
        post.text = stringText(doc.data.value(QStringLiteral("post_text")));
        const QVariant description = doc.data.value(QStringLiteral("image_description"));
        if (description.typeId() == QMetaType::QString)
            post.imageDescription = description.toString();
        posts << post;
    }
    co_return posts;
}

QCoro::Task<void> PostListService::saveAllPosts(QString listId, QVariantList posts, QString title) {
    const QString uid = plRequireUid();
    auto &store = platform::Platform::instance().documents();
    // The posts an earlier, longer save left: they go in the same batch.
    auto reading = store.query(DocumentStore::collection(plListPath(uid, listId) + QStringLiteral("/posts")));
    const platform::QuerySnapshot earlier = co_await std::move(reading);
    QList<platform::DocumentReference> stale;
    for (const DocumentSnapshot &doc : earlier.documents) {
        bool ok = false;
        const int number = doc.id.toInt(&ok);
        if (ok && number >= 1 && number <= posts.size())
            continue;
        for (const QString &sub : kPlMediaFolders) {
            auto subReading = store.query(doc.reference().collection(sub));
            const platform::QuerySnapshot media = co_await std::move(subReading);
            for (const DocumentSnapshot &m : media.documents)
                stale << m.reference();
        }
        stale << doc.reference();
    }
    const QDateTime now = Clock::instance().now();
    platform::WriteBatch batch(&store);
    batch.update(DocumentStore::doc(plListPath(uid, listId)), {{QStringLiteral("title"), title},
                                                               {QStringLiteral("total_posts"), qint64(posts.size())},
                                                               {QStringLiteral("updated_at"), now}});
    for (qsizetype i = 0; i < posts.size(); ++i) {
        const QVariantMap post = mapOf(posts.at(i));
        batch.set(DocumentStore::doc(plPostPath(uid, listId, int(i + 1))),
                  {{QStringLiteral("post_number"), qint64(i + 1)},
                   {QStringLiteral("post_text"), stringText(post.value(QStringLiteral("text")))},
                   {QStringLiteral("image_description"), post.value(QStringLiteral("image_description"))},
                   {QStringLiteral("status"), QStringLiteral("draft")},
                   {QStringLiteral("created_at"), now},
                   {QStringLiteral("updated_at"), now}},
                  platform::SetOptions::mergeAll());
    }
    for (const platform::DocumentReference &ref : stale)
        batch.remove(ref);
    auto committing = batch.commit();
    co_await std::move(committing);
}

QCoro::Task<QString> PostListService::addPostImage(QString listId, int postNumber, QString url, QString sourceType) {
    const QString uid = plRequireUid();
    const QString folder = plPostPath(uid, listId, postNumber) + QStringLiteral("/images");
    auto loading = plOrdered(folder);
    const QList<DocumentSnapshot> current = co_await std::move(loading);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto writing = platform::Platform::instance().documents().set(
        DocumentStore::doc(folder + QLatin1Char('/') + id), {{QStringLiteral("url"), url},
                                                             {QStringLiteral("source_type"), sourceType},
                                                             {QStringLiteral("order_index"), qint64(current.size())},
                                                             {QStringLiteral("created_at"), Clock::instance().now()}});
    co_await std::move(writing);
    co_return id;
}

QCoro::Task<QList<PostImage>> PostListService::loadPostImages(QString listId, int postNumber) {
    const QString uid = plSignedInUid();
    if (uid.isEmpty())
        co_return {};
    auto loading = plOrdered(plPostPath(uid, listId, postNumber) + QStringLiteral("/images"));
    const QList<DocumentSnapshot> docs = co_await std::move(loading);
    QList<PostImage> images;
    for (const DocumentSnapshot &doc : docs) {
        PostImage image;
        image.id = doc.id;
        image.url = stringText(doc.data.value(QStringLiteral("url")));
        const QString source = stringText(doc.data.value(QStringLiteral("source_type")));
        if (!source.isEmpty())
            image.sourceType = source;
        image.orderIndex = int(readInt(doc.data, "order_index"));
        image.createdAt = plReadDate(doc.data.value(QStringLiteral("created_at")));
        images << image;
    }
    co_return images;
}

QCoro::Task<void> PostListService::removePostImage(QString listId, int postNumber, QString imageId) {
    const QString uid = plRequireUid();
    plCheckId(imageId);
    auto removing = platform::Platform::instance().documents().remove(
        DocumentStore::doc(plPostPath(uid, listId, postNumber) + QStringLiteral("/images/") + imageId));
    co_await std::move(removing);
}

QCoro::Task<QString> PostListService::addPostVideo(QString listId, int postNumber, QString url,
                                                   std::optional<QString> thumbnailUrl) {
    const QString uid = plRequireUid();
    const QString folder = plPostPath(uid, listId, postNumber) + QStringLiteral("/videos");
    auto loading = plOrdered(folder);
    const QList<DocumentSnapshot> current = co_await std::move(loading);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap data{{QStringLiteral("url"), url},
                     {QStringLiteral("order_index"), qint64(current.size())},
                     {QStringLiteral("created_at"), Clock::instance().now()}};
    if (thumbnailUrl)
        data.insert(QStringLiteral("thumbnail_url"), *thumbnailUrl);
    auto writing =
        platform::Platform::instance().documents().set(DocumentStore::doc(folder + QLatin1Char('/') + id), data);
    co_await std::move(writing);
    co_return id;
}

QCoro::Task<QList<PostVideo>> PostListService::loadPostVideos(QString listId, int postNumber) {
    const QString uid = plSignedInUid();
    if (uid.isEmpty())
        co_return {};
    auto loading = plOrdered(plPostPath(uid, listId, postNumber) + QStringLiteral("/videos"));
    const QList<DocumentSnapshot> docs = co_await std::move(loading);
    QList<PostVideo> videos;
    for (const DocumentSnapshot &doc : docs) {
        PostVideo video;
        video.id = doc.id;
        video.url = stringText(doc.data.value(QStringLiteral("url")));
        const QVariant thumb = doc.data.value(QStringLiteral("thumbnail_url"));
        if (thumb.typeId() == QMetaType::QString)
            video.thumbnailUrl = thumb.toString();
        video.orderIndex = int(readInt(doc.data, "order_index"));
        video.createdAt = plReadDate(doc.data.value(QStringLiteral("created_at")));
        videos << video;
    }
    co_return videos;
}

QCoro::Task<void> PostListService::deletePostList(QString listId) {
    const QString uid = plRequireUid();
    auto &store = platform::Platform::instance().documents();
    auto reading = store.query(DocumentStore::collection(plListPath(uid, listId) + QStringLiteral("/posts")));
    const platform::QuerySnapshot posts = co_await std::move(reading);
    for (const DocumentSnapshot &post : posts.documents) {
        for (const QString &sub : kPlMediaFolders) {
            auto subReading = store.query(post.reference().collection(sub));
            const platform::QuerySnapshot media = co_await std::move(subReading);
            for (const DocumentSnapshot &m : media.documents) {
                auto removing = store.remove(m.reference());
                co_await std::move(removing);
            }
        }
        auto removing = store.remove(post.reference());
        co_await std::move(removing);
    }
    auto removing = store.remove(DocumentStore::doc(plListPath(uid, listId)));
    co_await std::move(removing);
}

} // namespace qm
