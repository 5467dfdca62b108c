#pragma once
// The embedded backend's stand-ins for social posts: the agent's post drafts, the
// approval of a post draft, the accounts an avatar posts as, and LinkedIn sponsoring.
// No model is called.
//
//   POST /api/agent/website-tools/publish/execute  {"arguments": {"action", "caption",
//        "platforms", "title", "image_url", "scheduledTime", "avatar_id", "via",
//        "subreddit", "sheet_row", "draft_id", "content_type"}, "conversation_id"}:
//        the actions "draft" and "schedule" write the draft
//        users/{uid}/social_post_drafts/draft-<32 hex> (or change the one draft_id
//        names) with "status" "pending_approval", of the selected avatar when
//        "avatar_id" is missing and with the avatar's "avatarName", and raise its approval event (one
//        pending event per draft); the answer is {"success": true, "data": {..., "block":
//        {"type": "post_draft", "draft_id", "platforms", "caption"}}}. A draft without
//        text or picture is 400; a draft_id that names no draft of the person is 404;
//        every other action is 404 {"detail"} (nothing else is published from here).
//   POST /api/studio/avatar-accounts  {"avatar_id", "accounts": {platform: details}}:
//        the accounts go into "socialHandles" of both copies of the caller's avatar
//        (users/{uid}/avatars/{id} and avatars/{id}); the answer is {"ok": true,
//        "accounts": the avatar's handles now}. Another person's avatar is 404.
//   GET  /api/ads/linkedin/member-post/...  404 {"detail"} at once: sponsoring a
//        member's post is not offered on this computer.
//
// Approving a post draft (the respond route of the approval queue, through
// approveDraft): "approve" or "schedule" stores the draft's status and the person's
// edits (its "content" and "caption" become the approved caption), and for the platforms other than "quillmere" makes
// the post card "lp_post_<32 hex>" (its agent task's "post" map, "authorization" {"publish": "auto", "platforms"},
// "requires" ["browseros"]), its run queued now or, for a time later than now, at that time (the card waits "scheduled"
// with "next_fire_at"). "quillmere" (the in-app feed) is refused with a detail. When a post card's run reports,
// reportPostCard sets the draft's "status", "postUrlsByPlatform" and "needs_you".

#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class SocialPostRoutes {
public:
    static constexpr const char *kPublishPath = "/api/agent/website-tools/publish/execute";
    static constexpr const char *kAvatarAccountsPath = "/api/studio/avatar-accounts";
    static constexpr const char *kMemberPostPrefix = "/api/ads/linkedin/member-post/";
    static constexpr const char *kCardPrefix = "lp_post_";

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    struct Approval {
        int status = 200; // the respond route's answer status
        QString detail;   // the refusal's words (status other than 200)
        QString cardId;   // the post card made ("" when none)
        QString draftStatus;
    };
    // Approves (decision "approve" or "schedule") the post draft the event reviews, with
    // the respond body's edits ("edited_text", "title", "widget_response" {"platforms",
    // "scheduled_time", "caption", "title"}).
    static QCoro::Task<Approval> approveDraft(QString uid, QVariantMap event, QVariantMap body, QString decision);

    // A post card's run ended: the draft's status, links and the line for the person.
    // outcome "completed", "waiting" or "failed"; urls platform -> address.
    static QCoro::Task<void> reportPostCard(QString uid, QString cardId, QString outcome, QVariantMap urls,
                                            QString line);
    // A card run's report (the body of .../run/report that changed the run): for a post
    // card, its outcome, the addresses of the reply's "social_posts" block and its
    // reason or error go to reportPostCard. Other cards: nothing.
    // The post cards an earlier run of the program left scheduled: each is queued at its
    // time again, at once when that has passed while the program was closed. Gives how
    // many it armed. The embedded backend runs it when it starts. With a uid, only that
    // person's cards: on the cloud engine a person may read only their own tree, and a
    // query across everyone's cards is refused.
    static QCoro::Task<int> resumeScheduled(QString uid = {});
    static QCoro::Task<void> noteRunReport(QString uid, QString cardId, QVariantMap body);
    // A post card still waiting for its time (the posting calendar's publish now):
    // queued now. False when it no longer waits.
    static QCoro::Task<bool> postScheduledNow(QString uid, QString cardId);
    // A post card still waiting for its time moved to at (in the future), its timer
    // armed for then. False when it no longer waits.
    static QCoro::Task<bool> moveScheduled(QString uid, QString cardId, QDateTime at);
};

} // namespace qm::platform
