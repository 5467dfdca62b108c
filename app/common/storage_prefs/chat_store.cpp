#include "common/storage_prefs/chat_store.h"

#include "common/storage_prefs/storage_prefs.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/chat_message.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace qm::StoragePrefs {

using platform::CollectionReference;
using platform::DocumentSnapshot;
using platform::FieldValue;
using platform::FilterOp;
using platform::Query;
using platform::SetOptions;

namespace {

// ---- diagnostics ------------------------------------------------------------------

void chatLog(const char *level, const QString &message) {
    log::devLog(QString::fromUtf8("ChatSync"), QString::fromLatin1(level) + QString::fromUtf8(": ") + message);
}
void logInfo(const QString &message) { chatLog("INFO", message); }
void logWarning(const QString &message) { chatLog("WARNING", message); }
void logSevere(const QString &message) {
    chatLog("SEVERE", message);
    log::debug(QString::fromUtf8("ChatSync"), message);
}

QString errorText(std::exception_ptr error) { return log::describe(error); }

// ---- network test -----------------------------------------------------------------

ChatNetworkCheck &installedNetworkCheck() {
    static ChatNetworkCheck check;
    return check;
}

QCoro::Task<bool> defaultNetworkCheck() {
    const bool ok = co_await isNetworkAvailable();
    co_return ok;
}

QCoro::Task<bool> networkAvailable() {
    ChatNetworkCheck check = installedNetworkCheck();
    if (!check)
        check = &defaultNetworkCheck;
    try {
        const bool ok = co_await check();
        co_return ok;
    } catch (...) {
        logInfo(QString::fromUtf8("No network: ") + errorText(std::current_exception()));
        co_return false;
    }
}

// ---- the per-account lock -----------------------------------------------------------

struct LockState {
    bool held = false;
    std::deque<Completer<void>> waiters;
};

QHash<QString, LockState> &lockStates() {
    static QHash<QString, LockState> states;
    return states;
}

// ---- running pulls ----------------------------------------------------------------

struct InFlightPull {
    quint64 id = 0;
    Completer<void> done;
};

QHash<QString, InFlightPull> &chatSyncInFlight() {
    static QHash<QString, InFlightPull> running;
    return running;
}
quint64 g_nextPullId = 1;

// ---- helpers ------------------------------------------------------------------------

CollectionReference conversationsOf(const QString &uid) {
    return platform::DocumentStore::collection(QString::fromUtf8("users/%1/Conversations").arg(uid));
}

QString nowUtcText() { return isoString(Clock::instance().now()); }

// A time from a stored value: a date-time, or ISO-8601 text (local when it has no zone).
std::optional<QDateTime> parseTime(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime t = value.toDateTime();
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// Absent and null count as the same value.
QVariant plain(const QVariant &value) { return isNull(value) ? QVariant() : value; }
bool sameField(const QVariantMap &a, const QVariantMap &b, const QString &key) {
    return plain(a.value(key)) == plain(b.value(key));
}

const QString kContent = QString::fromUtf8("content");
const QString kRole = QString::fromUtf8("role");
const QString kTime = QString::fromUtf8("time");
const QString kTimestamp = QString::fromUtf8("timestamp");
const QString kMessages = QString::fromUtf8("messages");

// A message already in a conversation, as the local add sees it.
bool sameLocalMessage(const QVariantMap &a, const QVariantMap &b) {
    return sameField(a, b, kContent) && sameField(a, b, kTime) && sameField(a, b, kRole);
}

// A cloud message already in the merged list.
bool sameMergedMessage(const QVariantMap &a, const QVariantMap &b) {
    return sameField(a, b, kContent) && sameField(a, b, kRole) &&
           (sameField(a, b, kTime) || sameField(a, b, kTimestamp));
}

QString sortKey(const QVariantMap &message) {
    const QVariant time = plain(message.value(kTime));
    if (time.isValid())
        return time.toString();
    const QVariant timestamp = plain(message.value(kTimestamp));
    if (timestamp.isValid())
        return timestamp.toString();
    return QString();
}

bool hasTextValue(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    return !isNull(value) && !value.toString().isEmpty();
}

// ---- pulling ------------------------------------------------------------------------

QCoro::Task<QList<DocumentSnapshot>> fetchChangedConversations(QString uid, std::optional<qint64> watermark) {
    platform::DocumentStore &store = documents();
    const CollectionReference conversations = conversationsOf(uid);
    if (!watermark) {
        const platform::QuerySnapshot all = co_await store.query(conversations);
        co_return all.documents;
    }
    const QDateTime since = QDateTime::fromMSecsSinceEpoch(*watermark - kChatSyncOverlapMs, Qt::UTC);
    const Query base = conversations.where(QString::fromUtf8("updated_at"), FilterOp::GreaterThan, since)
                           .orderBy(QString::fromUtf8("updated_at"))
                           .limit(kChatSyncPageSize);
    QList<DocumentSnapshot> out;
    std::optional<DocumentSnapshot> cursor;
    while (true) {
        const Query page = cursor ? base.startAfter(*cursor) : base;
        const platform::QuerySnapshot snapshot = co_await store.query(page);
        out += snapshot.documents;
        if (snapshot.size() < kChatSyncPageSize)
            break;
        cursor = snapshot.documents.last();
    }
    co_return out;
}

QCoro::Task<QList<DocumentSnapshot>> readCloudMessages(QString uid, QString conversationId, bool avatarThread,
                                                       std::optional<QDateTime> remoteSyncedAt) {
    platform::DocumentStore &store = documents();
    const CollectionReference messages =
        conversationsOf(uid).doc(conversationId).collection(QString::fromUtf8("Messages"));
    const QString orderField = avatarThread ? QString::fromUtf8("time") : QString::fromUtf8("timestamp");
    QString failure;
    try {
        if (remoteSyncedAt) {
            const QDateTime since = remoteSyncedAt->addMSecs(-kChatSyncOverlapMs);
            QList<QList<DocumentSnapshot>> parts;
            const Query byTimestamp = messages.where(QString::fromUtf8("timestamp"), FilterOp::GreaterThan, since);
            parts.append((co_await store.query(byTimestamp)).documents);
            if (avatarThread) {
                const Query byTime = messages.where(QString::fromUtf8("time"), FilterOp::GreaterThan, since);
                parts.append((co_await store.query(byTime)).documents);
                const QString dayBefore = chatTimeText(since.addSecs(-86'400));
                const Query byTimeText = messages.where(QString::fromUtf8("time"), FilterOp::GreaterThan, dayBefore);
                parts.append((co_await store.query(byTimeText)).documents);
            }
            auto idOf = [](const DocumentSnapshot &snapshot) { return snapshot.id; };
            co_return unionById(parts, idOf);
        }
        const Query ordered = messages.orderBy(orderField);
        co_return (co_await store.query(ordered)).documents;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    logWarning(QString::fromUtf8("OrderBy failed for %1, trying without order: %2").arg(conversationId, failure));
    co_return (co_await store.query(messages)).documents;
}

QVariantMap storyEntry(const DocumentSnapshot &doc, const QVariantMap &localEntry,
                       const std::optional<QDateTime> &cloudTime) {
    QVariantMap entry = sanitizeFirestoreData(doc.data).toMap();
    const QVariant localMessages = localEntry.value(kMessages);
    entry.insert(kMessages, isList(localMessages) ? localMessages.toList() : QVariantList());
    const QString when = cloudTime ? chatTimeText(*cloudTime) : chatTimeText(Clock::instance().now());
    entry.insert(QString::fromUtf8("updated_at"), when);
    entry.insert(QString::fromUtf8("lastUpdated"), when);
    return entry;
}

QCoro::Task<QVariantMap> mergedEntry(QString uid, DocumentSnapshot doc, QVariantMap localEntry,
                                     std::optional<QDateTime> cloudTime) {
    const bool avatarThread = readString(doc.data, "type") == QLatin1String("avatar");
    const std::optional<QDateTime> remoteSyncedAt = parseTime(localEntry.value(QString::fromUtf8("remoteSyncedAt")));
    const QList<DocumentSnapshot> cloudMessages = co_await readCloudMessages(uid, doc.id, avatarThread, remoteSyncedAt);

    QVariantList merged;
    const QVariant localMessages = localEntry.value(kMessages);
    if (isList(localMessages))
        merged = localMessages.toList();
    for (const DocumentSnapshot &snapshot : cloudMessages) {
        const QVariant cleaned = sanitizeFirestoreData(snapshot.data);
        if (!isMap(cleaned))
            continue;
        const QVariantMap message = cleaned.toMap();
        const bool duplicate = std::any_of(merged.cbegin(), merged.cend(), [&](const QVariant &existing) {
            return isMap(existing) && sameMergedMessage(existing.toMap(), message);
        });
        if (!duplicate)
            merged.append(message);
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const QVariant &a, const QVariant &b) { return sortKey(a.toMap()) < sortKey(b.toMap()); });

    QVariantMap entry = doc.data;
    entry.insert(kMessages, merged);
    const QString when = cloudTime ? chatTimeText(*cloudTime) : chatTimeText(Clock::instance().now());
    if (cloudTime)
        entry.insert(QString::fromUtf8("remoteSyncedAt"), when);
    entry.insert(QString::fromUtf8("updated_at"), when);
    entry.insert(QString::fromUtf8("lastUpdated"), when);
    logInfo(QString::fromUtf8("Pulled and updated conversation %1 from Firestore (Merged %2 messages)")
                .arg(doc.id)
                .arg(merged.size()));
    co_return sanitizeFirestoreData(entry).toMap();
}

QCoro::Task<void> runPull(QString slot, quint64 id, Completer<void> done, bool force, QString uid,
                          std::optional<Completer<void>> waitFor) {
    std::exception_ptr failure;
    try {
        if (waitFor) {
            try {
                co_await *waitFor;
            } catch (...) {
                // The plain pull's failure is its callers' concern.
            }
        }
        co_await syncConversations(force, uid);
    } catch (...) {
        failure = std::current_exception();
    }
    auto &running = chatSyncInFlight();
    const auto it = running.constFind(slot);
    if (it != running.constEnd() && it->id == id)
        running.remove(slot);
    if (failure)
        done.completeError(failure);
    else
        done.complete();
}

} // namespace

// ---- keys ---------------------------------------------------------------------------

QString localChatsKey(const QString &uid) { return QString::fromUtf8("local_chats_") + uid; }
QString chatWatermarkKey(const QString &uid) { return QString::fromUtf8("chat_sync_watermark_") + uid; }
QString chatSyncKey(const QString &uid) { return QString::fromUtf8("last_chat_sync_") + uid; }

void setChatNetworkCheck(ChatNetworkCheck check) { installedNetworkCheck() = std::move(check); }

QStringList chatSyncInFlightSlots() {
    QStringList names = chatSyncInFlight().keys();
    names.sort();
    return names;
}

QString messagePreview(const QString &content) {
    if (content.size() > 50)
        return content.left(47) + QString::fromUtf8("...");
    return content;
}

bool isStoryThread(const QVariantMap &cloudDocument) {
    const QString type = readString(cloudDocument, "type");
    if (type == QLatin1String("character") || type == QLatin1String("scenario"))
        return true;
    if (type == QLatin1String("avatar"))
        return false;
    return !readString(cloudDocument, "characterId").isEmpty() || !readString(cloudDocument, "scenarioId").isEmpty();
}

// ---- values -------------------------------------------------------------------------

QVariant sanitizeFirestoreData(const QVariant &value) {
    if (isNull(value))
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        return time.isValid() ? QVariant(chatTimeText(time)) : QVariant();
    }
    case QMetaType::QVariantMap: {
        const QVariantMap in = value.toMap();
        QVariantMap out;
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), sanitizeFirestoreData(it.value()));
        return out;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash in = value.toHash();
        QVariantMap out;
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), sanitizeFirestoreData(it.value()));
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &element : value.toList())
            out.append(sanitizeFirestoreData(element));
        return out;
    }
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QString &element : value.toStringList())
            out.append(element);
        return out;
    }
    default:
        return value;
    }
}

// ---- local value --------------------------------------------------------------------

namespace {

// The stored value decoded; an empty map (logged) when it is missing or unusable.
QVariantMap decodeStoredConversations(const QString &uid) {
    const QVariant stored = prefs().get(localChatsKey(uid));
    if (!stored.isValid()) {
        logInfo(QString::fromUtf8("No local conversations found for ") + uid);
        return {};
    }
    if (stored.typeId() != QMetaType::QString) {
        logWarning(QString::fromUtf8("Local conversations for %1 are not a Map").arg(uid));
        return {};
    }
    json::DecodeError error;
    const std::optional<QVariant> decoded = json::decode(stored.toString().toUtf8(), &error);
    if (!decoded) {
        logWarning(QString::fromUtf8("Failed to decode local chats: ") + error.message);
        return {};
    }
    if (decoded->typeId() != QMetaType::QVariantMap) {
        logWarning(QString::fromUtf8("Local conversations for %1 are not a Map").arg(uid));
        return {};
    }
    return decoded->toMap();
}

// One account's local value in memory and the state of its writer.
struct AccountChats {
    QVariantMap chats;   // as a reader of the stored value decodes it
    quint64 version = 0; // bumped by every save
    quint64 stored = 0;  // the version last handed to the preferences store
    bool writerRunning = false;
    std::vector<Completer<void>> waiting; // conversationsLocalWritten callers
};
using AccountPtr = std::shared_ptr<AccountChats>;

struct LocalChatsMemory {
    QPointer<platform::PreferencesStore> store; // the store the copies belong to
    QPointer<platform::AuthService> auth;
    QPointer<QObject> context; // owns the connections; a child of the store
    QHash<QString, AccountPtr> accounts;
    quint64 generation = 0;
    bool writingOwn = false; // our own write is going into the store
};

LocalChatsMemory &rawMemory() {
    static LocalChatsMemory memory;
    return memory;
}

void releaseWaiters(const AccountPtr &account) {
    std::vector<Completer<void>> waiting;
    waiting.swap(account->waiting);
    for (Completer<void> &w : waiting)
        w.complete();
}

void dropAccount(const QString &uid) {
    LocalChatsMemory &memory = rawMemory();
    const AccountPtr account = memory.accounts.take(uid);
    if (account)
        releaseWaiters(account);
}

void onPreferenceChanged(const QString &key) {
    LocalChatsMemory &memory = rawMemory();
    if (memory.writingOwn)
        return;
    const QString prefix = localChatsKey(QString());
    if (!key.startsWith(prefix))
        return;
    // Someone else changed the stored value after our saves: theirs is the later
    // word, so the memory copy and any pending write go.
    dropAccount(key.mid(prefix.size()));
}

void onAuthStateChanged(const std::optional<platform::AuthUser> &user) {
    const QStringList uids = rawMemory().accounts.keys();
    for (const QString &uid : uids) {
        if (!user || user->uid != uid)
            forgetConversationsLocal(uid);
    }
}

// The memory for the current preferences store: rebuilt (empty) when the store or the
// sign-in service was replaced, so that no copy outlives the store it came from.
LocalChatsMemory &memory() {
    LocalChatsMemory &held = rawMemory();
    platform::PreferencesStore *store = &prefs();
    platform::AuthService *auth = &platform::Platform::instance().auth();
    if (held.store == store && held.auth == auth && held.context)
        return held;
    for (const AccountPtr &account : std::as_const(held.accounts))
        releaseWaiters(account);
    held.accounts.clear();
    ++held.generation;
    delete held.context.data();
    held.store = store;
    held.auth = auth;
    held.context = new QObject(store);
    QObject::connect(store, &platform::PreferencesStore::changed, held.context, &onPreferenceChanged);
    QObject::connect(auth, &platform::AuthService::authStateChanged, held.context, &onAuthStateChanged);
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, held.context, [] { flushConversationsLocal(); });
    return held;
}

// The form a conversation takes in memory: cleaned, and exactly what decoding the
// stored text gives back.
QVariant storedForm(const QVariant &value) {
    const QVariant cleaned = sanitizeFirestoreData(value);
    std::optional<QVariant> decoded = json::decode(json::encode(cleaned));
    return decoded ? *decoded : cleaned;
}

// The incoming value is the one held in memory, untouched since (shared, not copied).
bool sameHeldValue(const QVariant &held, const QVariant &incoming) {
    if (held.typeId() != incoming.typeId())
        return false;
    if (held.typeId() == QMetaType::QVariantMap)
        return held.toMap().isSharedWith(incoming.toMap());
    if (held.typeId() == QMetaType::QVariantList)
        return held.toList().isSharedWith(incoming.toList());
    return false;
}

void storeEncoded(const QString &uid, const AccountPtr &account, quint64 version, const QString &encoded) {
    LocalChatsMemory &memory = rawMemory();
    memory.writingOwn = true;
    try {
        prefs().setString(localChatsKey(uid), encoded);
    } catch (...) {
        memory.writingOwn = false;
        throw;
    }
    memory.writingOwn = false;
    account->stored = std::max(account->stored, version);
}

bool stillHeld(const QString &uid, const AccountPtr &account, quint64 generation) {
    const LocalChatsMemory &memory = rawMemory();
    return memory.generation == generation && memory.store && memory.accounts.value(uid) == account;
}

// The account's one writer: encodes the newest map on a worker, stores it, and goes
// again while saves arrived meanwhile; a write that was overtaken is dropped.
QCoro::Task<void> runWriter(QString uid, AccountPtr account, quint64 generation) {
    while (stillHeld(uid, account, generation) && account->stored < account->version) {
        const quint64 version = account->version;
        const QVariantMap snapshot = account->chats;
        auto job = [snapshot]() { return QString::fromUtf8(json::encode(snapshot)); };
        QString encoded;
        try {
            encoded = co_await runOnWorker(std::move(job));
        } catch (...) {
            logSevere(QString::fromUtf8("Failed to save conversations: ") + errorText(std::current_exception()));
            break;
        }
        if (!stillHeld(uid, account, generation))
            break;
        if (version <= account->stored)
            continue; // a flush wrote a newer map meanwhile
        try {
            storeEncoded(uid, account, version, encoded);
        } catch (...) {
            logSevere(QString::fromUtf8("Failed to save conversations: ") + errorText(std::current_exception()));
            break;
        }
    }
    account->writerRunning = false;
    releaseWaiters(account);
}

void writeNow(const QString &uid, const AccountPtr &account) {
    if (account->stored >= account->version)
        return;
    try {
        storeEncoded(uid, account, account->version, QString::fromUtf8(json::encode(account->chats)));
    } catch (...) {
        logSevere(QString::fromUtf8("Failed to save conversations: ") + errorText(std::current_exception()));
    }
    if (!account->writerRunning)
        releaseWaiters(account);
}

} // namespace

QVariantMap readAllConversationsLocal(const QString &uid) {
    LocalChatsMemory &held = memory();
    if (const AccountPtr account = held.accounts.value(uid))
        return account->chats;
    auto account = std::make_shared<AccountChats>();
    account->chats = decodeStoredConversations(uid);
    held.accounts.insert(uid, account);
    return account->chats;
}

void saveAllConversationsLocal(const QVariantMap &conversations, const QString &uid) {
    try {
        LocalChatsMemory &held = memory();
        AccountPtr account = held.accounts.value(uid);
        if (!account) {
            // The save replaces the whole value: nothing stored needs decoding.
            account = std::make_shared<AccountChats>();
            held.accounts.insert(uid, account);
        }
        // Conversations handed back untouched from a read are kept as they are; only
        // the changed ones are cleaned.
        QVariantMap next;
        const QVariantMap &previous = account->chats;
        for (auto it = conversations.cbegin(); it != conversations.cend(); ++it) {
            const auto before = previous.constFind(it.key());
            const bool untouched = before != previous.cend() && sameHeldValue(*before, it.value());
            next.insert(next.cend(), it.key(), untouched ? *before : storedForm(it.value()));
        }
        account->chats = next;
        ++account->version;
        if (!account->writerRunning) {
            account->writerRunning = true;
            spawn(runWriter(uid, account, held.generation));
        }
    } catch (...) {
        logSevere(QString::fromUtf8("Failed to save conversations: ") + errorText(std::current_exception()));
    }
}

void flushConversationsLocal(const QString &uid) {
    LocalChatsMemory &held = memory();
    if (uid.isEmpty()) {
        for (auto it = held.accounts.cbegin(); it != held.accounts.cend(); ++it)
            writeNow(it.key(), it.value());
    } else if (const AccountPtr account = held.accounts.value(uid)) {
        writeNow(uid, account);
    }
    if (!prefs().flush())
        logWarning(QString::fromUtf8("The preferences file could not be written yet; it is tried again"));
}

void forgetConversationsLocal(const QString &uid) {
    flushConversationsLocal(uid);
    dropAccount(uid);
}

QCoro::Task<void> conversationsLocalWritten(QString uid) {
    const AccountPtr account = memory().accounts.value(uid);
    if (!account || account->stored >= account->version)
        co_return;
    Completer<void> written;
    account->waiting.push_back(written);
    co_await written;
}

// ---- the lock -----------------------------------------------------------------------

LocalChatsLock::LocalChatsLock(LocalChatsLock &&other) noexcept : m_uid(std::exchange(other.m_uid, QString())) {}

LocalChatsLock &LocalChatsLock::operator=(LocalChatsLock &&other) noexcept {
    if (this != &other) {
        release();
        m_uid = std::exchange(other.m_uid, QString());
    }
    return *this;
}

void LocalChatsLock::release() {
    if (m_uid.isNull())
        return;
    const QString uid = std::exchange(m_uid, QString());
    LockState &state = lockStates()[uid];
    if (state.waiters.empty()) {
        state.held = false;
        return;
    }
    // The lock passes straight to the next holder; it is woken on the next turn of
    // the event loop so that the releasing code finishes first.
    Completer<void> next = state.waiters.front();
    state.waiters.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next]() mutable { next.complete(); }, Qt::QueuedConnection);
}

QCoro::Task<LocalChatsLock> lockLocalChats(QString uid) {
    LockState &state = lockStates()[uid];
    if (!state.held) {
        state.held = true;
        co_return LocalChatsLock(uid);
    }
    Completer<void> turn;
    state.waiters.push_back(turn);
    co_await turn;
    co_return LocalChatsLock(uid);
}

QCoro::Task<void> updateAllConversationsLocal(QString uid, std::function<void(QVariantMap &)> change) {
    LocalChatsLock lock = co_await lockLocalChats(uid);
    QVariantMap all = readAllConversationsLocal(uid);
    change(all);
    saveAllConversationsLocal(all, uid);
}

// ---- adding a message ---------------------------------------------------------------

QCoro::Task<void> addMessageToConversation(QString conversationId, QVariantMap message, QString uid) {
    try {
        QVariantMap entry;
        QVariantMap cleaned;
        {
            LocalChatsLock lock = co_await lockLocalChats(uid);
            QVariantMap all = readAllConversationsLocal(uid);
            const QVariant existing = all.value(conversationId);
            if (isMap(existing)) {
                entry = existing.toMap();
            } else {
                entry = QVariantMap{{QString::fromUtf8("conversationId"), conversationId},
                                    {kMessages, QVariantList()},
                                    {QString::fromUtf8("lastUpdated"), nowUtcText()},
                                    {QString::fromUtf8("characterId"), QVariant()}};
            }
            cleaned = sanitizeFirestoreData(message).toMap();
            const QVariant storedMessages = entry.value(kMessages);
            QVariantList messages = isList(storedMessages) ? storedMessages.toList() : QVariantList();
            const bool duplicate = std::any_of(messages.cbegin(), messages.cend(), [&](const QVariant &m) {
                return isMap(m) && sameLocalMessage(m.toMap(), cleaned);
            });
            if (!duplicate) {
                messages.append(cleaned);
                entry.insert(kMessages, messages);
                entry.insert(QString::fromUtf8("lastUpdated"), nowUtcText());
                all.insert(conversationId, entry);
                saveAllConversationsLocal(all, uid);
                logInfo(QString::fromUtf8("Message added locally to %1 (characterId: %2)")
                            .arg(conversationId, entry.value(QString::fromUtf8("characterId")).toString()));
            }
        }

        const bool online = co_await networkAvailable();
        if (!online) {
            logWarning(QString::fromUtf8("Network unavailable, message not synced to cloud for ") + conversationId);
            co_return;
        }

        try {
            platform::DocumentStore &store = documents();
            const platform::DocumentReference conversation = conversationsOf(uid).doc(conversationId);
            QVariantMap fields{
                {QString::fromUtf8("conversationId"), conversationId},
                {QString::fromUtf8("lastUpdated"), nowUtcText()},
                {QString::fromUtf8("updated_at"), FieldValue::serverTimestamp()},
                {QString::fromUtf8("characterId"), QVariant()},
                {QString::fromUtf8("last_message"), cleaned.value(kRole)},
                {QString::fromUtf8("last_message_preview"), messagePreview(readString(cleaned, "content"))},
                {QString::fromUtf8("messageCount"), FieldValue::increment(1)},
            };
            for (const char *key : {"characterImageUrl", "scenarioImageUrl"}) {
                const QString name = QString::fromLatin1(key);
                if (hasTextValue(entry, name))
                    fields.insert(name, entry.value(name));
            }
            if (hasTextValue(entry, QString::fromUtf8("title")))
                fields.insert(QString::fromUtf8("characterName"), entry.value(QString::fromUtf8("title")));
            const SetOptions merge = SetOptions::mergeAll();
            co_await store.set(conversation, fields, merge);

            const CollectionReference messages = conversation.collection(QString::fromUtf8("Messages"));
            const Query sameMessage = messages.where(kTime, FilterOp::Equal, plain(cleaned.value(kTime)))
                                          .where(kRole, FilterOp::Equal, plain(cleaned.value(kRole)))
                                          .limit(1);
            const platform::QuerySnapshot found = co_await store.query(sameMessage);
            if (!found.empty()) {
                logInfo(QString::fromUtf8("Skipped duplicate message on cloud for conversation: ") + conversationId);
                co_return;
            }
            const QVariant senderId = cleaned.value(QString::fromUtf8("sender_id"));
            const QVariant senderName = cleaned.value(QString::fromUtf8("sender_display_name"));
            const QVariantMap document{
                {kContent, cleaned.value(kContent)},
                {kRole, cleaned.value(kRole)},
                {kTime, cleaned.value(kTime)},
                {QString::fromUtf8("sender_id"), plain(senderId)},
                {QString::fromUtf8("sender_display_name"), isNull(senderName) ? QVariant(QString()) : senderName},
                {kTimestamp, FieldValue::serverTimestamp()},
            };
            co_await store.add(messages, document);
            logInfo(QString::fromUtf8("Message synced to cloud for conversation: ") + conversationId);
        } catch (...) {
            logSevere(QString::fromUtf8("Error syncing to cloud: ") + errorText(std::current_exception()));
        }
    } catch (...) {
        logSevere(QString::fromUtf8("Failed to add message to conversation: ") + errorText(std::current_exception()));
    }
}

// ---- pulls --------------------------------------------------------------------------

QCoro::Task<void> sync_conversations(bool force, QString uid) {
    auto &running = chatSyncInFlight();
    const QString forcedSlot = uid + QString::fromUtf8("|forced");
    const QString plainSlot = uid + QString::fromUtf8("|plain");
    if (running.contains(forcedSlot)) {
        const Completer<void> joined = running.value(forcedSlot).done;
        co_await joined;
        co_return;
    }
    if (!force && running.contains(plainSlot)) {
        const Completer<void> joined = running.value(plainSlot).done;
        co_await joined;
        co_return;
    }
    const QString slot = force ? forcedSlot : plainSlot;
    std::optional<Completer<void>> waitFor;
    if (force && running.contains(plainSlot))
        waitFor = running.value(plainSlot).done;
    InFlightPull pull;
    pull.id = g_nextPullId++;
    running.insert(slot, pull);
    spawn(runPull(slot, pull.id, pull.done, force, uid, waitFor));
    const Completer<void> done = pull.done;
    co_await done;
}

QCoro::Task<void> syncConversations(bool force, QString uid) {
    platform::PreferencesStore &store = prefs();
    const QDateTime now = Clock::instance().now();
    if (!force) {
        if (const std::optional<QString> last = store.getString(chatSyncKey(uid))) {
            const std::optional<QDateTime> lastTime = parseTime(*last);
            if (lastTime && lastTime->msecsTo(now) < kChatSyncIntervalMs) {
                logInfo(QString::fromUtf8("sync_conversations skipped — last pull at ") + *last);
                co_return;
            }
        }
    }
    const bool online = co_await networkAvailable();
    if (!online) {
        logWarning(QString::fromUtf8("No network, cannot sync conversations"));
        co_return;
    }

    LocalChatsLock lock = co_await lockLocalChats(uid);
    QVariantMap local = readAllConversationsLocal(uid);
    const std::optional<qint64> storedWatermark = store.getInt(chatWatermarkKey(uid));
    const QList<DocumentSnapshot> changed = co_await fetchChangedConversations(uid, storedWatermark);

    qint64 watermark = storedWatermark.value_or(0);
    bool wrote = false;
    for (const DocumentSnapshot &doc : changed) {
        const QVariant updatedAt = doc.data.value(QString::fromUtf8("updated_at"));
        std::optional<QDateTime> cloudTime;
        if (updatedAt.typeId() == QMetaType::QDateTime && updatedAt.toDateTime().isValid()) {
            cloudTime = updatedAt.toDateTime().toLocalTime();
            watermark = std::max(watermark, cloudTime->toMSecsSinceEpoch());
        } else if (updatedAt.typeId() == QMetaType::QString) {
            cloudTime = parseTime(updatedAt);
        }

        const bool isNew = !local.contains(doc.id);
        const QVariantMap localEntry = local.value(doc.id).toMap();
        std::optional<QDateTime> localTime;
        if (!isNew) {
            localTime = parseTime(localEntry.value(QString::fromUtf8("lastUpdated")));
            if (!localTime)
                localTime = parseTime(localEntry.value(QString::fromUtf8("updated_at")));
        }
        const bool newer = cloudTime && (!localTime || *cloudTime > *localTime);
        if (!isNew && !newer) {
            logInfo(QString::fromUtf8("Skipping %1. Local is up to date.").arg(doc.id));
            continue;
        }
        if (isStoryThread(doc.data)) {
            local.insert(doc.id, storyEntry(doc, localEntry, cloudTime));
        } else {
            const QVariantMap merged = co_await mergedEntry(uid, doc, localEntry, cloudTime);
            local.insert(doc.id, merged);
        }
        wrote = true;
    }

    if (wrote) {
        saveAllConversationsLocal(local, uid);
        logInfo(QString::fromUtf8("Local conversations updated from Firestore"));
    }
    lock.release();
    if (watermark > 0)
        store.setInt(chatWatermarkKey(uid), watermark);
    store.setString(chatSyncKey(uid), chatTimeText(Clock::instance().now()));
}

} // namespace qm::StoragePrefs
