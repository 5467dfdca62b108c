#pragma once
// The stored form of agent conversations.
//
// Every agent conversation of a person is the document users/{uid}/conversations/{id}
// with a "messages" sub-collection. This application stores each message in a
// numbered slot document "m" + six digits ("m000007"); the backend's agent stores
// its own messages under ULIDs. A message's content is an ordered list of blocks
// ("text", "thinking", "tool", "media", "post_draft", "record_video", "flow-gate").
//
// ConversationBlocksAdapter has no instances. It turns turn events into blocks and
// back, saves a conversation into its slots (reconciling with other writers inside
// one transaction), writes live progress and media context, and reads conversations
// back page by page. Its slot memory is one per process (per ConversationSite).

#include "models/agent/agent_chat_models.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The per-process memory of which message sits in which slot, keyed by stored
// conversation id.
struct ConversationSlotMemory {
    QHash<QString, QHash<QString, int>> messageSlots; // client message id -> slot
    QHash<QString, QSet<QString>> storedElsewhere;    // ids stored under another document
    QHash<QString, QSet<QString>> copiesOfStored;     // local ids whose stored copy another writer made
    QHash<QString, QSet<QString>> takenBack;          // local ids taken back
    QHash<QString, int> rewindTo;                     // slot the next save rewrites from
    QHash<QString, QString> threadMarks;              // stored id -> mark of the document as last read
};

// Where the adapter reads and writes: a document store (the platform's when none is
// set) and the slot memory that goes with it. The program has one for the whole
// process; a test makes a second one to act as another device on the same store file.
struct ConversationSite {
    std::shared_ptr<platform::DocumentStore> documents;
    ConversationSlotMemory memory;

    platform::DocumentStore &store();
};

// One planned slot document.
struct SlotWrite {
    AgentChatMessage message;
    int slot = 0;
    bool isNew = false;
    QVariantMap row; // the slot document's fields without "id"
};

struct SlotPlacement {
    QList<SlotWrite> writes;
    QStringList elsewhere;
};

// The placement found no free slot inside the window it read.
class NoFreeSlotError : public std::exception {
public:
    const char *what() const noexcept override { return "no free slot in the window read"; }
};

class ConversationBlocksAdapter {
public:
    ConversationBlocksAdapter() = delete;

    // ---- sites -------------------------------------------------------------------
    static std::shared_ptr<ConversationSite> site();
    // Installs another site (tests); null puts back a fresh one on the platform store.
    static void useSite(std::shared_ptr<ConversationSite> site);

    // ---- identifiers and values ----------------------------------------------------
    static QString conversationIdFor(const QString &id);
    static platform::DocumentReference conversationRef(const QString &id, const QString &uid);
    static platform::CollectionReference messagesOf(const QString &id, const QString &uid);
    static bool isEditorThread(const QString &id);
    static std::optional<int> indexOfMessageId(const QString &messageId);
    static QString msgId(int slot);
    static bool isUlid(const QString &id);
    static bool isStoredElsewhere(const QString &conversationId, const QString &messageId);
    static void rememberStoredElsewhere(const QString &conversationId, const QVariantList &storedMessages);
    static qint64 storedBase(std::optional<qint64> storedCount, qint64 counted);
    // A stored time in milliseconds: store time, integer (seconds up to 1e12, else
    // milliseconds) or ISO-8601 text; 0 when unreadable.
    static qint64 millisOf(const QVariant &value);
    // The stored time; the current time when unreadable.
    static QDateTime timeOf(const QVariant &value);

    // ---- turn events to blocks ------------------------------------------------------
    static QVariantList eventsToBlocks(const std::optional<QVariantList> &events, const QString &content,
                                       const std::optional<QList<ChatMediaAttachment>> &mediaAttachments = {});
    static std::optional<QVariantMap> toolCallMediaBlock(const QVariantMap &toolBlock);
    static QVariantMap withToolMedia(const QVariantMap &message);

    // ---- blocks to turn events ------------------------------------------------------
    static QVariantList blocksToEvents(const QVariant &blocks);
    // The words of every editor-review video card among the events (maps or live
    // FlowGateEvent records held as AnswerEventPtr), joined with " | ".
    static QString videoCardWords(const QVariantList &events);
    static QString withoutScriptLines(const QString &text, const QString &words);
    static bool echoesReviewGate(const QString &text, const QVariantList &events);

    // ---- saving ---------------------------------------------------------------------
    // True when saved or nothing needed saving; false for an editor thread. Store
    // failures pass to the caller.
    static QCoro::Task<bool> saveConversation(QString conversationId, std::optional<QString> chatKind,
                                              QDateTime createdAt, QList<AgentChatMessage> messages,
                                              std::optional<QString> source, QString title, QString userId);
    static QList<int> planSlots(const QList<std::optional<int>> &known, int start);
    // Throws NoFreeSlotError when a new write finds no free slot below windowEnd.
    static SlotPlacement placeNewWrites(int storedCount, int firstNew, const QMap<int, QVariantMap> &window,
                                        int windowEnd, const QList<SlotWrite> &writes);
    static QHash<QString, int> alignByClientId(const std::function<bool(const AgentChatMessage &)> &hasSlot,
                                               const QList<AgentChatMessage> &messages,
                                               const QHash<QString, int> &matchedUserSlots,
                                               const QHash<int, QString> &roles);
    static QVariantMap mergeCardContext(const QVariantMap &stored, const QVariantMap &fresh);
    static QString openingTitle(const QList<AgentChatMessage> &messages);

    // ---- live progress, take-back, media context -------------------------------------
    static QCoro::Task<void> setStreamingProgress(QString conversationId, QVariantMap progress, QString userId);
    static QCoro::Task<void> clearStreamingProgress(QString conversationId, QString userId);
    static void takeBack(const QString &conversationId, const QList<AgentChatMessage> &messages);
    static void rewindBefore(const QString &conversationId, const AgentChatMessage &message);
    static QCoro::Task<bool> updateStoredMediaContext(QString conversationId, QVariantMap context, QString url,
                                                      QString messageId, QString userId);
    static std::optional<QVariantList> withMediaContext(const QVariant &blocks, const QString &url,
                                                        const QVariantMap &context);

    // ---- reading ------------------------------------------------------------------------
    static constexpr int kNewestPage = 24;
    static constexpr int kOpeningPage = 12;
    static constexpr int kSincePage = 24;
    static constexpr int kListQueries = 5;

    static AgentChatMessage messageFromDoc(const QVariantMap &doc);
    static bool isToolOnlyTurn(const QVariantMap &doc);
    static QList<QVariantMap> foldToolOnlyTurns(const QList<QVariantMap> &docs);
    // Takes the stored id.
    static QCoro::Task<std::optional<AgentChatConversation>> loadConversation(QString storedId, QString userId);
    static QCoro::Task<QList<AgentChatMessage>> loadOpeningMessages(QString chatId, QString userId);
    // Takes the stored id.
    static QCoro::Task<QList<AgentChatMessage>> loadOlderMessages(QString oldestMessageId, QString storedId, int limit,
                                                                  QString userId);
    // (full, messages); none on failure.
    static QCoro::Task<std::optional<QPair<bool, QList<AgentChatMessage>>>>
    loadMessagesSince(QString chatId, QDateTime since, QString userId);

    static void rememberThreadMark(const QString &chatId, const QVariantMap &conversationDoc);
    static QString threadMarkOf(const std::optional<QVariantMap> &conversationDoc);
    static bool threadUnchanged(const QString &chatId, const QVariantMap &conversationDoc);
    static QCoro::Task<bool> threadChangedSinceRead(QString chatId, QString userId);

    static bool isStoredMessageId(const QString &chatId, const QString &messageId);
    static bool isStoredRecord(const QString &chatId, const QString &messageId);
    static std::optional<int> slotOf(const QString &chatId, const AgentChatMessage &message);
    static bool isSystemAuthor(const QVariant &author);
    static bool isSystemTurnStart(const AgentChatMessage &message);

    static QCoro::Task<QList<AgentChatConversation>>
    loadConversationPage(int pageSize, QString userId, std::optional<QDateTime> startAfterUpdatedAt = std::nullopt);
    // The same page, or none when the store could not be read (an empty page is an
    // empty list, not a failure).
    static QCoro::Task<std::optional<QList<AgentChatConversation>>>
    readConversationPage(int pageSize, QString userId, std::optional<QDateTime> startAfterUpdatedAt = std::nullopt);
    static bool isStubRow(const QVariantMap &conversationDoc);
    // Raises every failure.
    static QCoro::Task<void> renameConversation(QString chatId, QString title, QString userId);
    // Raises every failure but a missing document.
    static QCoro::Task<void> hideConversation(QString chatId, QString userId);
    // None when the read fails.
    static QCoro::Task<std::optional<bool>> conversationIsGone(QString chatId, QString userId);
};

// Keeps the live progress of a running turn in its conversation document at a
// bounded rate: the first write goes out at once, later ones at most every 5 s, or
// every 8 s once the transcript length plus 256 for each event reaches 24576; a
// write goes out only when the transcript length or the event count changed since
// the last one, and only one write runs at a time. A failed write is ignored.
class StreamingProgressWriter {
public:
    static constexpr qint64 kIntervalMs = 5000;
    static constexpr qint64 kLargeIntervalMs = 8000;
    static constexpr qint64 kLargeSize = 24576;
    static constexpr qint64 kSizePerEvent = 256;

    StreamingProgressWriter(QString conversationId, QString userId);
    ~StreamingProgressWriter();
    StreamingProgressWriter(const StreamingProgressWriter &) = delete;
    StreamingProgressWriter &operator=(const StreamingProgressWriter &) = delete;

    // The turn's progress changed: the reply text so far and its events in stored form.
    void update(const QString &transcript, const QVariantList &events);
    // Writes the latest progress now when it changed (the application goes to the background).
    QCoro::Task<void> flushNow();
    // Stops writing and removes the progress from the conversation.
    QCoro::Task<void> clear();

    int writesStarted() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace qm
