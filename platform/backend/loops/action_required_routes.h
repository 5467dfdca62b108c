#pragma once
// The embedded backend's stand-ins for the approval queue of the second backend and the
// website's request for a post draft's approval, on the person's stored documents:
//
//   GET  /api/v1/notifications/action-required/{uid}?status=pending&limit=200
//        {"events": [...]}: the token's user's events (users/{uid}/action_required_events)
//        that wait on the person ("pending" and "generating"), newest first (those
//        without a creation time last), at most limit (200 when not given); each event
//        carries its document id as "eventId" when it has none. Another uid is 403.
//   POST /api/v1/notifications/action-required/respond
//        {"event_id", "decision", "widget_response", "edited_text", ...}: records the
//        decision on the event ("status" approved, rejected or resolved, "decision",
//        "widgetResponse", "editedText", "respondedAt", "updatedAt"), sends the card run
//        waiting on the event (its run's "needs_event_id", or a question queued behind
//        it) back to work with the answer,
//        and answers {"success": true, "decision", "message"?}. An approved journal
//        draft (a "story-" event) is written into the journal before the answer, which
//        then says so ({"action_result": {"journal_saved": true, "analysed": false,
//        "entry_id"}}). A post (a "draft-" review, or an event naming the platforms to
//        post to) approved ("approve" or "schedule") goes to SocialPostRoutes::
//        approveDraft, which makes its post card ({"action_result": {"post_card_id",
//        "draft_status"}}) or refuses with its status and detail; any other decision but
//        a rejection of a post, and interactions with other accounts ("intr-" reviews),
//        are refused at once with 501 {"detail": "… is not available on this computer
//        yet."}: no answer says a post was approved when it will not go out. 404 for an
//        unknown event, 400 without an event id.
//   POST /api/v1/content-plans/generate-from-idea, .../carousel/slide-info,
//        .../carousel/regenerate-slide: 501 {"detail": "… is not available on this
//        computer yet."}: nothing is produced here (no model calls).
//   POST /api/studio/social-draft/request-approval {"draft_id"}: raises the draft's
//        event (a pending approval whose "reviewId" is the draft id, its words and
//        platforms from the draft) unless one is pending already, marks the draft
//        "pending_approval" and answers {"ok": true, "event_id"}; 404 {"statusMessage"}
//        for a draft that does not exist, 400 without a draft id.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class ActionRequiredRoutes {
public:
    static constexpr const char *kPendingPrefix = "/api/v1/notifications/action-required/";
    static constexpr const char *kRespondPath = "/api/v1/notifications/action-required/respond";
    static constexpr const char *kGenerateFromIdeaPath = "/api/v1/content-plans/generate-from-idea";
    static constexpr const char *kCarouselPrefix = "/api/v1/content-plans/carousel/";
    static constexpr const char *kRequestApprovalPath = "/api/studio/social-draft/request-approval";
    static constexpr int kDefaultLimit = 200;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The words of a refusal of what this computer cannot do yet: what, then " is not
    // available on this computer yet."
    static QString notAvailableYet(const QString &what);
};

} // namespace qm::platform
