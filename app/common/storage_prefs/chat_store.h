#pragma once
// The conversation side of StoragePrefs: the person's chats with characters, scenes
// and avatars, kept locally first and mirrored to the account's cloud collection.
//
// Local value: the preference "local_chats_<uid>" holds the JSON text of one object,
// conversation id -> conversation entry, each entry with its messages inline.
// Cloud: users/<uid>/Conversations/<cid>, with the messages in its "Messages".
//
// A pull (sync_conversations) brings conversations changed in the cloud back into
// the local value, at most once every 30 minutes unless forced; after the first one
// it only asks for conversations changed since the watermark
// ("chat_sync_watermark_<uid>", with a two-minute overlap) in pages of 200.
//
// Writers of one account's local value (a pull, an added message, the screens that
// create, copy and delete conversations) are serialised by the account's local-chats
// lock (lockLocalChats / updateAllConversationsLocal), held from the read to the
// save, so that a change made while another writer waits on the network is kept.
//
// The account's map is decoded once and kept in memory: a save replaces it there at
// once (readers see it straight away; only the conversations that changed are cleaned)
// and the account's one writer encodes it on a worker thread and hands the text to
// the preferences store. Saves made while an encode runs are folded into one next
// write, so the last save always lands. A quit, a sign-out or a switch to another
// account writes what is pending on the spot; sign-out and switching also drop the
// memory copy of the account that left. A change of the preference made by anyone
// else (sign-out's removal, a restore) drops the memory copy and the pending write.
//
// Diagnostics go to the developer log channel "ChatSync".

#include "foundation/async.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::StoragePrefs {

// ---- local value ------------------------------------------------------------------

// The conversations kept on this computer for the account: an empty map when the
// value is missing, not an object or undecodable. Never fails.
QVariantMap readAllConversationsLocal(const QString &uid);

// Cleans the map with sanitizeFirestoreData and makes it the account's whole local
// value: at once for readers, in the preferences store when the account's writer
// has encoded it. A failure is logged, not raised.
void saveAllConversationsLocal(const QVariantMap &conversations, const QString &uid);

// Writes the account's pending local value (every account's when uid is empty) to
// the preferences store now, on the calling thread, and has the store write its file.
void flushConversationsLocal(const QString &uid = {});

// Flushes the account's local value and drops its copy in memory; the next read
// decodes the stored value again.
void forgetConversationsLocal(const QString &uid);

// Completes when every save of the account made before the call has reached the
// preferences store (or was given up because the preference was changed by another).
QCoro::Task<void> conversationsLocalWritten(QString uid);

// Holds the account's local-chats lock until destroyed (or release()d).
class LocalChatsLock {
public:
    LocalChatsLock() = default;
    ~LocalChatsLock() { release(); }
    LocalChatsLock(LocalChatsLock &&other) noexcept;
    LocalChatsLock &operator=(LocalChatsLock &&other) noexcept;
    LocalChatsLock(const LocalChatsLock &) = delete;
    LocalChatsLock &operator=(const LocalChatsLock &) = delete;

    void release();
    bool isHeld() const { return !m_uid.isNull(); }

private:
    friend QCoro::Task<LocalChatsLock> lockLocalChats(QString uid);
    explicit LocalChatsLock(QString uid) : m_uid(std::move(uid)) {}
    QString m_uid;
};

// Waits until no other writer of the account's local value holds the lock, then
// takes it. Holders get it in the order they asked.
QCoro::Task<LocalChatsLock> lockLocalChats(QString uid);

// Reads the local value under the lock, lets change edit it and saves it.
QCoro::Task<void> updateAllConversationsLocal(QString uid, std::function<void(QVariantMap &)> change);

// ---- messages and pulls -----------------------------------------------------------

// Adds one message map to a conversation: locally first (unless a message with the
// same content, time and role is already there), then, when the network answers,
// in the cloud (conversation document merged, message document added unless one
// with the same time and role exists). Never fails; every failure is logged.
QCoro::Task<void> addMessageToConversation(QString conversationId, QVariantMap message, QString uid);

// Starts a pull of the account's conversations, or joins the one running, and
// completes when it completes (failing when it fails). force skips the 30-minute
// throttle. A forced call during a plain pull runs a forced pull after it ends; a
// plain call during a forced pull joins the forced one.
QCoro::Task<void> sync_conversations(bool force, QString uid);

// ---- values -----------------------------------------------------------------------

// The plain form of a value read from the cloud document store, fit to be kept as
// JSON: times (the store's timestamps) become ISO-8601 text of the local date-time,
// maps keep their entries with each value cleaned, lists their cleaned elements;
// null stays null and anything else (text, numbers, booleans, sentinels) is kept.
QVariant sanitizeFirestoreData(const QVariant &value);

// The items of all lists in order, keeping only the first item for each id.
template <class T, class IdFunction>
QList<T> unionById(const QList<QList<T>> &lists, IdFunction idOf) {
    QList<T> out;
    QSet<QString> seen;
    for (const QList<T> &list : lists) {
        for (const T &item : list) {
            const QString id = idOf(item);
            if (seen.contains(id))
                continue;
            seen.insert(id);
            out.append(item);
        }
    }
    return out;
}

// ---- seams ------------------------------------------------------------------------

// The quick network test asked before the chat store talks to the cloud. The default
// is isNetworkAvailable; tests install their own (an empty function restores it).
using ChatNetworkCheck = std::function<QCoro::Task<bool>()>;
void setChatNetworkCheck(ChatNetworkCheck check);

// ---- internals (exposed for tests) ------------------------------------------------

inline constexpr qint64 kChatSyncIntervalMs = 1'800'000;
inline constexpr qint64 kChatSyncOverlapMs = 120'000;
inline constexpr int kChatSyncPageSize = 200;

QString localChatsKey(const QString &uid);    // "local_chats_" + uid
QString chatWatermarkKey(const QString &uid); // "chat_sync_watermark_" + uid
QString chatSyncKey(const QString &uid);      // "last_chat_sync_" + uid
// Whether a cloud conversation document is a story thread (character or scene).
bool isStoryThread(const QVariantMap &cloudDocument);
// One pull, without joining or registering in the running pulls.
QCoro::Task<void> syncConversations(bool force, QString uid);
// The slots of the running pulls ("<uid>|forced", "<uid>|plain").
QStringList chatSyncInFlightSlots();
// The preview kept with a conversation: the text, or its first 47 characters and
// "..." when it is longer than 50.
QString messagePreview(const QString &content);

} // namespace qm::StoragePrefs
