#pragma once
// Messages: the person's avatar chats and character and scene chats, shown at once
// from the local conversation store ("local_chats_<uid>") and kept in step with the
// cloud. A plain pull runs only when "last_chat_sync_<uid>" is missing or more than 30
// whole minutes old; pull-to-refresh and a conversation the list does not hold force
// one. After a pull the store is read again with the characters and scenes checked
// for existence; the rows are redrawn only when a key or a first message changed.
//
// The cache is read leniently: one stored chat of the wrong form is left out (and
// logged), never the whole list; a failed existence read counts as unknown (the chat
// stays listed, and the next parse asks again), only an answer is remembered.
//
// Beside the loads: a listener on users/{uid}/Conversations (100 documents) and one
// on the avatar inbox (30), both ignoring their first snapshot, which repeats what the
// first load read; unread and message counts, previews and activity times; entries
// loaded for rows that lack one; the two picture caches, of which an undecodable one
// is empty and nothing else stops.
//
// The view reads `rows` (the visible cards with their facts) and acts through the
// invokables; what opens is said by signals.

#include "models/chat_message.h"
#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;

class StreamSubscription;

// The record of one listed conversation, kept per conversation key: who the conversation is
// with ("type", "name", "imageUrl", ...), written by the cache parse, the inbox listener and
// the metadata load, and read by the list's rows and actions.
using ConversationListEntry = QVariantMap;

// One history row: a conversation key and at most one message.
struct LogRow {
    QString key;
    std::optional<Message> message;
    bool operator==(const LogRow &) const = default;
};

class LogViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool loadingNotifier READ loadingNotifier NOTIFY changed)
    Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY changed)
    Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    // A pull-to-refresh is under way (its indicator shows until the load ends).
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool myAvatarFilter READ myAvatarFilter NOTIFY changed)
    Q_PROPERTY(bool showFilterBar READ showFilterBar NOTIFY changed)
    Q_PROPERTY(QString myAvatarChip READ myAvatarChip NOTIFY changed)
public:
    struct Counts {
        QHash<QString, int> unreadByConversation;
        QHash<QString, int> messageCountByConversation;
        QHash<QString, QString> previewByConversation;
        QHash<QString, QDateTime> lastActivityByConversation;
    };

    static constexpr int kPageStep = 10;
    static constexpr int kSyncMinutes = 30;
    static constexpr int kListenerLimit = 100;
    static constexpr int kDeleteBatch = 400;
    static constexpr qint64 kFirstSnapshotWaitMs = 5000;
    static constexpr qint64 kLoadMoreResetMs = 500;
    static constexpr const char *kDeleteFailed = "Could not delete the chat. Try again.";
    static constexpr const char *kSwitchFailed = "Failed to switch avatar. Please try again.";

    // How the controller reaches the backend's clear of an avatar conversation; the
    // default is AvatarChatHelpers::clearConversation.
    using AvatarClear = std::function<QCoro::Task<void>(QString conversationId)>;

    // The network test of a plain load; the default is StoragePrefs::isNetworkAvailable
    // (tests install their own; an empty function restores it).
    using NetworkCheck = std::function<QCoro::Task<bool>()>;
    static void setNetworkCheck(NetworkCheck check);

    explicit LogViewController(QObject *parent = nullptr);
    ~LogViewController() override;

    QVariantList rows() const;
    bool isLoading() const { return m_isLoading; }
    bool loadingNotifier() const { return m_loadingNotifier; }
    bool hasHistory() const { return !m_chatHistory.isEmpty(); }
    bool canLoadMore() const;
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool refreshing() const { return m_refreshing; }
    bool myAvatarFilter() const { return m_myAvatarFilter; }
    bool showFilterBar() const;
    QString myAvatarChip() const;

    const QList<LogRow> &chatHistory() const { return m_chatHistory; }
    const QHash<QString, ConversationListEntry> &conversationMetadata() const { return m_conversationMetadata; }
    const QHash<QString, int> &unreadByConversation() const { return m_counts.unreadByConversation; }
    const QHash<QString, QString> &characterImageCache() const { return m_characterImageCache; }
    const QHash<QString, QString> &scenarioImageCache() const { return m_scenarioImageCache; }
    bool loadInProgress() const { return m_loadInProgress; }
    bool listenersRunning() const;
    void setAvatarClear(AvatarClear clear) { m_avatarClear = std::move(clear); }

    // The start: the block list, the first load and the follow-up chain.
    Q_INVOKABLE void begin();
    Q_INVOKABLE void resumed();
    Q_INVOKABLE void dispose();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void setMyAvatarFilter(bool on);
    // A long press on a row: the actions sheet for it (actionsRequested).
    Q_INVOKABLE void showChatCardActions(const QString &key, const QString &title);
    Q_INVOKABLE void openRow(const QString &key);
    Q_INVOKABLE void deleteRow(const QString &key);
    Q_INVOKABLE void switchAndOpen(const QString &key);
    // The avatar switch dialog appeared (true) or went (false).
    Q_INVOKABLE void setMismatchShown(bool shown);
    // The list is shown again over what covered it: after a chat or story opened by a
    // tap, the counts again; after the chat the avatar switch opened, nothing.
    Q_INVOKABLE void returned();

    // Also run as tasks by tests.
    QCoro::Task<void> loadChatHistory(bool forceSync = false);
    QCoro::Task<void> initializeDataLoading();
    QCoro::Task<void> followUp();
    QCoro::Task<void> loadCurrentUserAvatar();
    void loadCharacterImageCache();
    void loadScenarioImageCache();
    QCoro::Task<void> preloadConversationMetadata();
    QCoro::Task<std::optional<platform::QuerySnapshot>> latestConversationsSnapshot();
    QCoro::Task<void> loadUnreadCounts();
    QCoro::Task<void> loadConversationMetadata(QString key);
    // After this turn, while shown: the home controller redraws its views and reads
    // its showcase flags again (at start and on every resume).
    void initializeEntries();
    QCoro::Task<void> deleteConversation(QString key);
    QCoro::Task<void> resetUnreadCount(QString key);
    QCoro::Task<void> switchToAvatarAndNavigate(QString key);
    // Waits until a background pull this controller started has ended.
    QCoro::Task<void> backgroundDone();

    // ---- rules ----
    // Whether a plain load pulls: no stamp, or more than 30 whole minutes since it.
    // Throws std::runtime_error when the stamp does not read as a time.
    static bool syncIsDue(const std::optional<QString> &stamp, const QDateTime &now);
    static bool hasContentChanged(const QList<LogRow> &before, const QList<LogRow> &after);
    // "9:05 AM" today, a weekday within 7 days, else "Mar 5"; "" for none.
    static QString shortTime(const std::optional<QDateTime> &time, const QDateTime &now);
    // A query-string preference: id -> location. Empty when missing or undecodable.
    static QHash<QString, QString> imageCacheFrom(const QString &text);
    static QString badgeText(int unread);

Q_SIGNALS:
    void changed();
    // The chat screen with its route arguments.
    void chatRequested(const QVariantMap &arguments);
    // The story screen: characterId, scenarioId, conversationId.
    void storyRequested(const QVariantMap &arguments);
    // The conversation belongs to another of the person's avatars.
    void mismatchRequested(const QVariantMap &dialog);
    void mismatchFinished(bool ok);
    void snack(const QString &text, int ms, bool error);
    // The actions sheet of a row.
    void actionsRequested(const QString &key, const QString &title);

private:
    QCoro::Task<void> backgroundSyncChatHistory(QString uid, bool force);
    QCoro::Task<void> loadCachedChatHistoryImmediately(QString uid, bool updateOnly, bool skipRemoteValidation);
    QCoro::Task<std::optional<bool>> exists(QString collection, QString id);
    // Whether the character (the scene) still exists; none when the read failed.
    QCoro::Task<std::optional<bool>> doesCharacterExist(QString id);
    QCoro::Task<std::optional<bool>> doesScenarioExist(QString id);
    // The character's or scene's own name, for a chat whose record names neither.
    QCoro::Task<QString> entityName(QString collection, QString id);
    void endLoad();
    // Draws the list again, then asks for the entries its shown rows still lack.
    void redraw();
    void loadShownEntries();
    void takeCounts(const platform::DocumentChange &change, Counts &into) const;
    static void readCounts(const QString &key, const QVariantMap &data, Counts &into);
    void handleAllConversationsSnapshot(const platform::QuerySnapshot &snapshot);
    void startAllConversationsListener();
    void startAvatarConversationsListener();
    QCoro::Task<void> handleAvatarConversationsSnapshot(platform::QuerySnapshot snapshot, QString uid);
    QVariantMap cardFacts(const LogRow &row) const;
    QList<LogRow> visibleRows() const;
    bool isForCurrentAvatar(const ConversationListEntry &entry) const;
    bool isAvatarConversation(const QString &key) const;
    void removeEverywhere(const QString &key);
    QVariantMap avatarChatArguments(const QString &key, const QVariantMap &facts) const;
    QString uid() const;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_shown = true;
    // Whether a return to the list reads the counts again (set by what it opened last).
    bool m_countsOnReturn = false;
    // The avatar switch dialog: which one (each showing counts up) and whether it is shown.
    int m_mismatchDialog = 0;
    bool m_mismatchShown = false;
    bool m_refreshing = false;
    QList<LogRow> m_chatHistory;
    QHash<QString, ConversationListEntry> m_conversationMetadata;
    bool m_isLoading = true;
    bool m_loadInProgress = false;
    bool m_loadingNotifier = false;
    int m_displayedCount = kPageStep;
    bool m_isLoadingMore = false;
    bool m_myAvatarFilter = false;
    std::optional<QVariantMap> m_currentAvatarCard; // id, name, imageUrl, userId
    QHash<QString, QString> m_characterImageCache;
    QHash<QString, QString> m_scenarioImageCache;
    Counts m_counts;
    QSet<QString> m_knownAvatarConversations;
    QHash<QString, bool> m_characterExistsCache;
    QHash<QString, bool> m_scenarioExistsCache;
    QHash<QString, QString> m_entityNames; // "characters/<id>" or "scenarios/<id>": the name read
    bool m_skipFirstAllSnapshot = true;
    bool m_skipFirstAvatarSnapshot = true;
    std::optional<platform::ListenerRegistration> m_allConversationsSubscription;
    std::unique_ptr<StreamSubscription> m_avatarConversationsSubscription;
    std::optional<platform::QuerySnapshot> m_latestAllSnapshot;
    QList<std::function<void()>> m_firstAllSnapshot;
    QList<std::function<void()>> m_backgroundWaiters;
    bool m_backgroundRunning = false;
    QSet<QString> m_loadingEntries;
    // Conversations whose entry the list has asked for while open (each once), and whether
    // the start's own ask for the first rows has been made, after which shown rows ask.
    QSet<QString> m_entriesAsked;
    bool m_entriesArmed = false;
    AvatarClear m_avatarClear;
    int m_lifecycleToken = 0;
    // The home screens' controller (the current avatar, the showcase flags): made and
    // registered with the suggestion controller when the list is made, if none was.
    std::shared_ptr<HomeController> m_homeController;
};

} // namespace qm
