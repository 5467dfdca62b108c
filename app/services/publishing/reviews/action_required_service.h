#pragma once
// The queue of what waits on the person (action-required events): approvals the
// agent and the backend ask for, reviews of generated media, ideas, decisions.
//
// The pending events of the signed-in account come from the second backend
// (GET /api/v1/notifications/action-required/{uid}); their raw maps are normalised,
// their missing media is filled in (ActionRequiredHydration), and the maps are kept in
// a per-account cache ("ar_pending_cache_<uid>" in the preferences store) so a screen
// can show the queue before the first read lands. The cache is replaced only after a
// read the backend answered 200. An answer goes to the second backend's respond
// endpoint; an accepted answer closes the idea's activity card once the event is no
// longer pending or generating. Ideas are produced, rejected, resolved and edited here,
// and carousel slides read and remade (action_required_ideas.cpp).
//
// Every call to the second backend carries the headers of ApiClient::getAuthHeaders and
// ends after kBackendTimeoutMs on the process clock: a silent server fails the call
// rather than leaving a sheet sending for ever. Only status 200 counts as success.
// Nothing here throws towards its callers: failures answer with an empty value or a
// response that says so, and are logged.

#include "models/publishing/action_required_item.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The outcome of an answer: whether the backend took it, and the words to show.
struct ActionRequiredResponse {
    bool success = false;
    QString message;
    // What the backend did with an accepted answer ("action_result"), empty when it
    // said nothing.
    QVariantMap actionResult;
};

// Everything an answer may carry besides the event id.
struct ActionRequiredAnswer {
    std::optional<bool> approve;
    std::optional<QString> decision;
    std::optional<QString> reviewId;
    QStringList selectedPlatforms;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> editedText;
    std::optional<QVariantMap> widgetResponse;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
    std::optional<QDateTime> scheduledTime;
};

// The outcome of starting production from an idea.
struct IdeaStartResult {
    bool started = false;
    QString mode = QStringLiteral("generation"); // or what the backend names, e.g. "storyboard"
    std::optional<QString> editorUrl;

    // The editor is opened instead of waiting for the card.
    bool isStoryboard() const { return mode == QLatin1String("storyboard"); }
};

class ActionRequiredService {
public:
    static constexpr const char *kPendingPathPrefix = "/api/v1/notifications/action-required/";
    static constexpr const char *kRespondPath = "/api/v1/notifications/action-required/respond";
    static constexpr const char *kGenerateFromIdeaPath = "/api/v1/content-plans/generate-from-idea";
    static constexpr const char *kSlideInfoPath = "/api/v1/content-plans/carousel/slide-info";
    static constexpr const char *kRegenerateSlidePath = "/api/v1/content-plans/carousel/regenerate-slide";
    static constexpr const char *kCacheKeyPrefix = "ar_pending_cache_";
    static constexpr int kPendingLimit = 200;
    // Every second-backend call fails after this long without an answer.
    static constexpr qint64 kBackendTimeoutMs = 30'000;
    static constexpr qint64 kRespondTimeoutMs = kBackendTimeoutMs;

    // ---- the pending queue ------------------------------------------------------------

    // The signed-in account's pending events in the backend's order, normalised (story
    // reminders dropped), hydrated and written to the cache; empty when signed out, on
    // any status but 200, or on any failure (the cache then stays as it was). A
    // malformed element or event is skipped and logged; the others still show.
    static QCoro::Task<QList<ActionRequiredItem>> getPendingEvents();
    // The cached pending items of the signed-in account; maps that fail to read are
    // skipped; empty without an account, a cache, or on failure.
    static QList<ActionRequiredItem> readCachedPendingEvents();
    // The item of users/{uid}/action_required_events/{id} (id trimmed); a document
    // without an "eventId" field takes its id. None when signed out, missing or malformed.
    static QCoro::Task<std::optional<ActionRequiredItem>> getEvent(QString eventId);
    // The item of one event map; none when it has no event id or a value of the wrong
    // kind (that one event is skipped with a debug line, the others still show).
    static std::optional<ActionRequiredItem> readEvent(const QVariantMap &map);
    // The event maps of stored event documents; a blank "eventId" takes the document's id.
    static QList<QVariantMap> eventMapsOf(const platform::QuerySnapshot &snapshot);
    // Normalises raw event maps in place: reminders of stories dropped (when asked; a
    // "dedupeKey" or "reviewId" beginning "story-reminder-", any case, blanks trimmed),
    // a story's entry retitled "Journal Entry - <avatar>" and shown as an approval.
    static void normalizePendingEventMaps(QList<QVariantMap> &maps, bool dropReminders = true);
    // The preferences key of an account's cache.
    static QString pendingCacheKey(const QString &uid);
    // Replaces an account's cache with these event maps; a failed write is only logged.
    static void writePendingCache(const QString &uid, const QVariantList &maps);

    // ---- answering ------------------------------------------------------------------------

    // Answers an event. Never throws: a refused or failed answer comes back without
    // success and with the words to show. An accepted answer settles the idea's card
    // afterwards, without being waited for.
    static QCoro::Task<ActionRequiredResponse> respond(QString eventId, ActionRequiredAnswer answer);
    // The JSON body of an answer.
    static QVariantMap respondBody(const QString &eventId, const ActionRequiredAnswer &answer);
    // The decision word an answer sends: its decision, else "approve"/"reject" by its
    // approve flag, else "submitted".
    static QString decisionOf(const ActionRequiredAnswer &answer);
    // The words of an accepted answer: the backend's message, else for "schedule" the
    // scheduled time ("Post approved and scheduled for Mar 07 at 09:05 CET."), else
    // by the decision ("Post approved.", "Post rejected.", the word itself, "Action
    // completed.").
    static QString resolveSuccessMessage(const QVariantMap &actionResult, const QVariantMap &answer,
                                         const QString &decisionSent);
    // "Mar 07 at 09:05 CET" in local time with the local zone's abbreviation ("local"
    // when it has none); none for a blank or unreadable time.
    static std::optional<QString> formatScheduledTimeLabel(const std::optional<QString> &text);
    // Closes the idea card of an answered event by what its document says now:
    // pending or generating leave it, rejected or dismissed drop it, a missing document
    // or any other status makes it done. Failures are logged.
    static QCoro::Task<void> settleBoardCard(QString eventId);
    // Writes state into the card whose source_ref is "idea:<eventId>", when one exists.
    static QCoro::Task<void> setBoardCardState(QString eventId, QString state);
    // The card state an event status leads to; none leaves the card alone.
    static std::optional<QString> boardStateForStatus(const std::optional<QString> &status);

    // ---- ideas and carousel slides --------------------------------------------------------

    // Starts production from an idea on the second backend.
    static QCoro::Task<IdeaStartResult> generateFromIdea(ActionRequiredItem item);
    // The JSON body generateFromIdea sends for the signed-in uid.
    static QVariantMap generateFromIdeaBody(const QString &uid, const ActionRequiredItem &item);
    // The brief of an idea: "Hook: …", the angle, "Caption: …", "Hashtags: #a #b".
    static QString ideaBrief(const ActionWidgetConfig &config);
    // Marks the event rejected with the trimmed reason and drops its card; false when
    // signed out or the event does not exist.
    static QCoro::Task<bool> rejectIdea(QString eventId, QString reason = {});
    // Marks the event resolved; failures are only logged.
    static QCoro::Task<void> resolveIdea(QString eventId);
    // Writes changed configuration keys into the event ("widgetConfig.<key>"), keeping
    // each key's first stored value under "widgetConfig.original.<key>".
    static QCoro::Task<bool> autosaveIdeaEdits(QString eventId, QVariantMap changes);
    // The backend's object about a carousel draft's slides; none on any failure.
    static QCoro::Task<std::optional<QVariantMap>> carouselSlideInfo(QString draftId);
    // Asks for one slide again; none when accepted, else the words to show.
    static QCoro::Task<std::optional<QString>> regenerateCarouselSlide(QString draftId, int slot, QString headline,
                                                                       QString scenePrompt, QString sticker,
                                                                       QStringList references);
};

} // namespace qm
