#include "features/main/view/settings/video_reviews_model.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"

#include <QPointer>

#include <exception>

namespace qm {

namespace {

const QString kTimedOut = QStringLiteral("Publishing timed out. You can try again.");

} // namespace

VideoReviewsModel::VideoReviewsModel(QObject *parent) : QObject(parent) {}

VideoReviewsModel::~VideoReviewsModel() = default;

QString VideoReviewsModel::formatAge(const QDateTime &createdAt, const QDateTime &now) {
    const qint64 minutes = createdAt.secsTo(now) / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min ago");
    if (minutes < 24 * 60)
        return QString::number(minutes / 60) + QStringLiteral(" hours ago");
    if (minutes < 7 * 24 * 60)
        return QString::number(minutes / (24 * 60)) + QStringLiteral(" days ago");
    const QDate day = createdAt.toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QPair<QString, QString> VideoReviewsModel::badge(const QString &status) {
    if (status == QLatin1String("pending") || status == QLatin1String("pending_approval"))
        return {QStringLiteral("Pending"), QStringLiteral("orange")};
    if (status == QLatin1String("processing"))
        return {QStringLiteral("Publishing"), QStringLiteral("blue")};
    if (status == QLatin1String("approved"))
        return {QStringLiteral("Published"), QStringLiteral("green")};
    if (status == QLatin1String("rejected"))
        return {QStringLiteral("Rejected"), QStringLiteral("red")};
    if (status == QLatin1String("redo_requested"))
        return {QStringLiteral("Redo"), QStringLiteral("purple")};
    return {status, QStringLiteral("grey")};
}

QVariantList VideoReviewsModel::rows(const QList<VideoReview> &list) const {
    QVariantList out;
    const QDateTime now = Clock::instance().now();
    for (const VideoReview &review : list) {
        const auto [label, color] = badge(review.status);
        out << QVariantMap{{QStringLiteral("reviewId"), review.reviewId},
                           {QStringLiteral("title"), review.title},
                           {QStringLiteral("description"), review.description},
                           {QStringLiteral("thumbnailUrl"), review.thumbnailUrl},
                           {QStringLiteral("videoUrl"), review.videoUrl},
                           {QStringLiteral("badge"), label},
                           {QStringLiteral("badgeColor"), color},
                           {QStringLiteral("age"), formatAge(review.createdAt, now)},
                           {QStringLiteral("pending"), review.isPending()},
                           {QStringLiteral("processing"), review.isProcessing()}};
    }
    return out;
}

void VideoReviewsModel::start() {
    auto follow = [this](std::unique_ptr<VideoReviewWatch> &watch, const QString &status, QList<VideoReview> *into) {
        if (watch)
            return;
        watch = VideoReviewService::watchReviews(status);
        connect(watch.get(), &VideoReviewWatch::reviews, this, [this, into](const QList<VideoReview> &list) {
            *into = list;
            Q_EMIT listsChanged();
        });
    };
    follow(m_pendingWatch, QStringLiteral("pending"), &m_pending);
    follow(m_approvedWatch, QStringLiteral("approved"), &m_approved);
    follow(m_allWatch, QStringLiteral("all"), &m_all);
    m_timer = std::make_unique<Timer>();
    connect(m_timer.get(), &Timer::timeout, this, [this] { spawn(checkProcessing()); });
    m_timer->startPeriodic(kCheckIntervalMs);
}

void VideoReviewsModel::stop() {
    m_timer.reset();
    m_pendingWatch.reset();
    m_approvedWatch.reset();
    m_allWatch.reset();
}

QCoro::Task<void> VideoReviewsModel::checkProcessing() {
    // Only while the window is in front.
    if (screens::lifecycleState() != QLatin1String("resumed"))
        co_return;
    QPointer<VideoReviewsModel> self(this);
    QStringList ids;
    for (const VideoReview &review : std::as_const(m_pending))
        if (review.isProcessing() && !m_checking.contains(review.reviewId))
            ids << review.reviewId;
    for (const QString &id : std::as_const(ids)) {
        if (!self || m_checking.contains(id))
            co_return;
        m_checking.insert(id);
        ReviewStatusResult result;
        try {
            result = co_await VideoReviewService::checkReviewStatus(id);
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("video-reviews"),
                       QStringLiteral("status check failed: ") + QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        m_checking.remove(id);
        if (result.recovered)
            screens::showSnackbar(kTimedOut, QString(), QColor(0xE65100));
    }
}

void VideoReviewsModel::manualCheck(const QString &reviewId) { spawn(manualCheckTask(reviewId)); }

QCoro::Task<void> VideoReviewsModel::manualCheckTask(QString reviewId) {
    QPointer<VideoReviewsModel> self(this);
    screens::showSnackbar(QStringLiteral("Checking status..."), QString(), QColor());
    const ReviewStatusResult result = co_await VideoReviewService::checkReviewStatus(reviewId);
    if (!self)
        co_return;
    if (result.recovered)
        screens::showSnackbar(kTimedOut, QString(), QColor(0xE65100));
    else if (result.status == QLatin1String("approved"))
        screens::showSnackbar(QStringLiteral("Video published successfully!"), QString(), QColor(0x1B5E20));
    else if (result.status == QLatin1String("processing"))
        screens::showSnackbar(QStringLiteral("Still publishing... please wait."), QString(), QColor(0x0D47A1));
}

void VideoReviewsModel::reject(const QString &reviewId) { spawn(rejectTask(reviewId)); }

QCoro::Task<void> VideoReviewsModel::rejectTask(QString reviewId) {
    QPointer<VideoReviewsModel> self(this);
    const ReviewActionResult result = co_await VideoReviewService::rejectVideo(reviewId);
    if (!self)
        co_return;
    if (result.success)
        screens::showSnackbar(result.message, QStringLiteral("Rejected"), QColor(Qt::gray));
    else
        screens::showSnackbar(result.message, QStringLiteral("Error"), QColor(Qt::red));
}

} // namespace qm
