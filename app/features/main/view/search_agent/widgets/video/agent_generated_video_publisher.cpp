#include "features/main/view/search_agent/widgets/video/agent_generated_video_publisher.h"

#include "features/main/controller/home_controller.h"
#include "features/main/view/video/widgets/publish_platform_dialog_state.h"
#include "widgets/dialogs/dialog_host.h"
#include "widgets/toast/qm_toast.h"

#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/publishing/publish_platform_defaults.h"
#include "services/publishing/reviews/posting_review_policy_service.h"
#include "services/publishing/reviews/video_review_service.h"

namespace qm {

using platform::DocumentSnapshot;
using platform::DocumentStore;

namespace {

const QColor kPublishedGround(0x1B, 0x5E, 0x20);
const QColor kFailedGround(0x8E, 0x1B, 0x1B);
constexpr int kPublishedMs = 3000;
constexpr int kFailedMs = 4000;

void agvNote(const QString &message) { log::devLog(QStringLiteral("agent-video-publish"), message); }

QString agvSignedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString agvTextOf(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.canConvert<QString>() && value.typeId() != QMetaType::QVariantMap &&
        value.typeId() != QMetaType::QVariantList)
        return value.toString();
    return {};
}

// A document id that cannot leave its collection.
bool agvPlainId(const QString &id) { return !id.isEmpty() && !id.contains(QLatin1Char('/')); }

QCoro::Task<std::optional<DocumentSnapshot>> agvReadDocument(QString path) {
    auto &store = platform::Platform::instance().documents();
    auto reading = store.get(DocumentStore::doc(path));
    const DocumentSnapshot snapshot = co_await std::move(reading);
    if (!snapshot.exists)
        co_return std::nullopt;
    co_return snapshot;
}

} // namespace

QString AgentGeneratedVideoPublisher::pickDescription(const QVariantMap &draft) {
    for (const char *key : {"description", "body", "caption", "post_description", "content"}) {
        const QVariant value = draft.value(QLatin1String(key));
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString().trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QQuickItem *AgentGeneratedVideoPublisher::overlayBuildContext(QQuickItem *place) {
    if (place && place->window() && place->isVisible())
        return place;
    QQuickItem *navigator = DialogHost::instance().navigatorPlace();
    if (navigator && navigator->window())
        return navigator;
    return nullptr;
}

QCoro::Task<std::optional<QString>>
AgentGeneratedVideoPublisher::resolveDraftReviewId(std::optional<QString> executionId) {
    const QString id = executionId.value_or(QString()).trimmed();
    const QString uid = agvSignedInUid();
    if (id.isEmpty() || uid.isEmpty())
        co_return std::nullopt;
    const auto drafts =
        DocumentStore::collection(QStringLiteral("users/") + uid + QStringLiteral("/social_post_drafts"));
    const std::pair<const char *, const char *> lookups[] = {{"executionId", "=="},
                                                             {"execution_id", "=="},
                                                             {"pending_execution_ids", "array-contains"},
                                                             {"resolved_execution_ids", "array-contains"}};
    try {
        auto &store = platform::Platform::instance().documents();
        for (const auto &[field, op] : lookups) {
            auto asking = store.query(drafts.where(QLatin1String(field), QLatin1String(op), id).limit(1));
            const platform::QuerySnapshot found = co_await std::move(asking);
            if (!found.documents.isEmpty()) {
                const QString reviewId = found.documents.first().id;
                co_return reviewId;
            }
        }
    } catch (const std::exception &error) {
        agvNote(QStringLiteral("draft lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<DraftPublishContent>>
AgentGeneratedVideoPublisher::loadDraftPublishContent(QString reviewId) {
    const QString uid = agvSignedInUid();
    if (uid.isEmpty() || !agvPlainId(reviewId))
        co_return std::nullopt;
    try {
        auto reading =
            agvReadDocument(QStringLiteral("users/") + uid + QStringLiteral("/social_post_drafts/") + reviewId);
        const std::optional<DocumentSnapshot> doc = co_await std::move(reading);
        if (!doc)
            co_return std::nullopt;
        DraftPublishContent content;
        content.data = doc->data;
        content.description = pickDescription(content.data);
        QString thumbnail = agvTextOf(content.data.value(QStringLiteral("thumbnail_url"))).trimmed();
        if (thumbnail.isEmpty())
            thumbnail = agvTextOf(content.data.value(QStringLiteral("thumbnailUrl"))).trimmed();
        if (!thumbnail.isEmpty())
            content.thumbnailUrl = thumbnail;
        co_return content;
    } catch (const std::exception &error) {
        agvNote(QStringLiteral("draft not read: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> AgentGeneratedVideoPublisher::fetchSceneListTitle(QString uid,
                                                                                      QString sceneListId) {
    const QString id = sceneListId.trimmed();
    if (uid.isEmpty() || !agvPlainId(id))
        co_return std::nullopt;
    try {
        auto reading = agvReadDocument(QStringLiteral("users/") + uid + QStringLiteral("/scene_lists/") + id);
        const std::optional<DocumentSnapshot> doc = co_await std::move(reading);
        if (!doc)
            co_return std::nullopt;
        QString title = agvTextOf(doc->data.value(QStringLiteral("title"))).trimmed();
        if (title.isEmpty())
            title = agvTextOf(doc->data.value(QStringLiteral("name"))).trimmed();
        if (title.isEmpty())
            co_return std::nullopt;
        co_return title;
    } catch (const std::exception &error) {
        agvNote(QStringLiteral("scene list title not read: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<QString> AgentGeneratedVideoPublisher::resolvePublishInitialTitle(std::optional<QVariantMap> draft,
                                                                              QString reviewId, QString uid) {
    if (const std::optional<QString> own = PublishPlatformDefaults::structuredVideoTitleFromDraft(draft);
        own && !own->isEmpty()) {
        const QString title = *own;
        co_return title;
    }
    std::optional<QString> executionId;
    if (draft) {
        QString id = agvTextOf(draft->value(QStringLiteral("executionId"))).trimmed();
        if (id.isEmpty())
            id = agvTextOf(draft->value(QStringLiteral("execution_id"))).trimmed();
        if (!id.isEmpty())
            executionId = id;
    }
    auto resolving = VideoReviewService::resolveSceneListIdForReview(reviewId, executionId);
    const std::optional<QString> sceneList = co_await std::move(resolving);
    if (sceneList && !sceneList->isEmpty()) {
        auto fetching = fetchSceneListTitle(uid, *sceneList);
        const std::optional<QString> title = co_await std::move(fetching);
        if (title && !title->isEmpty()) {
            const QString found = *title;
            co_return found;
        }
    }
    co_return QString();
}

QCoro::Task<std::pair<QStringList, QVariantMap>>
AgentGeneratedVideoPublisher::loadAvatarSocialConnections(QString uid, QString avatarId) {
    std::pair<QStringList, QVariantMap> none;
    if (uid.isEmpty() || avatarId.isEmpty() || uid.contains(QLatin1Char('/')))
        co_return none;
    try {
        auto reading = agvReadDocument(QStringLiteral("avatar_automation_subscriptions/") + uid);
        const std::optional<DocumentSnapshot> doc = co_await std::move(reading);
        if (!doc)
            co_return none;
        for (const QVariant &entry : doc->data.value(QStringLiteral("automationAvatars")).toList()) {
            if (entry.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap avatar = entry.toMap();
            if (agvTextOf(avatar.value(QStringLiteral("avatarId"))) != avatarId)
                continue;
            std::pair<QStringList, QVariantMap> found;
            for (const QVariant &platform : avatar.value(QStringLiteral("socialAccountsConnected")).toList())
                found.first << platform.toString();
            found.second = avatar.value(QStringLiteral("socialAccountDetails")).toMap();
            co_return found;
        }
    } catch (const std::exception &error) {
        agvNote(QStringLiteral("avatar accounts not read: ") + QString::fromUtf8(error.what()));
    }
    co_return none;
}

QCoro::Task<std::optional<PublishContextData>> AgentGeneratedVideoPublisher::buildPublishContext() {
    const QString uid = agvSignedInUid();
    if (uid.isEmpty())
        co_return std::nullopt;
    try {
        std::optional<QVariantMap> avatar;
        try {
            if (auto home = Services::instance().tryFind<HomeController>()) {
                auto asking = home->getCurrentAvatar(false);
                avatar = co_await std::move(asking);
            }
            if (!avatar) {
                auto reading = agvReadDocument(QStringLiteral("users/") + uid);
                const std::optional<DocumentSnapshot> user = co_await std::move(reading);
                if (user && user->data.value(QStringLiteral("currentAvatar")).typeId() == QMetaType::QVariantMap)
                    avatar = user->data.value(QStringLiteral("currentAvatar")).toMap();
            }
        } catch (const std::exception &error) {
            agvNote(QStringLiteral("current avatar not read: ") + QString::fromUtf8(error.what()));
        }
        PublishContextData setting;
        QString avatarId;
        if (avatar) {
            avatarId = agvTextOf(avatar->value(QStringLiteral("id")));
            const QString name = agvTextOf(avatar->value(QStringLiteral("name"))).trimmed();
            if (!name.isEmpty())
                setting.avatarName = name;
            const QString picture = agvTextOf(avatar->value(QStringLiteral("imageUrl")));
            if (!picture.isEmpty())
                setting.avatarImageUrl = picture;
        }
        if (!avatarId.isEmpty()) {
            auto loading = loadAvatarSocialConnections(uid, avatarId);
            auto [connections, details] = co_await std::move(loading);
            setting.connections = connections;
            setting.details = details;
        }
        co_return setting;
    } catch (const std::exception &error) {
        agvNote(QStringLiteral("publish setting not built: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<VideoPublishOutcome> AgentGeneratedVideoPublisher::runPublish(QPointer<QQuickItem> place, QString reviewId,
                                                                          std::optional<QString> thumbnailUrl) {
    if (reviewId.isEmpty())
        co_return VideoPublishOutcome{QString::fromUtf8(kNotInQueue), false};
    try {
        const QString uid = agvSignedInUid();
        auto loadingDraft = loadDraftPublishContent(reviewId);
        const std::optional<DraftPublishContent> draft = co_await std::move(loadingDraft);
        QString initialTitle;
        if (!uid.isEmpty()) {
            auto titling = resolvePublishInitialTitle(draft ? std::optional<QVariantMap>(draft->data) : std::nullopt,
                                                      reviewId, uid);
            initialTitle = co_await std::move(titling);
        }
        QString description = draft ? draft->description : QString();
        std::optional<QString> cover;
        if (const QString given = thumbnailUrl.value_or(QString()).trimmed(); !given.isEmpty())
            cover = given;
        else if (draft)
            cover = draft->thumbnailUrl;

        auto asking = PostingReviewPolicyService::isReviewRequired();
        const bool reviewRequired = co_await std::move(asking);
        auto building = buildPublishContext();
        const std::optional<PublishContextData> setting = co_await std::move(building);
        if (!setting)
            co_return VideoPublishOutcome{QString::fromUtf8(kNoSettings), false};
        std::optional<QString> subreddit = PublishPlatformDefaults::redditSubreddit(setting->details);
        std::optional<QString> pageId = PublishPlatformDefaults::facebookPageId(setting->details);
        QStringList platforms;
        QString title = initialTitle;

        if (reviewRequired) {
            QQuickItem *shownOn = overlayBuildContext(place);
            if (!shownOn)
                co_return VideoPublishOutcome{QString::fromUtf8(kCancelled), false};
            PublishPlatformInput input;
            input.avatarName = setting->avatarName;
            input.connectedPlatforms = setting->connections;
            input.description = description;
            if (!initialTitle.isEmpty())
                input.title = initialTitle;
            input.platformDetails = setting->details;
            input.thumbnailUrl = cover;
            input.avatarImageUrl = setting->avatarImageUrl;
            input.contentType = PostContentType::Video;
            input.initialSubreddit = subreddit;
            input.initialFacebookPageId = pageId;
            auto showing = PublishPlatformDialog::show(std::move(input), shownOn);
            const std::optional<PublishPlatformResult> chosen = co_await std::move(showing);
            if (!chosen)
                co_return VideoPublishOutcome{QString::fromUtf8(kCancelled), false};
            platforms = chosen->platforms;
            if (!chosen->title.trimmed().isEmpty())
                title = chosen->title.trimmed();
            description = chosen->description;
            subreddit = chosen->subreddit ? std::optional<QString>(chosen->subreddit->trimmed()) : std::nullopt;
            pageId = chosen->facebookPageId ? std::optional<QString>(chosen->facebookPageId->trimmed()) : std::nullopt;
        } else {
            platforms = PublishPlatformDefaults::buildDefaultPlatforms(setting->connections);
        }

        ReviewDecision decision;
        decision.selectedPlatforms = platforms;
        decision.description = description;
        decision.facebookPageId = pageId;
        decision.subreddit = subreddit;
        decision.title = title;
        auto approving = VideoReviewService::approveVideo(reviewId, decision);
        const ReviewActionResult result = co_await std::move(approving);
        co_return VideoPublishOutcome{result.message, result.success};
    } catch (const std::exception &error) {
        co_return VideoPublishOutcome{QStringLiteral("Error: ") + QString::fromUtf8(error.what()), false};
    }
}

QCoro::Task<std::optional<VideoPublishOutcome>>
AgentGeneratedVideoPublisher::publishAgentSocialDraft(QPointer<QQuickItem> place, QString reviewId,
                                                      std::optional<QString> thumbnailUrl) {
    if (!overlayBuildContext(place)) {
        QmToast::instance().showErrorToast(QString::fromUtf8(kNoDialogToast));
        QmToast::instance().showBottomSnackbar(QString::fromUtf8(kNoDialogSnack), QStringLiteral("Publish"), QColor(),
                                               kFailedMs);
        co_return std::nullopt;
    }
    auto running = runPublish(place, reviewId, thumbnailUrl);
    const VideoPublishOutcome outcome = co_await std::move(running);
    co_return outcome;
}

QCoro::Task<std::optional<VideoPublishOutcome>>
AgentGeneratedVideoPublisher::publishFromAgentChat(QPointer<QQuickItem> place, QString reviewId,
                                                   std::optional<QString> thumbnailUrl) {
    auto publishing = publishAgentSocialDraft(place, reviewId, thumbnailUrl);
    const std::optional<VideoPublishOutcome> outcome = co_await std::move(publishing);
    if (!outcome)
        co_return std::nullopt;
    if (!outcome->success && outcome->message == QLatin1String(kCancelled))
        co_return outcome;
    if (outcome->success)
        QmToast::instance().showBottomSnackbar(outcome->message, QStringLiteral("Published"), kPublishedGround,
                                               kPublishedMs);
    else
        QmToast::instance().showBottomSnackbar(outcome->message, QStringLiteral("Publish Failed"), kFailedGround,
                                               kFailedMs);
    co_return outcome;
}

} // namespace qm
