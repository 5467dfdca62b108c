#pragma once
// The queue of what waits on the person (action-required events): approvals the
// agent and the backend ask for, reviews of generated media, decisions. The pending
// events are read for the signed-in account and kept in a per-account cache so a
// screen can show them before the first read lands; an answer goes to the second
// backend's respond endpoint.

#include "models/action_required_item.h"
#include "platform/documents/document_store.h"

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
};

// Everything an answer may carry besides the event id and the approve flag.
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

class ActionRequiredService {
public:
    static constexpr const char *kRespondPath = "/api/v1/notifications/action-required/respond";
    static constexpr const char *kCacheKeyPrefix = "ar_pending_cache_";
    // An answer the backend has not taken within this long counts as failed.
    static constexpr qint64 kRespondTimeoutMs = 30'000;

    // The signed-in account's pending events ("pending" or "generating", newest 200),
    // normalised, written to the cache; empty when signed out or on any failure.
    static QCoro::Task<QList<ActionRequiredItem>> getPendingEvents();
    // The cached pending items of the signed-in account; maps that fail to read are
    // skipped; empty without an account, a cache, or on failure.
    static QList<ActionRequiredItem> readCachedPendingEvents();
    // The item of one event map; none when it has no event id or a value of the wrong
    // kind (that one event is skipped with a debug line, the others still show).
    static std::optional<ActionRequiredItem> readEvent(const QVariantMap &map);
    // The event maps of stored event documents; a blank "eventId" takes the document's id.
    static QList<QVariantMap> eventMapsOf(const platform::QuerySnapshot &snapshot);
    // Normalises raw event maps in place: reminders of stories dropped (when asked),
    // a story's entry retitled for its avatar and shown as an approval.
    static void normalizePendingEventMaps(QList<QVariantMap> &maps, bool dropReminders);
    // Answers an event. Never throws: a refused or failed answer comes back without
    // success and with the words to show.
    static QCoro::Task<ActionRequiredResponse> respond(QString eventId, ActionRequiredAnswer answer);
    // The JSON body of an answer.
    static QVariantMap respondBody(const QString &eventId, const ActionRequiredAnswer &answer);
};

} // namespace qm
