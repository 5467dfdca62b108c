#pragma once
// The videos that wait for the person's review: read from users/{uid}/reviews, with the
// person's post drafts standing in for reviews the backend has not written yet;
// approved or rejected through the second backend, whose status check is asked again
// for a review whose publishing may be stuck. Also finds the scene list a reviewed
// video or a draft was rendered from, for the video editor.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct VideoReview {
    QString reviewId;
    QString videoId;
    QString videoUrl;
    QString thumbnailUrl;
    QString brandingImageUrl;
    QString title;
    QString description;
    QString mood;
    QString status;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString message;
    QString confirmWebhookUrl;
    QString sceneListId;
    QString executionId;

    bool isPending() const { return status == QLatin1String("pending") || status == QLatin1String("pending_approval"); }
    bool isProcessing() const { return status == QLatin1String("processing"); }

    // A review document (id: the document's id). Throws std::runtime_error when a text
    // field holds a value of another kind.
    static VideoReview fromMap(const QVariantMap &data, const QString &documentId);
};

struct ReviewActionResult {
    bool success = false;
    QString message;
};

struct ReviewStatusResult {
    QString status;
    bool recovered = false;
    std::optional<QString> message;
    static ReviewStatusResult fromMap(const QVariantMap &map);
};

struct ReviewDecision {
    std::optional<QStringList> selectedPlatforms;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
};

namespace platform {
class ListenerRegistration;
}

// The reviews of one status as they change. Each change of the stored documents gives
// a new list; a failure of a query gives failed() and the watch goes on. Dropping the
// watch stops its queries, the reviews query before the drafts query.
class VideoReviewWatch : public QObject {
    Q_OBJECT
public:
    ~VideoReviewWatch() override;

Q_SIGNALS:
    void reviews(const QList<qm::VideoReview> &list);
    void failed(const QString &error);

private:
    friend class VideoReviewService;
    VideoReviewWatch();
    // A watch that gives one empty list (soon after, not during the call) and nothing more.
    static std::unique_ptr<VideoReviewWatch> withOneEmptyList();
    void emitMerged();
    QList<VideoReview> m_reviews;
    QList<VideoReview> m_drafts;
    std::unique_ptr<platform::ListenerRegistration> m_first;
    std::unique_ptr<platform::ListenerRegistration> m_second;
};

class VideoReviewService {
public:
    // "pending": the reviews waiting or publishing merged with the post drafts that
    // stand in for reviews; "all": every review; any other word: the reviews of that
    // status; newest first, at most 50 (100 for the pending reviews). Signed out, or
    // when the store refuses to set the queries up: one empty list.
    static std::unique_ptr<VideoReviewWatch> watchReviews(QString status);
    // The pending reviews of an account merged with its post drafts, as either changes:
    // the reviews query is listened to first, the drafts query second.
    static std::unique_ptr<VideoReviewWatch> watchPendingWithDraftFallback(const QString &uid);

    static constexpr const char *kActionPath = "/api/v1/notifications/reviews/action";
    static constexpr const char *kReviewPrefix = "/api/v1/notifications/reviews/";

    static QCoro::Task<ReviewActionResult> approveVideo(QString reviewId, ReviewDecision decision = {});
    static QCoro::Task<ReviewActionResult> rejectVideo(QString reviewId);
    static QCoro::Task<ReviewStatusResult> checkReviewStatus(QString reviewId);

    // The pending reviews once: the review documents and the drafts, merged.
    static QCoro::Task<QList<VideoReview>> pendingReviews();

    // A post draft as a review; none for a draft without a video or in a final status.
    static std::optional<VideoReview> mapDraftDoc(const QVariantMap &data, const QString &documentId, QDateTime now);
    // Reviews and drafts as one list: one entry per key (review id, else execution id,
    // else video id, else video address), a review filling its empty scene list and
    // execution ids from its draft; only waiting statuses, newest first.
    static QList<VideoReview> mergePendingReviews(const QList<VideoReview> &reviews, const QList<VideoReview> &drafts);
    // The body approve and reject send.
    static QVariantMap actionBody(const QString &uid, const QString &reviewId, const QString &action,
                                  const ReviewDecision &decision);
    // The first text of the keys that holds more than white space, trimmed.
    static QString pickString(const QVariantMap &data, const QStringList &keys);
    // "scene_list_id", "sceneListId", else the first of "stored_scene_list_ids".
    static QString pickSceneListId(const QVariantMap &data);

    // ---- scene lists for the editor ----
    static QCoro::Task<std::optional<QString>> resolveSceneListIdForReview(QString reviewId,
                                                                           std::optional<QString> executionId = {});
    static QCoro::Task<std::optional<QStringList>> storedSceneListIdsForDraftMultipartRoute(QString mainId,
                                                                                            QString draftId);
    static QCoro::Task<std::optional<QString>> resolveSceneListIdForDraftEditor(std::optional<QString> executionId,
                                                                                QString draftId);
};

} // namespace qm
