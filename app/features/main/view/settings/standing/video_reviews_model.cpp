#include "features/main/view/settings/standing/video_reviews_model.h"

#include "common/text/time_text.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/video/widgets/publish_platform_dialog_state.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/publishing/publish_platform_defaults.h"
#include "services/publishing/reviews/posting_review_policy_service.h"
#include "utils/image_utils.h"
#include "widgets/dialogs/dialog_host.h"

#include <QPointer>

#include <exception>

namespace qm {

namespace {

const QString kTimedOut = QStringLiteral("Publishing timed out. You can try again.");

} // namespace

VideoReviewsModel::VideoReviewsModel(QObject *parent) : QObject(parent) {}

VideoReviewsModel::~VideoReviewsModel() = default;

QString VideoReviewsModel::formatAge(const QDateTime &createdAt, const QDateTime &now) {
    const AgoWords words{
        .minuteUnit = QStringLiteral(" min"), .hourUnit = QStringLiteral(" hours"), .dayUnit = QStringLiteral(" days")};
    if (const std::optional<QString> ago = shortAgo(createdAt.secsTo(now), words))
        return *ago;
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
                           {QStringLiteral("thumbnailSource"), ImageUtils::sanitizeGcsUrl(review.thumbnailUrl)},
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
    follow(0);
    startProcessingCheck();
}

void VideoReviewsModel::startProcessingCheck() {
    m_timer.reset();
    m_timer = std::make_unique<Timer>();
    connect(m_timer.get(), &Timer::timeout, this, [this] { spawn(checkProcessingReviews()); });
    m_timer->startPeriodic(kCheckIntervalMs);
}

void VideoReviewsModel::follow(int tab) {
    struct Tab {
        std::unique_ptr<VideoReviewWatch> *watch;
        QString status;
        QList<VideoReview> *into;
    };
    const Tab tabs[] = {{&m_pendingStream, QStringLiteral("pending"), &m_pending},
                        {&m_approvedStream, QStringLiteral("approved"), &m_approved},
                        {&m_allStream, QStringLiteral("all"), &m_all}};
    if (tab < 0 || tab > 2 || *tabs[tab].watch)
        return;
    std::unique_ptr<VideoReviewWatch> &watch = *tabs[tab].watch;
    watch = VideoReviewService::watchReviews(tabs[tab].status);
    QList<VideoReview> *into = tabs[tab].into;
    connect(watch.get(), &VideoReviewWatch::reviews, this, [this, into, tab](const QList<VideoReview> &list) {
        *into = list;
        m_loaded[tab] = true;
        Q_EMIT listsChanged();
    });
    // A list that cannot be had keeps its last answer; the spinner gives way to it.
    connect(watch.get(), &VideoReviewWatch::failed, this, [this, tab](const QString &error) {
        log::debug(QStringLiteral("video-reviews"), QStringLiteral("review list failed: ") + error);
        m_loaded[tab] = true;
        Q_EMIT listsChanged();
    });
}

void VideoReviewsModel::stop() {
    m_timer.reset();
    m_pendingStream.reset();
    m_approvedStream.reset();
    m_allStream.reset();
}

QCoro::Task<void> VideoReviewsModel::checkProcessingReviews() {
    // Only while the window is in front; a state not yet reported counts as in front.
    const QString state = screens::lifecycleState();
    if (!state.isEmpty() && state != QLatin1String("resumed"))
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

void VideoReviewsModel::manualCheckStatus(const QString &reviewId) { spawn(manualCheckStatusTask(reviewId)); }

QCoro::Task<void> VideoReviewsModel::manualCheckStatusTask(QString reviewId) {
    QPointer<VideoReviewsModel> self(this);
    screens::showBusySnackbar(QStringLiteral("Checking status..."), 1000);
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

void VideoReviewsModel::handleReject(const QString &reviewId) { spawn(handleRejectTask(reviewId)); }

QCoro::Task<void> VideoReviewsModel::handleRejectTask(QString reviewId) {
    QPointer<VideoReviewsModel> self(this);
    const ReviewActionResult result = co_await VideoReviewService::rejectVideo(reviewId);
    if (!self)
        co_return;
    if (result.success)
        screens::showSnackbar(result.message, QStringLiteral("Rejected"), QColor(Qt::gray));
    else
        screens::showSnackbar(result.message, QStringLiteral("Error"), QColor(Qt::red));
}

std::optional<VideoReview> VideoReviewsModel::find(const QString &reviewId) const {
    for (const QList<VideoReview> *list : {&m_pending, &m_approved, &m_all})
        for (const VideoReview &review : *list)
            if (review.reviewId == reviewId)
                return review;
    return std::nullopt;
}

void VideoReviewsModel::handleApprove(const QString &reviewId, QQuickItem *place) {
    spawn(handleApproveTask(reviewId, QPointer<QQuickItem>(place)));
}

QCoro::Task<void> VideoReviewsModel::handleApproveTask(QString reviewId, QPointer<QQuickItem> place) {
    QPointer<VideoReviewsModel> self(this);
    const std::optional<VideoReview> review = find(reviewId);
    if (!review)
        co_return;
    auto &store = platform::Platform::instance().documents();
    const auto user = platform::Platform::instance().auth().currentUser();
    // The current avatar, and its connected accounts from its automation settings.
    QString avatarId;
    QStringList connections;
    QVariantMap details;
    try {
        if (user) {
            std::optional<QVariantMap> avatar;
            if (auto home = Services::instance().tryFind<HomeController>()) {
                auto asking = home->getCurrentAvatar(false);
                avatar = co_await std::move(asking);
            }
            if (!avatar) {
                auto reading = store.get(platform::DocumentStore::doc(QStringLiteral("users/") + user->uid));
                const platform::DocumentSnapshot doc = co_await std::move(reading);
                avatar = doc.data.value(QStringLiteral("currentAvatar")).toMap();
            }
            avatarId = stringText(avatar->value(QStringLiteral("id")));
            if (!avatarId.isEmpty()) {
                auto reading = store.get(
                    platform::DocumentStore::doc(QStringLiteral("avatar_automation_subscriptions/") + user->uid));
                const platform::DocumentSnapshot doc = co_await std::move(reading);
                for (const QVariant &entry : doc.data.value(QStringLiteral("automationAvatars")).toList()) {
                    const QVariantMap map = entry.toMap();
                    if (stringText(map.value(QStringLiteral("avatarId"))) != avatarId)
                        continue;
                    for (const QVariant &id : map.value(QStringLiteral("socialAccountsConnected")).toList())
                        connections << stringText(id);
                    details = map.value(QStringLiteral("socialAccountDetails")).toMap();
                    break;
                }
            }
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("video-reviews"),
                   QStringLiteral("avatar lookup failed: ") + QString::fromUtf8(error.what()));
        connections.clear();
        details.clear();
    }
    if (!self)
        co_return;
    ReviewDecision decision;
    const bool reviewRequired = co_await PostingReviewPolicyService::isReviewRequired();
    if (!self)
        co_return;
    if (reviewRequired) {
        PublishPlatformInput input;
        input.avatarName = QStringLiteral("Avatar");
        input.connectedPlatforms = connections;
        input.description = review->description;
        input.title = review->title;
        input.platformDetails = details;
        input.thumbnailUrl = review->thumbnailUrl;
        input.initialSubreddit = PublishPlatformDefaults::redditSubreddit(details);
        input.initialFacebookPageId = PublishPlatformDefaults::facebookPageId(details);
        auto asking = PublishPlatformDialog::show(input, place.data());
        const std::optional<PublishPlatformResult> chosen = co_await std::move(asking);
        if (!self || !chosen)
            co_return;
        decision.selectedPlatforms = chosen->platforms;
        decision.title = chosen->title.trimmed().isEmpty() ? review->title : chosen->title.trimmed();
        decision.description = chosen->description;
        decision.subreddit = chosen->subreddit;
        decision.facebookPageId = chosen->facebookPageId;
    } else {
        decision.selectedPlatforms = PublishPlatformDefaults::buildDefaultPlatforms(connections);
        decision.title = review->title;
        decision.description = review->description;
        decision.subreddit = PublishPlatformDefaults::redditSubreddit(details);
        decision.facebookPageId = PublishPlatformDefaults::facebookPageId(details);
    }
    const QStringList platforms = decision.selectedPlatforms.value_or(QStringList());
    auto approving = VideoReviewService::approveVideo(reviewId, decision);
    const ReviewActionResult result = co_await std::move(approving);
    if (!self)
        co_return;
    if (result.success)
        screens::showSnackbar(QStringLiteral("Publishing to ") +
                                  PublishPlatformDefaults::platformDisplayNames(platforms),
                              QStringLiteral("Published"), QColor(0x2E7D32));
    else
        screens::showSnackbar(result.message, QStringLiteral("Publish Failed"), QColor(Qt::red), 4000);
}

void VideoReviewsModel::handleEdit(const QString &reviewId) { spawn(handleEditTask(reviewId)); }

QCoro::Task<void> VideoReviewsModel::handleEditTask(QString reviewId) {
    QPointer<VideoReviewsModel> self(this);
    const std::optional<VideoReview> review = find(reviewId);
    if (!review)
        co_return;
    std::optional<QString> sceneList;
    if (!review->sceneListId.isEmpty()) {
        sceneList = review->sceneListId;
    } else {
        const std::optional<QString> execution =
            review->executionId.isEmpty() ? std::nullopt : std::optional<QString>(review->executionId);
        auto resolving = VideoReviewService::resolveSceneListIdForReview(reviewId, execution);
        sceneList = co_await std::move(resolving);
    }
    if (!self)
        co_return;
    if (!sceneList || sceneList->isEmpty()) {
        screens::showSnackbar(QStringLiteral("Could not locate the source scene list for this video yet. Please try "
                                             "again in a moment."),
                              QStringLiteral("Scene List Not Found"), QColor(0xF57C00));
        co_return;
    }
    if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
        NavigationRequest request;
        request.target = QStringLiteral("/video-studio-editor");
        request.arguments = {{QStringLiteral("sceneListId"), *sceneList},
                             {QStringLiteral("fromQueueNotification"), true},
                             {QStringLiteral("fromVideoReviews"), true}};
        navigator->navigate(request);
    }
}

} // namespace qm
