#pragma once
// Publishing a video the agent made, from its chat card. The backend files every such
// video as a post draft (users/{uid}/social_post_drafts/{reviewId}) linked to the
// agent's run by execution ids; publishing approves that draft for the chosen places.
// The publisher finds the draft, gathers a title, caption and cover, the current
// avatar and the accounts it has connected, lets the person confirm it all in the
// publish dialog (or goes straight to the in-app feed and every connected account when
// the person switched review off) and asks the review service to approve. Holds no
// state: every publish reads the draft, the avatar and its accounts afresh.

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct VideoPublishOutcome {
    QString message;
    bool success = false;
};

struct PublishContextData {
    QStringList connections;
    QVariantMap details;
    QString avatarName = QStringLiteral("Avatar");
    std::optional<QString> avatarImageUrl;
};

struct DraftPublishContent {
    QVariantMap data;
    QString description;
    std::optional<QString> thumbnailUrl;
};

class AgentGeneratedVideoPublisher {
public:
    static constexpr const char *kCancelled = "Publishing cancelled";
    static constexpr const char *kNoDraftLinked = "No publish draft linked yet. Wait a moment or open Video Reviews.";
    static constexpr const char *kNotInQueue =
        "This video is not in a review queue yet. Open Video Reviews to publish.";
    static constexpr const char *kNoSettings = "Unable to load publish settings";
    static constexpr const char *kNoDialogToast = "Could not open publish dialog. Try again.";
    static constexpr const char *kNoDialogSnack = "Could not open publish dialog. Restart the app and try again.";
    static constexpr const char *kNotReadyToEdit = "Video project not ready to edit yet. Try again shortly.";

    // Publishes the draft and tells the person how it went ("Published" or "Publish
    // Failed"); a cancelled publish is given back without a word. None: nothing was
    // tried and the person was already told.
    static QCoro::Task<std::optional<VideoPublishOutcome>>
    publishFromAgentChat(QPointer<QQuickItem> place, QString reviewId, std::optional<QString> thumbnailUrl);
    // Finds a place for the dialog and runs the publish; none without one.
    static QCoro::Task<std::optional<VideoPublishOutcome>>
    publishAgentSocialDraft(QPointer<QQuickItem> place, QString reviewId, std::optional<QString> thumbnailUrl);
    // The post draft made from that run: the first draft whose "executionId", else
    // "execution_id", equals it, else whose "pending_execution_ids", else
    // "resolved_execution_ids", holds it. None for a blank id, signed out, or a failed read.
    static QCoro::Task<std::optional<QString>> resolveDraftReviewId(std::optional<QString> executionId);
    // The title the dialog starts with: the draft's own, else its scene list's; "" else.
    static QCoro::Task<QString> resolvePublishInitialTitle(std::optional<QVariantMap> draft, QString reviewId,
                                                           QString uid);
    static QCoro::Task<std::optional<DraftPublishContent>> loadDraftPublishContent(QString reviewId);
    // The first of "description", "body", "caption", "post_description", "content" that
    // holds a text that is not blank, trimmed; "" else.
    static QString pickDescription(const QVariantMap &draft);
    static QCoro::Task<std::optional<PublishContextData>> buildPublishContext();
    static QCoro::Task<std::pair<QStringList, QVariantMap>> loadAvatarSocialConnections(QString uid, QString avatarId);
    static QCoro::Task<std::optional<QString>> fetchSceneListTitle(QString uid, QString sceneListId);
    // Where a dialog can open: the given place while it is on screen, else the
    // navigator's page; none when neither is.
    static QQuickItem *overlayBuildContext(QQuickItem *place);

    static QCoro::Task<VideoPublishOutcome> runPublish(QPointer<QQuickItem> place, QString reviewId,
                                                       std::optional<QString> thumbnailUrl);
};

} // namespace qm
