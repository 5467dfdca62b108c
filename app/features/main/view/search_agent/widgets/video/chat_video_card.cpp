#include "features/main/view/search_agent/widgets/video/chat_video_card.h"

#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "features/main/view/search_agent/widgets/video/agent_generated_video_publisher.h"
#include "widgets/toast/qm_toast.h"

#include "foundation/async.h"
#include "services/app_links/app_link_service.h"
#include "services/publishing/reviews/video_review_service.h"
#include "services/theme/app_theme_service.h"

#include <exception>

namespace qm {

namespace {

constexpr int kWarningMs = 4000;

std::optional<QString> metadataText(const MediaAttachment &item, const char *first, const char *second) {
    if (!item.metadata)
        return std::nullopt;
    for (const char *key : {first, second}) {
        const QVariant value = item.metadata->value(QLatin1String(key));
        if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
            continue;
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

} // namespace

ChatVideoCardState::ChatVideoCardState(QObject *parent) : QObject(parent) {}

void ChatVideoCardState::setAttachment(const QVariantMap &attachment) {
    m_attachment = MediaAttachment::fromJson(attachment);
    Q_EMIT attachmentChanged();
}

void ChatVideoCardState::setPlace(QQuickItem *place) {
    if (place == m_place)
        return;
    m_place = place;
    Q_EMIT attachmentChanged();
}

std::optional<QString> ChatVideoCardState::reviewIdOf(const MediaAttachment &item) {
    return metadataText(item, "review_id", "reviewId");
}

std::optional<QString> ChatVideoCardState::sceneListIdOf(const MediaAttachment &item) {
    return metadataText(item, "scene_list_id", "sceneListId");
}

void ChatVideoCardState::warn(const QString &message) {
    const bool light = AppThemeService::instance().isLightMode();
    QmToast::instance().showBottomSnackbar(message, QString(),
                                           ToastPalette::forType(AppToastType::warning, light).background, kWarningMs);
}

void ChatVideoCardState::publishVideo() { spawn(runPublish()); }

void ChatVideoCardState::openVideoStudioEditor() { spawn(runEdit()); }

QCoro::Task<void> ChatVideoCardState::runPublish() {
    if (m_publishing || !resolveMediaUrl(m_attachment.url))
        co_return;
    QPointer<ChatVideoCardState> self(this);
    m_publishing = true;
    Q_EMIT busyChanged();
    const MediaAttachment item = m_attachment;
    std::optional<QString> reviewId = reviewIdOf(item);
    if (!reviewId) {
        auto resolving = AgentGeneratedVideoPublisher::resolveDraftReviewId(item.executionId);
        reviewId = co_await std::move(resolving);
    }
    if (!self)
        co_return;
    if (!reviewId) {
        warn(QString::fromUtf8(AgentGeneratedVideoPublisher::kNoDraftLinked));
        m_publishing = false;
        Q_EMIT busyChanged();
        co_return;
    }
    // The button comes back whatever happens; a failure still reaches the caller.
    std::exception_ptr failure;
    try {
        auto publishing = AgentGeneratedVideoPublisher::publishFromAgentChat(m_place, *reviewId, item.thumbnailUrl);
        co_await std::move(publishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_publishing = false;
        Q_EMIT busyChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ChatVideoCardState::runEdit() {
    if (m_editing)
        co_return;
    QPointer<ChatVideoCardState> self(this);
    m_editing = true;
    const MediaAttachment item = m_attachment;
    std::optional<QString> reviewId = reviewIdOf(item);
    if (!reviewId) {
        auto resolving = AgentGeneratedVideoPublisher::resolveDraftReviewId(item.executionId);
        reviewId = co_await std::move(resolving);
    }
    std::optional<QString> sceneList;
    if (reviewId) {
        auto finding = VideoReviewService::resolveSceneListIdForDraftEditor(item.executionId, *reviewId);
        sceneList = co_await std::move(finding);
        if (sceneList && sceneList->trimmed().isEmpty())
            sceneList.reset();
    }
    if (!sceneList)
        sceneList = sceneListIdOf(item);
    QVariantMap arguments;
    if (sceneList) {
        arguments = {{QStringLiteral("sceneListId"), *sceneList},
                     {QStringLiteral("fromQueueNotification"), true},
                     {QStringLiteral("fromVideoReviews"), true},
                     {QStringLiteral("fromAgentChat"), true}};
        if (reviewId) {
            auto storing = VideoReviewService::storedSceneListIdsForDraftMultipartRoute(*sceneList, *reviewId);
            const std::optional<QStringList> stored = co_await std::move(storing);
            if (stored)
                arguments.insert(QStringLiteral("stored_scene_list_ids"), *stored);
        }
    }
    if (!self)
        co_return;
    m_editing = false;
    if (!sceneList) {
        warn(QString::fromUtf8(AgentGeneratedVideoPublisher::kNotReadyToEdit));
        co_return;
    }
    if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
        NavigationRequest request;
        request.target = QStringLiteral("/video-studio-editor");
        request.arguments = arguments;
        navigator->navigate(request);
    }
}

} // namespace qm
