#include "services/agent/conversations/agent_chat_list_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/sealed_value.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>

namespace qm {

namespace {

using Rows = QList<AgentChatConversation>;
using SyncResult = std::optional<Rows>;

struct ListState {
    QHash<QString, QDateTime> cursorTimes;
    std::shared_ptr<Completer<SyncResult>> syncInFlight;
    QString syncUserId;
    std::optional<qint64> lastSyncAtMs; // process clock, elapsed
    bool lastSyncWasFull = false;
    bool lastLoadFailed = false;
    // Raised at every sign-out, so work that began for the previous session keeps
    // nothing.
    quint64 generation = 0;
    platform::AuthStateFollower signIns;
};

ListState &state() {
    static ListState s;
    return s;
}

void logLine(const QString &message) { log::debug(QString::fromLatin1(AgentChatListService::kLogTag), message); }

platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }

const QString kSealedPrefix = QStringLiteral("sealed:1:");
const QByteArray kSealMagic = QByteArrayLiteral("QMCL1");

// The documents' key once read; empty before.
QByteArray &sealKey() {
    static QByteArray key;
    return key;
}

// Stores rows as the account's sealed copy; false (and nothing stored) without the key.
bool storeRows(const QString &userId, const QVariantList &encoded) {
    const QString sealed = AgentChatListService::sealedCopy(userId, json::encode(encoded));
    if (sealed.isEmpty()) {
        logLine(QString::fromUtf8("Local cache not written: its key is not read"));
        return false;
    }
    prefs().setString(AgentChatListService::cacheKey(userId), sealed);
    return true;
}

std::optional<QString> signedInUserId() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        if (user && !user->uid.isEmpty())
            return user->uid;
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

bool isSpecialist(const AgentChatConversation &conversation) {
    return conversation.chatKind.value_or(QString()) == QLatin1String("specialist");
}

bool isCloudRow(const AgentChatConversation &conversation) {
    const QString source = conversation.source.value_or(QString());
    return source.isEmpty() || source == QLatin1String("cloud");
}

void sortNewestFirst(Rows &rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const AgentChatConversation &a, const AgentChatConversation &b) {
        return a.updatedAt > b.updatedAt;
    });
}

// The rows that pass the filter and are not specialist threads, cut to the limit.
Rows filtered(const Rows &rows, const std::optional<QString> &sourceFilter, int limit) {
    Rows out;
    for (const auto &row : rows) {
        if (out.size() >= limit)
            break;
        if (!isSpecialist(row) && AgentChatListService::matchesSourceFilter(row, sourceFilter))
            out.append(row);
    }
    return out;
}

void rememberCursors(const Rows &rows) {
    for (const auto &row : rows)
        state().cursorTimes.insert(row.id, row.updatedAt);
}

// Every account's local copy, and the copy older versions kept for everyone.
void dropEveryCopy() {
    auto &store = prefs();
    const QString cachePrefix = QString::fromLatin1(AgentChatListService::kCacheKeyPrefix);
    const QString syncPrefix = QString::fromLatin1(AgentChatListService::kLastSyncKeyPrefix);
    for (const QString &key : store.keys()) {
        if (key == cachePrefix || key == syncPrefix || key.startsWith(cachePrefix + QLatin1Char('_')) ||
            key.startsWith(syncPrefix + QLatin1Char('_')))
            store.remove(key);
    }
}

void onSignedOut() {
    ListState &s = state();
    ++s.generation;
    s.cursorTimes.clear();
    s.syncUserId.clear();
    s.lastSyncAtMs.reset();
    s.lastSyncWasFull = false;
    s.lastLoadFailed = false;
    try {
        dropEveryCopy();
        logLine(QString::fromUtf8("Cleared local cache"));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to clear cache: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace

QString AgentChatListService::cacheKey(const QString &userId) {
    return QString::fromLatin1(kCacheKeyPrefix) + QLatin1Char('_') + userId;
}

QString AgentChatListService::lastSyncKey(const QString &userId) {
    return QString::fromLatin1(kLastSyncKeyPrefix) + QLatin1Char('_') + userId;
}

void AgentChatListService::install() {
    ListState &s = state();
    s.signIns.follow(platform::Platform::instance().auth(), nullptr, [](const std::optional<platform::AuthUser> &user) {
        if (!user)
            onSignedOut();
    });
    AgentChatStorageService::setSavedListener(&AgentChatListService::mergeSaved);
}

void AgentChatListService::resetForTests() {
    ListState &s = state();
    s.signIns.stop();
    s.cursorTimes.clear();
    s.syncInFlight.reset();
    s.syncUserId.clear();
    s.lastSyncAtMs.reset();
    s.lastSyncWasFull = false;
    s.lastLoadFailed = false;
    ++s.generation;
    sealKey().clear();
    AgentChatStorageService::setSavedListener({});
}

bool AgentChatListService::lastSyncWasFull() { return state().lastSyncWasFull; }

bool AgentChatListService::lastLoadFailed() { return state().lastLoadFailed; }

bool AgentChatListService::matchesSourceFilter(const AgentChatConversation &conversation,
                                               const std::optional<QString> &sourceFilter) {
    if (!sourceFilter)
        return true;
    if (*sourceFilter == QLatin1String("cloud"))
        return isCloudRow(conversation);
    return conversation.source && *conversation.source == *sourceFilter;
}

std::optional<QString> AgentChatListService::getLastDocumentId(const QList<AgentChatConversation> &shown) {
    if (shown.isEmpty())
        return std::nullopt;
    return shown.last().id;
}

// ---- the local copy -------------------------------------------------------------

QList<AgentChatConversation> AgentChatListService::readCache(const QString &userId) {
    try {
        const auto text = prefs().getString(cacheKey(userId));
        if (!text || text->isEmpty())
            return {};
        const std::optional<QByteArray> plain = openedCopy(userId, *text);
        if (!plain)
            throw std::runtime_error("the sealed list does not open");
        const auto decoded = json::decode(*plain);
        if (!decoded || decoded->typeId() != QMetaType::QVariantList)
            throw std::runtime_error("the cached list is not a JSON array");
        Rows rows;
        for (const QVariant &item : decoded->toList()) {
            if (item.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("a cached conversation is not an object");
            const auto conversation = AgentChatConversation::fromJson(item.toMap());
            if (!conversation)
                throw std::runtime_error("a cached conversation has no readable times");
            rows.append(*conversation);
        }
        // A plain copy of an older version is sealed now.
        if (!text->startsWith(kSealedPrefix))
            storeRows(userId, decoded->toList());
        return rows;
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to load from local cache: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

void AgentChatListService::writeCache(const QString &userId, const QList<AgentChatConversation> &conversations,
                                      bool replaceAll) {
    try {
        Rows rows = conversations;
        if (!replaceAll) {
            Rows merged = readCache(userId);
            // A saved conversation names its thread by the app's id ("chat_…"), the
            // store's list by the stored one ("c_legacy_chat_…"): both are one entry.
            for (const auto &conversation : conversations) {
                const QString stored = ConversationBlocksAdapter::conversationIdFor(conversation.id);
                auto at = std::find_if(merged.begin(), merged.end(), [&](const AgentChatConversation &c) {
                    return ConversationBlocksAdapter::conversationIdFor(c.id) == stored;
                });
                if (at != merged.end())
                    *at = conversation;
                else
                    merged.append(conversation);
            }
            sortNewestFirst(merged);
            rows = merged;
        }
        QVariantList encoded;
        for (const auto &row : rows)
            encoded.append(row.toJson());
        if (!storeRows(userId, encoded))
            return;
        prefs().setString(lastSyncKey(userId), Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs));
        logLine(QString::fromUtf8("Updated local cache with ") + QString::number(rows.size()) +
                QString::fromUtf8(" conversations"));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to update local cache: ") + QString::fromUtf8(e.what()));
    }
}

void AgentChatListService::forgetCachedConversation(const QString &conversationId) {
    install();
    const auto uid = signedInUserId();
    if (!uid)
        return;
    try {
        const auto text = prefs().getString(cacheKey(*uid));
        if (!text || text->isEmpty())
            return;
        const std::optional<QByteArray> plain = openedCopy(*uid, *text);
        if (!plain)
            return;
        const auto decoded = json::decode(*plain);
        if (!decoded || decoded->typeId() != QMetaType::QVariantList)
            return;
        const QString stored = ConversationBlocksAdapter::conversationIdFor(conversationId);
        QVariantList kept;
        for (const QVariant &item : decoded->toList()) {
            if (item.typeId() == QMetaType::QVariantMap &&
                ConversationBlocksAdapter::conversationIdFor(item.toMap().value(QString::fromUtf8("id")).toString()) !=
                    stored)
                kept.append(item);
        }
        storeRows(*uid, kept);
    } catch (const std::exception &) {
        // Forgetting is best effort.
    }
}

void AgentChatListService::clearCache() {
    install();
    const auto uid = signedInUserId();
    try {
        if (uid) {
            clearCacheFor(*uid);
            return;
        }
        dropEveryCopy();
        logLine(QString::fromUtf8("Cleared local cache"));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to clear cache: ") + QString::fromUtf8(e.what()));
    }
}

void AgentChatListService::clearCacheFor(const QString &userId) {
    try {
        auto &store = prefs();
        store.remove(cacheKey(userId));
        store.remove(lastSyncKey(userId));
        // The copy that older versions shared between accounts goes too.
        store.remove(QString::fromLatin1(kCacheKeyPrefix));
        store.remove(QString::fromLatin1(kLastSyncKeyPrefix));
        logLine(QString::fromUtf8("Cleared local cache"));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to clear cache: ") + QString::fromUtf8(e.what()));
    }
}

void AgentChatListService::mergeSaved(const AgentChatConversation &conversation) {
    const auto uid = signedInUserId();
    if (!uid)
        return;
    // A conversation of another account never enters this person's copy.
    if (!conversation.userId.isEmpty() && conversation.userId != *uid)
        return;
    if (sealKey().isEmpty()) {
        // Saved before the first list read the key: merged once it is read.
        spawn(mergeWhenUnlocked(*uid, conversation, state().generation));
        return;
    }
    writeCache(*uid, {listedCopy(conversation)}, false);
}

AgentChatConversation AgentChatListService::listedCopy(const AgentChatConversation &conversation) {
    AgentChatConversation listed = conversation;
    if (!listed.messages.isEmpty()) {
        // The stored row's preview: the last message's first 300 characters.
        if (!listed.lastMessagePreview || listed.lastMessagePreview->isEmpty())
            listed.lastMessagePreview = listed.messages.last().content.left(300);
        if (!listed.messageCount)
            listed.messageCount = listed.messages.size();
        listed.messages.clear();
    }
    return listed;
}

QCoro::Task<void> AgentChatListService::mergeWhenUnlocked(QString userId, AgentChatConversation conversation,
                                                          quint64 generation) {
    auto unlocking = unlockCache();
    const bool unlocked = co_await std::move(unlocking);
    if (unlocked && generation == state().generation)
        writeCache(userId, {listedCopy(conversation)}, false);
}

// ---- sealing ----------------------------------------------------------------------

QCoro::Task<bool> AgentChatListService::unlockCache() {
    if (!sealKey().isEmpty())
        co_return true;
    try {
        auto loading = platform::documentSealingKey();
        const QByteArray key = co_await std::move(loading);
        if (key.size() == platform::sealing::kKeyBytes)
            sealKey() = key;
        else
            logLine(QString::fromUtf8("The local cache's key has the wrong size: the cache is not used"));
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("The local cache's key could not be read: ") + QString::fromUtf8(e.what()));
    }
    co_return !sealKey().isEmpty();
}

QString AgentChatListService::sealedCopy(const QString &userId, const QByteArray &plainJson) {
    if (sealKey().isEmpty())
        return {};
    const QByteArray sealed = platform::sealing::seal(sealKey(), plainJson, kSealMagic, cacheKey(userId).toUtf8());
    return kSealedPrefix + QString::fromLatin1(sealed.toBase64());
}

std::optional<QByteArray> AgentChatListService::openedCopy(const QString &userId, const QString &stored) {
    if (!stored.startsWith(kSealedPrefix))
        return stored.toUtf8();
    if (sealKey().isEmpty())
        return std::nullopt;
    const auto bytes = QByteArray::fromBase64Encoding(stored.mid(kSealedPrefix.size()).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    return platform::sealing::open(sealKey(), *bytes, kSealMagic, cacheKey(userId).toUtf8());
}

// ---- listing ----------------------------------------------------------------------

QCoro::Task<QList<AgentChatConversation>> AgentChatListService::loadConversations(bool forceRefresh, int limit,
                                                                                  std::optional<QString> sourceFilter,
                                                                                  SyncListener onBackgroundSync) {
    install();
    state().lastLoadFailed = false;
    const auto uid = signedInUserId();
    if (!uid) {
        logLine(QString::fromUtf8("No authenticated user found"));
        co_return Rows();
    }
    auto unlocking = unlockCache();
    co_await std::move(unlocking);
    try {
        Rows cached = readCache(*uid);
        if (!cached.isEmpty() && !forceRefresh) {
            sortNewestFirst(cached);
            const Rows shown = filtered(cached, sourceFilter, limit);
            // The sync starts on the next turn of the loop, so the caller has its list
            // before any listener call.
            const QString user = *uid;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [user, limit, onBackgroundSync, sourceFilter] {
                    spawn(syncInBackground(user, limit, onBackgroundSync, sourceFilter));
                },
                Qt::QueuedConnection);
            co_return shown;
        }
        const quint64 generation = state().generation;
        auto loading = ConversationBlocksAdapter::readConversationPage(limit, *uid);
        const std::optional<Rows> read = co_await std::move(loading);
        if (!read)
            throw std::runtime_error("the conversation list could not be read");
        const Rows &page = *read;
        Rows kept;
        for (const auto &row : page) {
            if (!isSpecialist(row) && matchesSourceFilter(row, sourceFilter))
                kept.append(row);
        }
        if (generation == state().generation) {
            rememberCursors(kept);
            writeCache(*uid, kept, true);
            // A full page read means more may follow, whatever filtering left of it.
            state().lastSyncWasFull = page.size() == limit;
        }
        logLine(QString::fromUtf8("Loaded ") + QString::number(kept.size()) +
                QString::fromUtf8(" conversations from Firestore"));
        co_return kept;
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to load conversations: ") + QString::fromUtf8(e.what()));
        state().lastLoadFailed = true;
    }
    co_return Rows();
}

QCoro::Task<void> AgentChatListService::syncInBackground(QString userId, int limit, SyncListener listener,
                                                         std::optional<QString> sourceFilter) {
    ListState &s = state();
    if (s.syncInFlight && s.syncUserId == userId) {
        const Completer<SyncResult> running = *s.syncInFlight;
        const SyncResult result = co_await running;
        if (result && listener)
            listener(filtered(*result, sourceFilter, limit));
        co_return;
    }
    if (s.syncUserId == userId && s.lastSyncAtMs && Clock::instance().elapsedMs() - *s.lastSyncAtMs < kSyncRestMs) {
        if (listener) {
            Rows cached = readCache(userId);
            if (!cached.isEmpty()) {
                sortNewestFirst(cached);
                listener(filtered(cached, sourceFilter, limit));
            }
        }
        co_return;
    }

    auto inFlight = std::make_shared<Completer<SyncResult>>();
    s.syncInFlight = inFlight;
    s.syncUserId = userId;
    const quint64 generation = s.generation;
    SyncResult result;
    try {
        auto loading = ConversationBlocksAdapter::readConversationPage(kSyncPageSize, userId);
        const std::optional<Rows> read = co_await std::move(loading);
        // A list that could not be read leaves the local copy and the shown list as they were.
        if (!read)
            throw std::runtime_error("the conversation list could not be read");
        const Rows &page = *read;
        if (generation == state().generation) {
            state().lastSyncWasFull = page.size() == kSyncPageSize;
            rememberCursors(page);
            writeCache(userId, page, true);
            state().lastSyncAtMs = Clock::instance().elapsedMs();
            result = page;
        }
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Background sync failed: ") + QString::fromUtf8(e.what()));
        result.reset();
    }
    if (state().syncInFlight == inFlight)
        state().syncInFlight.reset();
    inFlight->complete(result);
    if (result && listener)
        listener(filtered(*result, sourceFilter, limit));
}

QCoro::Task<QList<AgentChatConversation>> AgentChatListService::getConversationsPage(int limit, QString lastShownId,
                                                                                     QDateTime lastShownUpdatedAt) {
    install();
    const auto uid = signedInUserId();
    if (!uid)
        co_return Rows();
    try {
        QDateTime start = state().cursorTimes.value(lastShownId, lastShownUpdatedAt);
        Rows kept;
        for (int load = 0; load < kMaxPageLoads; ++load) {
            auto loading = ConversationBlocksAdapter::loadConversationPage(limit, *uid, start);
            const Rows page = co_await std::move(loading);
            if (page.isEmpty())
                break;
            rememberCursors(page);
            for (const auto &row : page) {
                if (!isSpecialist(row) && isCloudRow(row))
                    kept.append(row);
            }
            if (kept.size() >= limit || page.size() < limit)
                break;
            start = state().cursorTimes.value(page.last().id, page.last().updatedAt);
        }
        co_return kept.mid(0, limit);
    } catch (const std::exception &e) {
        logLine(QString::fromUtf8("Failed to get conversations page: ") + QString::fromUtf8(e.what()));
    }
    co_return Rows();
}

} // namespace qm
