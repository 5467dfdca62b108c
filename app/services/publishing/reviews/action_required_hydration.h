#pragma once
// Filling in the media of pending action-required events. Many events are about media
// the agent was still making when the event was raised (a video post to approve, a
// song to review); by the time the queue is read the media often exists. Before the
// queue is shown its raw event maps are filled, in place, from two places in this
// order: the generation process documents of the events' execution ids, then the
// person's 12 most recently updated agent conversations (their stored tool calls,
// generated media and attachments). An event that gets media this way becomes a media
// preview: its "widgetConfig" gains "media_url", "media_type" and "thumbnail_url" and
// its "widgetType" becomes "media_preview".
//
// Only unresolved events are filled: those with a review id, no media yet, and not
// created more than 30 days ago. Reads run all at once; merging runs afterwards in the
// fixed orders below, so the outcome never depends on which read lands first. Neither
// pass fails towards its caller: a missing or unreadable document or conversation
// leaves its events as they were.

#include "models/agent/agent_chat_models.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class ActionRequiredHydration {
public:
    static constexpr int kConversations = 12;
    static constexpr qint64 kTooOldSeconds = 30LL * 24 * 3600;

    // Review or draft id, and execution id, to the media found for it in the chats.
    struct ChatMedia {
        QHash<QString, QVariantMap> byExecId;
        QHash<QString, QVariantMap> byReviewId;
    };

    // The generation pass: every unresolved event's execution ids are read from
    // generation_processes (each distinct id once, all at once); ids are used in the
    // order first met, and an id's media fills each event listed under it that has no
    // media by then. The event's other execution ids stay as its pending ones.
    static QCoro::Task<void> hydrateEventsFromGenerationProcesses(QList<QVariantMap> &events);
    // The chat pass: reads nothing when no event is unresolved; otherwise scans the
    // person's recent conversations and fills each still unresolved event from its
    // review id, else from its first execution id with media. Pending ids stay as
    // they were.
    static QCoro::Task<void> hydrateEventsFromAgentChats(QString uid, QList<QVariantMap> &events);

    // The tables of the chat scan: the 12 most recently updated conversations of the
    // account, each loaded with its messages (all at once), then scanned.
    static QCoro::Task<ChatMedia> loadAgentChatMedia(QString uid);
    // The tables of the chat scan over loaded conversations, in the page's order, each
    // walked from its newest message to its oldest. A failure keeps what was found.
    static ChatMedia scanConversations(const QList<AgentChatConversation> &conversations);
    // Fills events from the tables (step three of the chat pass).
    static void applyChatMedia(QList<QVariantMap> &events, const ChatMedia &media, const QDateTime &now);
    // Fills events from the media of each execution id (step four of the generation pass).
    static void applyGenerationMedia(QList<QVariantMap> &events, const QStringList &idOrder,
                                     const QHash<QString, QList<qsizetype>> &eventsById,
                                     const QHash<QString, QVariantMap> &mediaById);

    // An event with a review id, without media, and not too old at now.
    static bool isUnresolved(const QVariantMap &event, const QDateTime &now);
    // Its "widgetConfig" is a map whose media_url (else mediaUrl) is a non-blank text
    // form, or whose media_urls (else mediaUrls) is a non-empty list.
    static bool hasAnyMedia(const QVariantMap &event);
    // Created (a date and time, or ISO-8601 text) more than 30 days before now. A
    // number, an unreadable text or no time is never too old.
    static bool tooOldToShow(const QVariantMap &event, const QDateTime &now);
    // The execution ids named in the event's "widgetConfig", then at its top level.
    static QStringList extractPendingExecutionIdsFromEvent(const QVariantMap &event);
    // Tool names that make media: containing image, video, music, audio or generate.
    static bool looksLikeGenerationTool(const QString &name);

    // Recording one candidate (first address kept unless it was a picture or untyped
    // and a video, song or typed address turns up; a missing thumbnail filled later).
    static void addChatMediaCandidate(QHash<QString, QVariantMap> &table, const QString &reviewId, const QString &url,
                                      const QString &type, const QString &thumbnail);
    static void addExecMediaCandidate(QHash<QString, QVariantMap> &table, const QString &executionId,
                                      const QString &url, const QString &type, const QString &thumbnail);
};

} // namespace qm
