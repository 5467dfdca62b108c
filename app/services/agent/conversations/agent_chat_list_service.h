#pragma once
// The agent chat's history list for the signed-in person. The list shows at once from
// a local copy in the preferences store and is refreshed from the document store in
// the background, by one shared sync at a time that rests 20 s after it finishes;
// further conversations are paged with time cursors; rows are filtered by source and
// specialist threads are never listed. Conversations saved through
// AgentChatStorageService are merged into the local copy.
//
// The local copy belongs to one account: it lives under
// "agent_chats_cache_<uid>" and "agent_chats_last_sync_<uid>" and is dropped, with the
// cursors and the sync state, when the person signs out. Every operation is static.
//
// The copy holds the conversations' titles and previews, so it is sealed at rest as the
// documents are: AES-256-GCM under the documents' key in the secure store
// (platform::documentSealingKey), with the preferences key as associated data, kept as
// "sealed:1:" and the Base64 of the sealed bytes. Until the key is read (the first list
// reads it) the copy is neither read nor written; a copy that does not open (changed, or
// moved from another account's key) lists as empty and the store is read instead; a
// plain copy left by an older version is read once and sealed.

#include "models/agent/agent_chat_models.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentChatListService {
public:
    static constexpr const char *kCacheKeyPrefix = "agent_chats_cache";
    static constexpr const char *kLastSyncKeyPrefix = "agent_chats_last_sync";
    static constexpr int kSyncPageSize = 20;
    static constexpr qint64 kSyncRestMs = 20'000;
    static constexpr int kMaxPageLoads = 6;
    static constexpr const char *kLogTag = "AgentChatStorage";

    // Receives the rows of a finished background sync, filtered and cut to the limit.
    using SyncListener = std::function<void(const QList<AgentChatConversation> &)>;

    AgentChatListService() = delete;

    // Follows sign-outs (dropping the local copies) and merges saved conversations
    // into the local copy. Called once at start; every operation calls it too.
    static void install();

    // The list to show now: from the local copy when it holds rows (and a background
    // sync starts, whose rows reach onBackgroundSync), else a first page from the
    // store. sourceFilter: none keeps every source, "cloud" keeps rows without a source
    // or with "cloud", any other text keeps rows with exactly that source.
    static QCoro::Task<QList<AgentChatConversation>>
    loadConversations(bool forceRefresh, int limit, std::optional<QString> sourceFilter = std::nullopt,
                      SyncListener onBackgroundSync = {});
    // The page after the last shown conversation (cloud rows, no specialist threads).
    static QCoro::Task<QList<AgentChatConversation>> getConversationsPage(int limit, QString lastShownId,
                                                                          QDateTime lastShownUpdatedAt);
    static std::optional<QString> getLastDocumentId(const QList<AgentChatConversation> &shown);

    // Removes one conversation from the signed-in person's local copy.
    static void forgetCachedConversation(const QString &conversationId);
    // Drops the signed-in person's local copy; signed out, every account's copy.
    static void clearCache();
    // Drops one account's local copy.
    static void clearCacheFor(const QString &userId);

    // Whether the last read of the list (a sync or a direct read) filled its page, so
    // more conversations may exist.
    static bool lastSyncWasFull();
    // Whether the last loadConversations could not read the list (it then answers an
    // empty list and leaves the local copy as it was).
    static bool lastLoadFailed();

    // Merges a saved conversation into the signed-in person's local copy (as listed:
    // listedCopy).
    static void mergeSaved(const AgentChatConversation &conversation);
    // A conversation as the list keeps it: its row (title, times, count, the last
    // message's preview), not its words, which are the store's. (Whole conversations
    // made each save of a long answer encode, seal and read back megabytes on the UI
    // thread; the list never showed their messages.)
    static AgentChatConversation listedCopy(const AgentChatConversation &conversation);

    static QString cacheKey(const QString &userId);
    static QString lastSyncKey(const QString &userId);
    static bool matchesSourceFilter(const AgentChatConversation &conversation,
                                    const std::optional<QString> &sourceFilter);

    // Forgets the sync state, the cursors and the followed sign-in source (tests).
    static void resetForTests();

    // Reads the sealing key once; false when the secure store cannot give it.
    static QCoro::Task<bool> unlockCache();
    // The stored text of a copy of plain JSON for userId; empty before unlockCache.
    static QString sealedCopy(const QString &userId, const QByteArray &plainJson);
    // The plain JSON of a stored copy; nullopt when it is sealed and does not open (or
    // the key is not read yet). A plain copy of an older version is given as it is.
    static std::optional<QByteArray> openedCopy(const QString &userId, const QString &stored);

private:
    static QList<AgentChatConversation> readCache(const QString &userId);
    static void writeCache(const QString &userId, const QList<AgentChatConversation> &conversations, bool replaceAll);
    static QCoro::Task<void> mergeWhenUnlocked(QString userId, AgentChatConversation conversation, quint64 generation);
    static QCoro::Task<void> syncInBackground(QString userId, int limit, SyncListener listener,
                                              std::optional<QString> sourceFilter);
};

} // namespace qm
