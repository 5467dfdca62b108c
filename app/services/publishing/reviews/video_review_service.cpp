#include "services/publishing/reviews/video_review_service.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QHash>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace qm {

namespace {

using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::FilterOp;

void vrNote(const QString &line) { log::print(QStringLiteral("VideoReviewService: ") + line); }

QString vrSignedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// A text field of a review document: taken as it stands; null or missing is empty; a
// value of another kind fails the mapping.
QString vrReviewText(const QVariantMap &data, const QString &key, const QString &fallback = {}) {
    const QVariant value = data.value(key);
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error(("\"" + key + "\" is not a text").toStdString());
    return value.toString();
}

// The first present and non-null value of the keys, as text.
QString vrFirstPresentText(const QVariantMap &data, const QStringList &keys) {
    for (const QString &key : keys) {
        const QVariant value = data.value(key);
        if (value.isValid() && !value.isNull())
            return scalarText(value);
    }
    return {};
}

QDateTime parseDateTime(const QVariant &value, const QDateTime &now) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        return parsed.isValid() ? parsed : now;
    }
    return now;
}

QString vrKeyOf(const VideoReview &r) {
    for (const QString *k : {&r.reviewId, &r.executionId, &r.videoId, &r.videoUrl})
        if (!k->isEmpty())
            return *k;
    return {};
}

bool vrIsWaiting(const QString &status) {
    static const QStringList waiting{QStringLiteral("pending"), QStringLiteral("pending_approval"),
                                     QStringLiteral("awaiting_approval"), QStringLiteral("processing"),
                                     QStringLiteral("completed")};
    return waiting.contains(status.trimmed().toLower());
}

QCoro::Task<ReviewActionResult> performAction(QString reviewId, QString action, ReviewDecision decision) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty())
        co_return ReviewActionResult{false, QStringLiteral("Please log in to continue")};
    vrNote(QStringLiteral("Performing ") + action + QStringLiteral(" on review ") + reviewId);
    if (decision.selectedPlatforms)
        vrNote(QStringLiteral("Selected platforms: ") + decision.selectedPlatforms->join(QStringLiteral(", ")));
    try {
        const QVariantMap body = VideoReviewService::actionBody(uid, reviewId, action, decision);
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second,
                                         QString::fromLatin1(VideoReviewService::kActionPath), body);
        const ApiResponse answer = co_await std::move(posting);
        vrNote(QStringLiteral("Response %1: %2").arg(answer.statusCode).arg(answer.text()));
        const std::optional<QVariantMap> reply = json::decodeMap(answer.body);
        if (!reply)
            throw std::runtime_error("the answer is not a JSON object");
        const QVariant success = reply->value(QStringLiteral("success"));
        const QVariant message = reply->value(QStringLiteral("message"));
        // "action" (on 200) and "detail" (otherwise) are not kept, but must be texts too.
        const QVariant extra =
            reply->value(answer.statusCode == 200 ? QStringLiteral("action") : QStringLiteral("detail"));
        if ((success.isValid() && !success.isNull() && success.typeId() != QMetaType::Bool) ||
            (message.isValid() && !message.isNull() && message.typeId() != QMetaType::QString) ||
            (!isNull(extra) && extra.typeId() != QMetaType::QString))
            throw std::runtime_error("a key of the answer has the wrong kind");
        if (answer.statusCode == 200)
            co_return ReviewActionResult{success.isValid() && !success.isNull() ? success.toBool() : true,
                                         message.isValid() && !message.isNull() ? message.toString()
                                                                                : QStringLiteral("Action completed")};
        co_return ReviewActionResult{false, message.isValid() && !message.isNull()
                                                ? message.toString()
                                                : QStringLiteral("Something went wrong")};
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("Error performing action: ") + QString::fromUtf8(error.what()));
        co_return ReviewActionResult{false, QStringLiteral("Network error. Please try again.")};
    }
}

// One vrLookup's outcome: a text, nothing, or a failure.
struct vrLookup {
    std::optional<QString> value;
    std::optional<QString> failure;
};

QCoro::Task<std::optional<DocumentSnapshot>> vrFirstWhere(QString collection, QString field, QString value) {
    auto querying = platform::Platform::instance().documents().query(
        DocumentStore::collection(collection).where(field, FilterOp::Equal, value).limit(1));
    const platform::QuerySnapshot snap = co_await std::move(querying);
    if (snap.documents.isEmpty())
        co_return std::nullopt;
    const DocumentSnapshot first = snap.documents.first();
    co_return first;
}

QCoro::Task<DocumentSnapshot> vrReadDoc(QString path) {
    auto reading = platform::Platform::instance().documents().get(DocumentStore::doc(path));
    DocumentSnapshot snap = co_await std::move(reading);
    co_return snap;
}

QString vrTypedText(const QVariant &value, const char *what) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::runtime_error(std::string(what) + " is not a text");
    return value.toString();
}

// The six places a review's scene list id may be recorded, in the order they are asked.
enum SceneLookup {
    fromReviewDocById,       // the review document with the review id
    fromReviewQuery,         // the first review whose "reviewId" is the id
    fromDraftDocById,        // the draft document with the review id as its id
    fromDraftByReviewField,  // the first draft whose "reviewId", else "review_id", is the id
    fromDraftByExecution,    // the first draft whose "executionId", else "execution_id", is the run
    fromGenerationProcesses, // the run's generation_processes document
};

QCoro::Task<vrLookup> vrSceneLookup(SceneLookup kind, QString uid, QString reviewId, QString executionId) {
    vrLookup out;
    try {
        const QString reviews = QStringLiteral("users/") + uid + QStringLiteral("/reviews");
        const QString drafts = QStringLiteral("users/") + uid + QStringLiteral("/social_post_drafts");
        std::optional<DocumentSnapshot> found;
        if (kind == fromReviewDocById || kind == fromDraftDocById) {
            auto reading = vrReadDoc((kind == fromReviewDocById ? reviews : drafts) + QLatin1Char('/') + reviewId);
            const DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists)
                found = snap;
        } else if (kind == fromReviewQuery) {
            auto q = vrFirstWhere(reviews, QStringLiteral("reviewId"), reviewId);
            found = co_await std::move(q);
        } else if (kind == fromDraftByReviewField || kind == fromDraftByExecution) {
            if (kind == fromDraftByExecution && executionId.trimmed().isEmpty())
                co_return out;
            const QString value = kind == fromDraftByReviewField ? reviewId : executionId;
            const QString first =
                kind == fromDraftByReviewField ? QStringLiteral("reviewId") : QStringLiteral("executionId");
            const QString second =
                kind == fromDraftByReviewField ? QStringLiteral("review_id") : QStringLiteral("execution_id");
            auto q1 = vrFirstWhere(drafts, first, value);
            found = co_await std::move(q1);
            if (!found) {
                auto q2 = vrFirstWhere(drafts, second, value);
                found = co_await std::move(q2);
            }
        } else {
            QString execution = executionId.trimmed();
            if (execution.isEmpty()) {
                auto reading = vrReadDoc(drafts + QLatin1Char('/') + reviewId);
                const DocumentSnapshot draft = co_await std::move(reading);
                if (draft.exists) {
                    execution = vrTypedText(draft.data.value(QStringLiteral("executionId")), "executionId");
                    if (!draft.data.value(QStringLiteral("executionId")).isValid() ||
                        draft.data.value(QStringLiteral("executionId")).isNull())
                        execution = vrTypedText(draft.data.value(QStringLiteral("execution_id")), "execution_id");
                }
            }
            if (execution.trimmed().isEmpty() || execution.contains(QLatin1Char('/')))
                co_return out;
            auto reading = vrReadDoc(QStringLiteral("generation_processes/") + execution.trimmed());
            const DocumentSnapshot process = co_await std::move(reading);
            if (process.exists) {
                const QString id = vrTypedText(process.data.value(QStringLiteral("scene_list_id")), "scene_list_id");
                if (!id.isEmpty())
                    out.value = id;
            }
            co_return out;
        }
        if (found)
            out.value = VideoReviewService::pickSceneListId(found->data);
    } catch (const std::exception &error) {
        out.failure = QString::fromUtf8(error.what());
    }
    co_return out;
}

// A draft status after which the draft never becomes a review.
bool isTerminalDraftStatus(const QString &status) {
    static const QStringList terminal{QStringLiteral("approved"),  QStringLiteral("published"),
                                      QStringLiteral("posted"),    QStringLiteral("rejected"),
                                      QStringLiteral("dismissed"), QStringLiteral("deleted")};
    return terminal.contains(status);
}

// A review document as the lists show it; throws when a text field holds another kind.
VideoReview mapReviewDoc(const DocumentSnapshot &doc) { return VideoReview::fromMap(doc.data, doc.id); }

// "VideoReviewService.watchReviews: ..." lines of the developer log.
void watchNote(const QString &line) { log::print(QStringLiteral("VideoReviewService.watchReviews: ") + line); }

// The emitted list's count and, when not empty, its first five entries as "id:status"
// with an id longer than 8 characters cut to 8 and "...".
void noteEmitted(const QList<VideoReview> &list, const QString &status) {
    watchNote(QStringLiteral("Stream emitted %1 reviews for status: %2").arg(list.size()).arg(status));
    if (list.isEmpty())
        return;
    QStringList firsts;
    for (qsizetype i = 0; i < list.size() && i < 5; ++i) {
        const QString &id = list.at(i).reviewId;
        firsts << (id.size() > 8 ? id.left(8) + QStringLiteral("...") : id) + QLatin1Char(':') + list.at(i).status;
    }
    watchNote(QStringLiteral("First 5 reviews: [") + firsts.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

} // namespace

VideoReview VideoReview::fromMap(const QVariantMap &data, const QString &documentId) {
    const QDateTime now = Clock::instance().now().toLocalTime();
    VideoReview r;
    const QVariant id = data.value(QStringLiteral("reviewId"));
    r.reviewId = (!id.isValid() || id.isNull()) ? documentId : vrReviewText(data, QStringLiteral("reviewId"));
    r.videoId = vrReviewText(data, QStringLiteral("videoId"));
    r.videoUrl = vrReviewText(data, QStringLiteral("videoUrl"));
    r.thumbnailUrl = vrReviewText(data, QStringLiteral("thumbnailUrl"));
    r.brandingImageUrl = vrReviewText(data, QStringLiteral("brandingImageUrl"));
    r.title = vrReviewText(data, QStringLiteral("title"), QStringLiteral("Untitled"));
    r.description = vrReviewText(data, QStringLiteral("description"));
    r.mood = vrReviewText(data, QStringLiteral("mood"), QStringLiteral("neutral"));
    r.status = vrReviewText(data, QStringLiteral("status"), QStringLiteral("pending"));
    r.createdAt = parseDateTime(data.value(QStringLiteral("createdAt")), now);
    r.updatedAt = parseDateTime(data.value(QStringLiteral("updatedAt")), now);
    r.message = vrReviewText(data, QStringLiteral("message"));
    r.confirmWebhookUrl = vrReviewText(data, QStringLiteral("confirmWebhookUrl"));
    r.sceneListId = vrFirstPresentText(data, {QStringLiteral("sceneListId"), QStringLiteral("scene_list_id")});
    if (isNull(data.value(QStringLiteral("sceneListId"))) && isNull(data.value(QStringLiteral("scene_list_id")))) {
        const QVariantList stored = listOf(data.value(QStringLiteral("stored_scene_list_ids")));
        if (!stored.isEmpty() && stored.first().typeId() == QMetaType::QString)
            r.sceneListId = stored.first().toString();
    }
    r.executionId = vrFirstPresentText(data, {QStringLiteral("executionId"), QStringLiteral("execution_id")});
    return r;
}

ReviewStatusResult ReviewStatusResult::fromMap(const QVariantMap &map) {
    ReviewStatusResult r;
    r.status = isNull(map.value(QStringLiteral("status"))) ? QStringLiteral("unknown")
                                                           : vrTypedText(map.value(QStringLiteral("status")), "status");
    const QVariant recovered = map.value(QStringLiteral("recovered"));
    if (recovered.isValid() && !recovered.isNull() && recovered.typeId() != QMetaType::Bool)
        throw std::runtime_error("recovered is not a boolean");
    r.recovered = recovered.toBool();
    const QVariant message = map.value(QStringLiteral("message"));
    if (message.isValid() && !message.isNull())
        r.message = vrTypedText(message, "message");
    for (const char *key : {"postingStatus", "postingError"})
        vrTypedText(map.value(QString::fromLatin1(key)), key);
    const QVariant posts = map.value(QStringLiteral("postUrls"));
    if (posts.isValid() && !posts.isNull() && !isList(posts))
        throw std::runtime_error("postUrls is not a list");
    const QVariant success = map.value(QStringLiteral("success"));
    if (!isNull(success) && success.typeId() != QMetaType::Bool)
        throw std::runtime_error("success is not a boolean");
    QVariant duration = map.value(QStringLiteral("processingDuration"));
    if (isNull(duration))
        duration = map.value(QStringLiteral("stuckDuration"));
    if (!isNull(duration) && !isNumber(duration))
        throw std::runtime_error("processingDuration is not a number");
    return r;
}

QString VideoReviewService::pickString(const QVariantMap &data, const QStringList &keys) {
    for (const QString &key : keys) {
        const QVariant value = data.value(key);
        if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    }
    return {};
}

QString VideoReviewService::pickSceneListId(const QVariantMap &data) {
    const QString picked = pickString(data, {QStringLiteral("scene_list_id"), QStringLiteral("sceneListId")});
    if (!picked.isEmpty())
        return picked;
    const QVariantList stored = listOf(data.value(QStringLiteral("stored_scene_list_ids")));
    if (!stored.isEmpty() && stored.first().typeId() == QMetaType::QString)
        return stored.first().toString().trimmed();
    return {};
}

std::optional<VideoReview> VideoReviewService::mapDraftDoc(const QVariantMap &data, const QString &documentId,
                                                           QDateTime now) {
    QString status = scalarText(data.value(QStringLiteral("status"))).trimmed().toLower();
    if (isTerminalDraftStatus(status))
        return std::nullopt;
    const QString videoUrl =
        pickString(data, {QStringLiteral("video_url"), QStringLiteral("videoUrl"), QStringLiteral("media_url"),
                          QStringLiteral("mediaUrl"), QStringLiteral("generated_video_url"),
                          QStringLiteral("rendered_video_url")});
    if (videoUrl.isEmpty())
        return std::nullopt;
    if (status.isEmpty() || status == QLatin1String("pending_approval") || status == QLatin1String("awaiting_approval"))
        status = QStringLiteral("pending");
    VideoReview r;
    r.reviewId = pickString(data, {QStringLiteral("reviewId"), QStringLiteral("review_id")});
    if (r.reviewId.isEmpty())
        r.reviewId = documentId;
    r.videoId = pickString(data, {QStringLiteral("videoId"), QStringLiteral("video_id"), QStringLiteral("id")});
    r.videoUrl = videoUrl;
    r.thumbnailUrl =
        pickString(data, {QStringLiteral("thumbnail_url"), QStringLiteral("thumbnailUrl"), QStringLiteral("cover_url"),
                          QStringLiteral("coverUrl"), QStringLiteral("image_url"), QStringLiteral("imageUrl")});
    r.brandingImageUrl = pickString(data, {QStringLiteral("brandingImageUrl"), QStringLiteral("branding_image_url")});
    r.title = pickString(data, {QStringLiteral("title"), QStringLiteral("content"), QStringLiteral("prompt")});
    if (r.title.isEmpty())
        r.title = QStringLiteral("Generated Video");
    r.description =
        pickString(data, {QStringLiteral("description"), QStringLiteral("caption"), QStringLiteral("content")});
    r.mood = pickString(data, {QStringLiteral("mood")});
    if (r.mood.isEmpty())
        r.mood = QStringLiteral("neutral");
    r.status = status;
    // A missing or null time moves on to the next key.
    const QVariant created = !isNull(data.value(QStringLiteral("createdAt")))
                                 ? data.value(QStringLiteral("createdAt"))
                                 : data.value(QStringLiteral("created_at"));
    r.createdAt = parseDateTime(created, now);
    QVariant updated = data.value(QStringLiteral("updatedAt"));
    if (isNull(updated))
        updated = data.value(QStringLiteral("updated_at"));
    if (isNull(updated))
        updated = data.value(QStringLiteral("lastUpdatedAt"));
    r.updatedAt = parseDateTime(updated, now);
    r.message = pickString(data, {QStringLiteral("message")});
    r.confirmWebhookUrl = pickString(data, {QStringLiteral("confirmWebhookUrl")});
    r.sceneListId = pickSceneListId(data);
    r.executionId = pickString(data, {QStringLiteral("executionId"), QStringLiteral("execution_id")});
    return r;
}

QList<VideoReview> VideoReviewService::mergePendingReviews(const QList<VideoReview> &reviews,
                                                           const QList<VideoReview> &drafts) {
    QList<VideoReview> merged;
    QHash<QString, qsizetype> at;
    QHash<QString, VideoReview> draftByKey;
    for (const VideoReview &d : drafts) {
        const QString key = vrKeyOf(d);
        if (key.isEmpty())
            continue;
        draftByKey.insert(key, d);
        if (at.contains(key)) {
            merged[at.value(key)] = d;
        } else {
            at.insert(key, merged.size());
            merged << d;
        }
    }
    for (const VideoReview &r : reviews) {
        const QString key = vrKeyOf(r);
        if (key.isEmpty())
            continue;
        VideoReview entry = r;
        if (draftByKey.contains(key)) {
            const VideoReview &d = draftByKey.value(key);
            if (entry.sceneListId.isEmpty())
                entry.sceneListId = d.sceneListId;
            if (entry.executionId.isEmpty())
                entry.executionId = d.executionId;
        }
        if (at.contains(key)) {
            merged[at.value(key)] = entry;
        } else {
            at.insert(key, merged.size());
            merged << entry;
        }
    }
    QList<VideoReview> kept;
    for (const VideoReview &e : merged)
        if (vrIsWaiting(e.status))
            kept << e;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VideoReview &a, const VideoReview &b) { return a.createdAt > b.createdAt; });
    return kept;
}

QVariantMap VideoReviewService::actionBody(const QString &uid, const QString &reviewId, const QString &action,
                                           const ReviewDecision &decision) {
    QVariantMap body{
        {QStringLiteral("user_id"), uid}, {QStringLiteral("review_id"), reviewId}, {QStringLiteral("action"), action}};
    if (decision.selectedPlatforms && !decision.selectedPlatforms->isEmpty())
        for (const char *key : {"selected_platforms", "selectedPlatforms", "platforms"})
            body.insert(QString::fromLatin1(key), *decision.selectedPlatforms);
    if (decision.subreddit && !decision.subreddit->trimmed().isEmpty()) {
        QString sub = decision.subreddit->trimmed();
        if (sub.startsWith(QLatin1String("r/")))
            sub = sub.mid(2);
        body.insert(QStringLiteral("subreddit"), sub);
    }
    if (decision.facebookPageId && !decision.facebookPageId->trimmed().isEmpty())
        for (const char *key : {"facebook_page_id", "facebookPageId"})
            body.insert(QString::fromLatin1(key), decision.facebookPageId->trimmed());
    if (decision.description && !decision.description->isEmpty())
        for (const char *key : {"description", "caption", "custom_description", "customDescription"})
            body.insert(QString::fromLatin1(key), decision.description->trimmed());
    if (decision.title && !decision.title->trimmed().isEmpty())
        for (const char *key : {"title", "custom_title", "customTitle"})
            body.insert(QString::fromLatin1(key), decision.title->trimmed());
    return body;
}

QCoro::Task<ReviewActionResult> VideoReviewService::approveVideo(QString reviewId, ReviewDecision decision) {
    auto acting = performAction(reviewId, QStringLiteral("approve"), decision);
    const ReviewActionResult result = co_await std::move(acting);
    co_return result;
}

QCoro::Task<ReviewActionResult> VideoReviewService::rejectVideo(QString reviewId) {
    auto acting = performAction(reviewId, QStringLiteral("reject"), {});
    const ReviewActionResult result = co_await std::move(acting);
    co_return result;
}

QCoro::Task<ReviewStatusResult> VideoReviewService::checkReviewStatus(QString reviewId) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty())
        co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Not logged in")};
    vrNote(QStringLiteral("Checking status for review ") + reviewId);
    try {
        auto posting = ApiClient::postTo(ServerAddresses::Server::Second,
                                         QString::fromLatin1(kReviewPrefix) +
                                             QString::fromUtf8(QUrl::toPercentEncoding(reviewId)) +
                                             QStringLiteral("/check-status"),
                                         {{QStringLiteral("user_id"), uid}});
        const ApiResponse answer = co_await std::move(posting);
        vrNote(QStringLiteral("Check status response %1: %2").arg(answer.statusCode).arg(answer.text()));
        if (answer.statusCode != 200)
            co_return ReviewStatusResult{QStringLiteral("error"), false, QStringLiteral("Failed to check status")};
        const std::optional<QVariantMap> reply = json::decodeMap(answer.body);
        if (!reply)
            throw std::runtime_error("The answer is not a JSON object");
        const ReviewStatusResult result = ReviewStatusResult::fromMap(*reply);
        co_return result;
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("Error checking status: ") + QString::fromUtf8(error.what()));
        co_return ReviewStatusResult{QStringLiteral("error"), false, QString::fromUtf8(error.what())};
    }
}

VideoReviewWatch::VideoReviewWatch() = default;

VideoReviewWatch::~VideoReviewWatch() {
    // The reviews subscription is cancelled first, then the drafts subscription.
    m_first.reset();
    m_second.reset();
}

std::unique_ptr<VideoReviewWatch> VideoReviewWatch::withOneEmptyList() {
    std::unique_ptr<VideoReviewWatch> watch(new VideoReviewWatch());
    QPointer<VideoReviewWatch> self(watch.get());
    QMetaObject::invokeMethod(
        watch.get(),
        [self] {
            if (self)
                emit self->reviews({});
        },
        Qt::QueuedConnection);
    return watch;
}

void VideoReviewWatch::emitMerged() {
    const QList<VideoReview> merged = VideoReviewService::mergePendingReviews(m_reviews, m_drafts);
    noteEmitted(merged, QStringLiteral("pending"));
    emit reviews(merged);
}

namespace {

// What a watch's query does when the store reports it failed: noted, and told to the
// watch while it is there.
platform::SnapshotErrorCallback failedWatch(QPointer<VideoReviewWatch> self) {
    return [self](const platform::DocumentStoreError &error) {
        vrNote(QStringLiteral("Error watching reviews: ") + QString::fromUtf8(error.what()));
        if (self)
            emit self->failed(QString::fromUtf8(error.what()));
    };
}

} // namespace

std::unique_ptr<VideoReviewWatch> VideoReviewService::watchPendingWithDraftFallback(const QString &uid) {
    std::unique_ptr<VideoReviewWatch> watch(new VideoReviewWatch());
    QPointer<VideoReviewWatch> self(watch.get());
    try {
        auto &store = platform::Platform::instance().documents();
        const QString base = QStringLiteral("users/") + uid;
        const auto onError = failedWatch(self);
        const platform::Query reviews =
            DocumentStore::collection(base + QStringLiteral("/reviews"))
                .where(QStringLiteral("status"), FilterOp::In,
                       QVariantList{QStringLiteral("pending"), QStringLiteral("processing")})
                .orderBy(QStringLiteral("createdAt"), true)
                .limit(100);
        const platform::Query drafts =
            DocumentStore::collection(base + QStringLiteral("/social_post_drafts"))
                .where(QStringLiteral("status"), FilterOp::In,
                       QVariantList{QStringLiteral("pending_approval"), QStringLiteral("awaiting_approval"),
                                    QStringLiteral("pending"), QStringLiteral("processing"),
                                    QStringLiteral("completed"), QString()});
        watch->m_first = std::make_unique<platform::ListenerRegistration>(store.listen(
            reviews,
            [self](const platform::QuerySnapshot &snap) {
                if (!self)
                    return;
                QList<VideoReview> list;
                try {
                    for (const DocumentSnapshot &doc : snap.documents)
                        list << mapReviewDoc(doc);
                } catch (const std::exception &) {
                    // The snapshot is dropped; the lists shown stay.
                    log::reportUncaught(std::current_exception());
                    return;
                }
                self->m_reviews = list;
                self->emitMerged();
            },
            onError));
        watch->m_second = std::make_unique<platform::ListenerRegistration>(store.listen(
            drafts,
            [self](const platform::QuerySnapshot &snap) {
                if (!self)
                    return;
                const QDateTime now = Clock::instance().now().toLocalTime();
                QList<VideoReview> list;
                for (const DocumentSnapshot &doc : snap.documents)
                    if (auto draft = mapDraftDoc(doc.data, doc.id, now))
                        list << *draft;
                self->m_drafts = list;
                self->emitMerged();
            },
            onError));
    } catch (const std::exception &error) {
        // Dropping the half-made watch cancels the reviews query when it was set up.
        vrNote(QStringLiteral("Error watching reviews: ") + QString::fromUtf8(error.what()));
        return VideoReviewWatch::withOneEmptyList();
    }
    return watch;
}

std::unique_ptr<VideoReviewWatch> VideoReviewService::watchReviews(QString status) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty()) {
        watchNote(QStringLiteral("No user logged in, returning empty stream"));
        return VideoReviewWatch::withOneEmptyList();
    }
    watchNote(QStringLiteral("Setting up stream for user %1 with status: %2").arg(uid, status));
    if (status == QLatin1String("pending"))
        return watchPendingWithDraftFallback(uid);
    std::unique_ptr<VideoReviewWatch> watch(new VideoReviewWatch());
    QPointer<VideoReviewWatch> self(watch.get());
    try {
        auto &store = platform::Platform::instance().documents();
        const QString base = QStringLiteral("users/") + uid;
        const auto onError = failedWatch(self);
        platform::Query query = DocumentStore::collection(base + QStringLiteral("/reviews"));
        if (status != QLatin1String("all"))
            query = query.where(QStringLiteral("status"), FilterOp::Equal, status);
        query = query.orderBy(QStringLiteral("createdAt"), true).limit(50);
        watch->m_first = std::make_unique<platform::ListenerRegistration>(store.listen(
            query,
            [self, status](const platform::QuerySnapshot &snap) {
                if (!self)
                    return;
                QList<VideoReview> list;
                try {
                    for (const DocumentSnapshot &doc : snap.documents)
                        list << mapReviewDoc(doc);
                } catch (const std::exception &error) {
                    vrNote(QStringLiteral("Error watching reviews: ") + QString::fromUtf8(error.what()));
                    emit self->failed(QString::fromUtf8(error.what()));
                    return;
                }
                noteEmitted(list, status);
                emit self->reviews(list);
            },
            onError));
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("Error watching reviews: ") + QString::fromUtf8(error.what()));
        return VideoReviewWatch::withOneEmptyList();
    }
    return watch;
}

QCoro::Task<QList<VideoReview>> VideoReviewService::pendingReviews() {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty())
        co_return {};
    try {
        auto &store = platform::Platform::instance().documents();
        const QString base = QStringLiteral("users/") + uid;
        auto readingReviews =
            store.query(DocumentStore::collection(base + QStringLiteral("/reviews"))
                            .where(QStringLiteral("status"), FilterOp::In,
                                   QVariantList{QStringLiteral("pending"), QStringLiteral("processing")})
                            .orderBy(QStringLiteral("createdAt"), true)
                            .limit(100));
        auto readingDrafts =
            store.query(DocumentStore::collection(base + QStringLiteral("/social_post_drafts"))
                            .where(QStringLiteral("status"), FilterOp::In,
                                   QVariantList{QStringLiteral("pending_approval"), QStringLiteral("awaiting_approval"),
                                                QStringLiteral("pending"), QStringLiteral("processing"),
                                                QStringLiteral("completed"), QString()}));
        const platform::QuerySnapshot reviewSnap = co_await std::move(readingReviews);
        const platform::QuerySnapshot draftSnap = co_await std::move(readingDrafts);
        const QDateTime now = Clock::instance().now().toLocalTime();
        QList<VideoReview> reviews;
        for (const DocumentSnapshot &doc : reviewSnap.documents)
            reviews << VideoReview::fromMap(doc.data, doc.id);
        QList<VideoReview> drafts;
        for (const DocumentSnapshot &doc : draftSnap.documents)
            if (auto draft = mapDraftDoc(doc.data, doc.id, now))
                drafts << *draft;
        const QList<VideoReview> merged = mergePendingReviews(reviews, drafts);
        co_return merged;
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("Error watching reviews: ") + QString::fromUtf8(error.what()));
        co_return {};
    }
}

QCoro::Task<std::optional<QString>>
VideoReviewService::resolveSceneListIdForReview(QString reviewId, std::optional<QString> executionId) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty() || reviewId.contains(QLatin1Char('/')) || reviewId.isEmpty())
        co_return std::nullopt;
    const QString execution = executionId.value_or(QString());
    // The six reads overlap; the answer's order is the order they are waited for.
    std::vector<QCoro::Task<vrLookup>> lookups;
    for (const SceneLookup kind : {fromReviewDocById, fromReviewQuery, fromDraftDocById, fromDraftByReviewField,
                                   fromDraftByExecution, fromGenerationProcesses})
        lookups.push_back(vrSceneLookup(kind, uid, reviewId, execution));
    std::optional<QString> found;
    for (auto &task : lookups) {
        const vrLookup got = co_await std::move(task);
        if (found)
            continue; // a later read only ends; its outcome no longer matters
        if (got.failure) {
            vrNote(QStringLiteral("Error resolving scene list for review: ") + *got.failure);
            found = QString();
            continue;
        }
        if (got.value && !got.value->trimmed().isEmpty())
            found = got.value->trimmed();
    }
    if (!found || found->isEmpty())
        co_return std::nullopt;
    const QString id = *found;
    co_return id;
}

QCoro::Task<std::optional<QStringList>> VideoReviewService::storedSceneListIdsForDraftMultipartRoute(QString mainId,
                                                                                                     QString draftId) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty() || mainId.trimmed().isEmpty() || draftId.isEmpty() || draftId.contains(QLatin1Char('/')))
        co_return std::nullopt;
    try {
        auto reading = vrReadDoc(QStringLiteral("users/") + uid + QStringLiteral("/social_post_drafts/") + draftId);
        const DocumentSnapshot draft = co_await std::move(reading);
        if (!draft.exists)
            co_return std::nullopt;
        const QVariantList stored = listOf(draft.data.value(QStringLiteral("stored_scene_list_ids")));
        if (stored.size() < 2)
            co_return std::nullopt;
        QStringList kept;
        for (const QVariant &v : stored)
            if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
                kept << v.toString().trimmed();
        if (kept.size() < 2 || kept.first() != mainId.trimmed())
            co_return std::nullopt;
        co_return kept;
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("storedSceneListIdsForDraftMultipartRoute: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>>
VideoReviewService::resolveSceneListIdForDraftEditor(std::optional<QString> executionId, QString draftId) {
    const QString uid = vrSignedInUid();
    if (uid.isEmpty() || draftId.contains(QLatin1Char('/')) || draftId.isEmpty())
        co_return std::nullopt;
    const QString base = QStringLiteral("users/") + uid;
    QString candidate;
    QString execution;
    try {
        QVariantMap draft;
        try {
            auto reading = vrReadDoc(base + QStringLiteral("/social_post_drafts/") + draftId);
            const DocumentSnapshot snap = co_await std::move(reading);
            if (snap.exists)
                draft = snap.data;
        } catch (const std::exception &) {
        }
        candidate = pickString(draft, {QStringLiteral("scene_list_id"), QStringLiteral("sceneListId")});
        execution = pickString(draft, {QStringLiteral("executionId"), QStringLiteral("execution_id")});
        if (execution.isEmpty())
            execution = executionId.value_or(QString()).trimmed();
        if (candidate.isEmpty() && !execution.isEmpty() && !execution.contains(QLatin1Char('/'))) {
            try {
                auto reading = vrReadDoc(QStringLiteral("generation_processes/") + execution);
                const DocumentSnapshot process = co_await std::move(reading);
                const QVariant id = process.data.value(QStringLiteral("scene_list_id"));
                if (process.exists && id.typeId() == QMetaType::QString)
                    candidate = id.toString().trimmed();
            } catch (const std::exception &) {
            }
        }
        if (candidate.isEmpty()) {
            const QVariantList stored = listOf(draft.value(QStringLiteral("stored_scene_list_ids")));
            if (!stored.isEmpty() && stored.first().typeId() == QMetaType::QString)
                candidate = stored.first().toString().trimmed();
        }
        if (candidate.isEmpty()) {
            auto resolving = resolveSceneListIdForReview(draftId, execution);
            const std::optional<QString> viaReview = co_await std::move(resolving);
            candidate = viaReview.value_or(QString()).trimmed();
        }
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("resolveSceneListIdForDraftEditor: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (candidate.isEmpty() || candidate.contains(QLatin1Char('/')))
        co_return std::nullopt;
    try {
        auto reading = vrReadDoc(base + QStringLiteral("/scene_lists/") + candidate);
        const DocumentSnapshot list = co_await std::move(reading);
        if (list.exists)
            co_return candidate;
        if (execution.isEmpty())
            co_return std::nullopt;
        auto q = vrFirstWhere(base + QStringLiteral("/scene_lists"), QStringLiteral("execution_id"), execution);
        const std::optional<DocumentSnapshot> byRun = co_await std::move(q);
        if (!byRun)
            co_return std::nullopt;
        const QString id = byRun->id;
        co_return id;
    } catch (const std::exception &error) {
        vrNote(QStringLiteral("draft editor verify scene list: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

} // namespace qm
